// Feeds arbitrary bytes to the bundle container reader and, when they open, to the asset
// decoders. Any crash, sanitizer report or out-of-bounds read is a finding.
//
//   build-fuzz/fuzz/fuzz_bundle_reader fuzz/corpus/bundle_reader
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_format.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

using namespace OvraEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        Debug::SetConsoleOutput(false);
        Debug::SetFilterLogType(LogType::Error);
        return true;
    }();
    (void)init;
    std::vector<uint8_t> bytes(data, data + size);

    // The container alone, at offset 0 and behind the first byte, with and without a key.
    for (uint64_t base : {uint64_t(0), uint64_t(1)}) {
        for (const char* key : {"", "fuzz-key"}) {
            std::string error;
            auto reader = bundle::BundleReader::Open(bundle::MemorySource(bytes), base, key, &error);
            if (!reader) continue;
            for (size_t i = 0; i < reader->entryCount(); ++i) {
                std::vector<uint8_t> out;
                reader->ReadEntry(i, out, &error);
            }
            uint32_t crc = 0;
            reader->ComputeCrc(crc, &error);
        }
    }

    // The same bytes with their checksums made to match, so that mutations reach the table's
    // records, type list and name index instead of stopping at the table's checksum.
    if (size >= bundle::kHeaderSize && std::memcmp(data, bundle::kMagic, 4) == 0) {
        std::vector<uint8_t> sealed(bytes);
        auto put64 = [&sealed](size_t at, uint64_t v) {
            for (int i = 0; i < 8; ++i) sealed[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        };
        size_t toc_size = 0;
        uint64_t bundle_size = 0;
        for (int i = 3; i >= 0; --i) toc_size = (toc_size << 8) | sealed[16 + static_cast<size_t>(i)];
        for (int i = 7; i >= 0; --i) bundle_size = (bundle_size << 8) | sealed[8 + static_cast<size_t>(i)];
        if (toc_size <= size - bundle::kHeaderSize) {
            put64(24, bundle::Hash64(sealed.data() + bundle::kHeaderSize, toc_size));
            const size_t data_at = bundle::kHeaderSize + toc_size;
            const size_t data_end = bundle_size >= data_at && bundle_size <= size ? static_cast<size_t>(bundle_size) : size;
            put64(48, bundle::Hash64(sealed.data() + data_at, data_end - data_at));
            put64(56, bundle::Hash64(sealed.data(), 56));
            std::string error;
            if (auto reader = bundle::BundleReader::Open(bundle::MemorySource(sealed), 0, "", &error)) {
                for (size_t i = 0; i < reader->entryCount(); ++i) {
                    const bundle::EntryInfo e = reader->entry(i);
                    reader->Find(e.name, e.kind);
                    reader->Find(std::string(e.name) + "x", e.kind);
                    std::string_view view;
                    reader->ViewEntry(i, view, &error);
                }
                reader->Find("");
                reader->Find("payload", bundle::EntryKind::Scene);
            }
            if (AssetBundle* b = AssetBundle::LoadFromMemory(std::move(sealed))) {
                for (const auto& name : b->GetAllAssetNames()) b->LoadAsset(name);
                b->Unload(true);
            }
        }
    }

    // Through the asset layer: every entry decoded by its declared type.
    AssetBundle::SetAssetBundleDecryptKey("fuzz-key");
    if (AssetBundle* b = AssetBundle::LoadFromMemory(bytes)) {
        b->LoadAllAssets();
        for (const auto& name : b->GetAllAssetNames()) b->LoadAssetWithSubAssets(name);
        b->Unload(true);
    }

    // Checksums stop most mutations at the table; this part wraps the bytes in a valid bundle
    // so that every decoder sees them as its payload.
    if (size >= 1) {
        static const char* kTypes[] = {"OvraEngine.TextAsset", "OvraEngine.Texture2D", "OvraEngine.Sprite",
                                       "OvraEngine.U2D.SpriteAtlas", "OvraEngine.Shader", "OvraEngine.Material",
                                       "OvraEngine.Mesh", "OvraEngine.GameObject", "OvraEngine.AssetBundleManifest"};
        bundle::EntrySource e;
        e.name = "payload";
        e.type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
        e.data.assign(data + 1, data + size);
        bundle::EntrySource sub = e;
        sub.name = "sub";
        sub.type = "OvraEngine.Sprite";
        sub.parent = 0;
        std::vector<uint8_t> image;
        std::string error;
        if (bundle::WriteBundle("wrapped", {e, sub}, "", image, &error)) {
            if (AssetBundle* b = AssetBundle::LoadFromMemory(std::move(image))) {
                b->LoadAssetWithSubAssets("payload");
                b->Unload(true);
            }
        }
    }
    return 0;
}
