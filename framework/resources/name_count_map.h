// A count per name in ascending name order, over one sorted contiguous array: the bundle
// manager's count of the valid subsets that list each bundle.
//
// Why not std::map<std::string, int>: the start-up makes the 1000 names of the app subset valid,
// and a node plus a name allocation each cost more than reading those names from their index
// file. Here a whole sorted list of names is merged in one pass (AddOneToEach), its new names
// copied into one block of their own; the entries view those blocks, which the map owns and
// never moves, so a later merge or clear is the only thing that changes an entry's place.
//
// Order and equality are those of std::string (bytes compared unsigned), so iteration, lookup
// and counts answer exactly what the std::map did.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/resources/asset_bundle_set.h"

namespace ovra::AssetBundles {

class NameCountMap {
public:
    using key_type = std::string_view;
    using mapped_type = int;
    using value_type = std::pair<std::string_view, int>;
    using const_iterator = std::vector<value_type>::const_iterator;
    using iterator = const_iterator;

    NameCountMap() = default;
    NameCountMap(const NameCountMap&) = delete;
    NameCountMap& operator=(const NameCountMap&) = delete;
    NameCountMap(NameCountMap&&) noexcept = default;
    NameCountMap& operator=(NameCountMap&&) noexcept = default;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        entries_.shrink_to_fit();
        blocks_.clear();
    }

    const_iterator find(std::string_view name) const {
        auto it = LowerBound(name);
        return it != entries_.end() && IndexNames::Equal(it->first, name) ? it : entries_.end();
    }
    size_t count(std::string_view name) const { return find(name) != entries_.end() ? 1 : 0; }
    bool contains(std::string_view name) const { return count(name) != 0; }
    const int& at(std::string_view name) const {
        auto it = find(name);
        if (it == entries_.end()) throw std::out_of_range("NameCountMap::at: no entry " + std::string(name));
        return it->second;
    }
    int& at(std::string_view name) { return const_cast<int&>(std::as_const(*this).at(name)); }
    // The count of `name`, entered as 0 when missing.
    int& operator[](std::string_view name) {
        auto it = LowerBound(name);
        if (it == entries_.end() || !IndexNames::Equal(it->first, name))
            it = entries_.insert(it, value_type(Keep(name), 0));
        return const_cast<int&>(it->second);
    }

    // One more for each distinct name of `names` (1 for a new one). A list in strictly ascending
    // order (a subset's names as read) is merged as it stands, its order checked as it goes; any
    // other order is sorted first.
    template <class Range>
    void AddOneToEach(const Range& names) {
        size_t bytes = 0;
        for (const auto& item : names) bytes += std::string_view(item).size();
        if (Merge(names, bytes, true)) return;
        std::vector<std::string_view> sorted;
        for (const auto& item : names) sorted.emplace_back(item);
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        Merge(sorted, bytes, false);
    }

private:
    // Merges names whose lengths add up to at most `bytes`. False, with nothing changed, when
    // `check` finds them not strictly ascending.
    template <class Sorted>
    bool Merge(const Sorted& names, size_t bytes, bool check) {
        auto first = std::begin(names);
        const auto last = std::end(names);
        if (first == last) return true;
        // Room for every name (those already present take none of it, which wastes at most one
        // subset's bytes once).
        std::unique_ptr<char[]> block;
        if (bytes) block = std::make_unique_for_overwrite<char[]>(bytes);
        char* out = block.get();
        std::vector<value_type> merged;
        merged.reserve(entries_.size() + static_cast<size_t>(std::distance(first, last)));
        auto old = entries_.cbegin();
        const auto old_end = entries_.cend();
        std::string_view before;
        for (bool at_first = true; first != last; ++first, at_first = false) {
            const std::string_view name(*first);
            if (check && !at_first && !IndexNames::Less(before, name)) return false;
            before = name;
            while (old != old_end && IndexNames::Less(old->first, name)) merged.push_back(*old++);
            if (old != old_end && IndexNames::Equal(old->first, name)) {
                merged.emplace_back(old->first, old->second + 1);
                ++old;
                continue;
            }
            std::string_view kept;
            if (!name.empty()) {
                std::memcpy(out, name.data(), name.size());
                kept = std::string_view(out, name.size());
                out += name.size();
            }
            merged.emplace_back(kept, 1);
        }
        merged.insert(merged.end(), old, old_end);
        if (block) blocks_.push_back(std::move(block));
        entries_.swap(merged);
        return true;
    }
    // A copy of `name` in a block of its own.
    std::string_view Keep(std::string_view name) {
        if (name.empty()) return {};
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(name.size()));
        std::memcpy(blocks_.back().get(), name.data(), name.size());
        return std::string_view(blocks_.back().get(), name.size());
    }
    const_iterator LowerBound(std::string_view name) const {
        return std::lower_bound(entries_.begin(), entries_.end(), name,
                                [](const value_type& e, std::string_view n) { return IndexNames::Less(e.first, n); });
    }

    std::vector<value_type> entries_;
    std::vector<std::unique_ptr<char[]>> blocks_;
};

}  // namespace ovra::AssetBundles
