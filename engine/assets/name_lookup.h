// The name index lookup, inline, for the asset layer's load by name and the reader's own Find:
// as a call it cost the load its argument moves, register saves and the reader's fields read
// again. Internal to engine/assets (it pulls in the hash library's inline forms).
#pragma once

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <string_view>

#include "engine/assets/bundle_format.h"

namespace OvraEngine::bundle {

// Names are short and hashed once per lookup: XXH3's short-input forms, inlined, beat the
// library's call and its length dispatch. They are the very steps XXH3_64bits takes for these
// lengths (same values); longer names go through it.
[[gnu::always_inline]] inline uint64_t InlineNameHash(std::string_view name) {
    const auto* p = reinterpret_cast<const xxh_u8*>(name.data());
    const size_t n = name.size();
    if (n <= 16) return XXH3_len_0to16_64b(p, n, XXH3_kSecret, 0);
    if (n <= 128) return XXH3_len_17to128_64b(p, n, XXH3_kSecret, sizeof(XXH3_kSecret), 0);
    return static_cast<uint64_t>(XXH_INLINE_XXH3_64bits(p, n));
}

// Lookups hash the asked name and probe its kind's index; a slot's entry is compared in full
// (kind and name), so a matching tag alone never answers, and a crafted index can at worst
// make a name unfindable: every probe stays inside the index, and a full one is walked once.
[[gnu::always_inline]] inline int BundleReader::FindInline(std::string_view name, EntryKind kind) const {
    const int k = static_cast<int>(kind) & 1;
    const uint8_t* const slots = slots_[k];
    if (!slots) return -1;
    const uint32_t mask = slot_mask_[k];
    const uint64_t h = InlineNameHash(name);
    const auto tag = static_cast<uint32_t>(h >> 32);
    uint32_t at = static_cast<uint32_t>(h) & mask;
    for (uint32_t probes = 0; probes <= mask; ++probes, at = (at + 1) & mask) {
        const uint8_t* slot = slots + size_t(at) * kSlotSize;
        const uint32_t index = Field32(slot, 0);
        if (index == kEmptySlot) return -1;
        if (Field32(slot, 4) != tag || index >= count_) continue;
        const uint8_t* rec = Record(index);
        if (rec[18] == k && SameText(Text(Field32(rec, 0), Field32(rec, 4)), name)) return static_cast<int>(index);
    }
    return -1;
}

}  // namespace OvraEngine::bundle
