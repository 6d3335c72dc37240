// The valid-bundle counts: merged lists of names must answer exactly what a std::map of the same
// names counted one subset at a time answers, in any order the lists come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/resources/name_count_map.h"

namespace ovra::AssetBundles::testing {
namespace {

using Counts = std::map<std::string, int>;
using Lists = std::vector<std::vector<std::string>>;

// What the map must hold: each distinct name of a list counts once more.
Counts Expected(const Lists& lists) {
    // `seen` starts afresh for each list, so a repeat inside one list adds nothing while the same
    // name in the next list does. The lists {a, b, a} and {b, b} give a = 1 and b = 2.
    Counts counts;
    for (const auto& list : lists) {
        std::map<std::string, bool> seen;
        for (const auto& name : list)
            if (!seen[name]) {
                seen[name] = true;
                ++counts[name];
            }
    }
    return counts;
}

// Copies the map into a std::map by walking it, so results can be compared with ==. The std::map
// would sort the names itself and hide a wrong order, so each name is checked against the one
// before. The comparison is strict: a name held twice in a row fails too.
Counts Held(const NameCountMap& map) {
    Counts held;
    std::string before;
    // The empty name is a legal key, and "" is not less than the "" that `before` starts with.
    // Without this flag a map holding the empty name would fail on its first entry.
    bool first = true;
    for (const auto& [name, count] : map) {
        EXPECT_TRUE(first || before < std::string(name)) << "out of order at " << name;
        before = std::string(name);
        first = false;
        held.emplace(std::string(name), count);
    }
    return held;
}

struct MergeCase {
    const char* what;
    Lists lists;
};

class NameCountMapMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(NameCountMapMerge, CountsAsAMapOfTheSameListsWould) {
    NameCountMap map;
    {
        // The lists go before the map is read: it keeps names of its own.
        Lists lists = GetParam().lists;
        for (const auto& list : lists) map.AddOneToEach(list);
    }
    // Worked out from the parameter again, since the copy fed to the map is gone by now.
    const Counts expected = Expected(GetParam().lists);
    EXPECT_EQ(Held(map), expected);
    // Held() drops a second entry of the same name in emplace, so the size is compared on its own.
    EXPECT_EQ(map.size(), expected.size());
    for (const auto& [name, count] : expected) {
        EXPECT_EQ(map.count(name), 1u) << name;
        EXPECT_EQ(map.at(name), count) << name;
    }
    EXPECT_EQ(map.count("not.listed.abd"), 0u);
}

// Overlapping lists show the counting: a = 1, b = 2, c = 3, d = 1. In the prefix case the order
// must be "u", "ui", "ui.abd", "ui.abd.chs", with "ui.abd" at 2.
const MergeCase kMergeCases[] = {
    {"one ascending list", {{"a.abd", "b.abd", "c.abd"}}},
    {"disjoint lists, later ones before, between and after", {{"m.abd", "p.abd"}, {"a.abd", "n.abd", "z.abd"}}},
    {"overlapping lists", {{"a.abd", "b.abd", "c.abd"}, {"b.abd", "c.abd", "d.abd"}, {"c.abd"}}},
    {"a list out of order", {{"c.abd", "a.abd", "b.abd"}}},
    {"a list with a name twice", {{"a.abd", "b.abd", "a.abd"}, {"b.abd", "b.abd"}}},
    {"descending after ascending", {{"a.abd", "c.abd"}, {"d.abd", "c.abd", "b.abd"}}},
    {"prefixes of each other", {{"ui.abd", "ui.abd.chs", "ui"}, {"u", "ui.abd"}}},
    {"bytes above 0x7f sort after ASCII", {{"\xc3\xa9t\xc3\xa9.abd", "zeta.abd"}, {"\xe4\xb8\xad.abd", "alpha.abd"}}},
    {"the empty name", {{"", "a.abd"}, {"a.abd", ""}}},
    {"empty lists", {{}, {"a.abd"}, {}}},
    {"names of 16 to 32 bytes differing late", {{"effect.skill.item100001.abd", "effect.skill.item100000.abd"},
                                                {"effect.skill.item100000.abd", "effect.skill.item100002.abd"}}},
};

INSTANTIATE_TEST_SUITE_P(Lists, NameCountMapMerge, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter name, so other characters become '_'. Two descriptions
                             // that differ just in punctuation would collide, so keep them
                             // distinct in their words. The cast is needed because isalnum is
                             // undefined for negative char values.
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(NameCountMap, ManyListsInAnyOrderCountAsAMap) {
    // A fixed seed repeats the same lists on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    Lists lists;
    for (int l = 0; l < 40; ++l) {
        std::vector<std::string> list;
        // Lists hold 0 to 59 names drawn from 300, so empty lists, repeats within a list and
        // overlaps between lists can all turn up.
        const int n = static_cast<int>(random() % 60);
        for (int i = 0; i < n; ++i) list.push_back("bundle." + std::to_string(random() % 300) + ".abd");
        // Odd lists go in sorted, with repeats side by side; even ones stay in the order drawn.
        if (l % 2) std::sort(list.begin(), list.end());
        lists.push_back(std::move(list));
    }
    NameCountMap map;
    for (const auto& list : lists) map.AddOneToEach(list);
    EXPECT_EQ(Held(map), Expected(lists));
}

TEST(NameCountMap, IndexingEntersZeroAndAtRefusesAMissingName) {
    NameCountMap map;
    EXPECT_TRUE(map.empty());
    EXPECT_THROW(map.at("x.abd"), std::out_of_range);
    map["m.abd"] = 1;
    EXPECT_EQ(map["b.abd"], 0);  // entered by reading it
    // "b.abd" goes from the 0 entered above to 1, and "z.abd" is new at 1; "m.abd" is left at 1
    // until the increment below makes it 2.
    map.AddOneToEach(std::vector<std::string>{"b.abd", "z.abd"});
    ++map["m.abd"];
    EXPECT_EQ(Held(map), (Counts{{"b.abd", 1}, {"m.abd", 2}, {"z.abd", 1}}));
    {
        // The key string dies at the end of this block, so the lookup after it works only if the
        // map copied the name when it was indexed.
        std::string temporary = "t.abd";
        map[temporary] = 5;
    }
    EXPECT_EQ(map.at("t.abd"), 5);
    EXPECT_THROW(map.at("x.abd"), std::out_of_range);
}

TEST(NameCountMap, ClearedItCountsAfresh) {
    NameCountMap map;
    map.AddOneToEach(std::vector<std::string>{"a.abd", "b.abd"});
    map.AddOneToEach(std::vector<std::string>{"b.abd"});
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.count("a.abd"), 0u);
    // "b.abd" stood at 2 before the clear; a count that survived it would show here as 3 instead
    // of 1.
    map.AddOneToEach(std::vector<std::string>{"b.abd", "c.abd"});
    EXPECT_EQ(Held(map), (Counts{{"b.abd", 1}, {"c.abd", 1}}));
}

}  // namespace
}  // namespace ovra::AssetBundles::testing
