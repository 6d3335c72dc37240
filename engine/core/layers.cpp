/*
 * Keeps one process-wide table of 32 layer names and a tag list, both starting from the built-in
 * values. Lookups turn names into layer indices and those into mask bits, while changes are
 * limited to layers without a built-in name and to adding tags. Resetting copies the built-in
 * values back.
 */
#include "engine/core/layers.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace OvraEngine {

namespace {

constexpr std::array<const char*, 32> kBuiltInLayers = {
    "Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI", "", "", "", "", "", "", "", "", "", "",
    "",        "",              "",               "", "",      "",   "", "", "", "", "", "", "", "", "", ""};

const std::vector<std::string>& BuiltInTags() {
    static const std::vector<std::string> tags{"Untagged", "Respawn", "Finish",       "EditorOnly",
                                               "MainCamera", "Player", "GameController"};
    return tags;
}

struct LayerTable {
    std::array<std::string, 32> names;
    std::vector<std::string> tags;
    LayerTable() {
        for (size_t i = 0; i < names.size(); ++i) names[i] = kBuiltInLayers[i];
        tags = BuiltInTags();
    }
};

// Built on first use, so it also works when called during static initialisation elsewhere.
LayerTable& Table() {
    static LayerTable t;
    return t;
}

bool IsBuiltIn(int layer) { return kBuiltInLayers[static_cast<size_t>(layer)][0] != '\0'; }

}  // namespace

int LayerMask::NameToLayer(std::string_view name) {
    // A cleared layer holds an empty name, so an empty query would otherwise match it.
    if (name.empty()) return -1;
    const auto& names = Table().names;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    if (layer < 0 || layer >= 32) return {};
    return Table().names[static_cast<size_t>(layer)];
}

// Sets one bit per known name: "Default" (0) and "UI" (5) give 1 + 32 = 33.
int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    int mask = 0;
    for (auto n : names)
        if (int l = NameToLayer(n); l >= 0) mask |= 1 << l;
    return mask;
}

int LayerMask::GetMask(const std::vector<std::string>& names) {
    int mask = 0;
    for (const auto& n : names)
        if (int l = NameToLayer(n); l >= 0) mask |= 1 << l;
    return mask;
}

bool LayerMask::SetLayerName(int layer, std::string name) {
    // The range test must come first, because IsBuiltIn indexes the array unchecked. Duplicate
    // names are accepted, and NameToLayer then answers the lowest index.
    if (layer < 0 || layer >= 32 || IsBuiltIn(layer)) return false;
    Table().names[static_cast<size_t>(layer)] = std::move(name);
    return true;
}

void LayerMask::ResetLayers() {
    auto& names = Table().names;
    for (size_t i = 0; i < names.size(); ++i) names[i] = kBuiltInLayers[i];
}

bool Tags::IsDefined(std::string_view tag) {
    const auto& tags = Table().tags;
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// True means the tag is defined afterwards, whether or not it was added now.
bool Tags::Register(std::string tag) {
    if (tag.empty()) return false;
    if (!IsDefined(tag)) Table().tags.push_back(std::move(tag));
    return true;
}

std::vector<std::string> Tags::All() { return Table().tags; }

void Tags::Reset() { Table().tags = BuiltInTags(); }

}  // namespace OvraEngine
