// The 32 layers and the tag list. Process-wide settings, like the project's tag manager.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace OvraEngine {

struct LayerMask {
    int value = 0;

    LayerMask() = default;
    LayerMask(int v) : value(v) {}
    operator int() const { return value; }
    bool Contains(int layer) const { return layer >= 0 && layer < 32 && (value & (1 << layer)) != 0; }

    // -1 for an unknown name.
    static int NameToLayer(std::string_view name);
    // "" for an unnamed or out-of-range layer.
    static std::string LayerToName(int layer);
    // Unknown names are left out of the mask.
    static int GetMask(std::initializer_list<std::string_view> names);
    static int GetMask(const std::vector<std::string>& names);

    // Project settings: name a user layer (8..31; 3, 6 and 7 are free as well). Built-in layers
    // cannot be renamed. Empty name clears.
    static bool SetLayerName(int layer, std::string name);
    // Back to the built-in names only.
    static void ResetLayers();
};

class Tags {
public:
    static bool IsDefined(std::string_view tag);
    // Adds a tag to the list (no-op when present); empty names are refused.
    static bool Register(std::string tag);
    static std::vector<std::string> All();
    static void Reset();  // back to the built-in tags
};

}  // namespace OvraEngine
