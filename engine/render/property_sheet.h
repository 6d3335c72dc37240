// Named shader property values, shared by materials, property blocks and the global state.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/vector.h"

namespace OvraEngine {

class Texture;

struct PropertySheet {
    std::map<std::string, float, std::less<>> floats;
    std::map<std::string, int, std::less<>> ints;
    std::map<std::string, Color, std::less<>> colors;
    std::map<std::string, Vector4, std::less<>> vectors;
    std::map<std::string, Matrix4x4, std::less<>> matrices;
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures;
    // Per texture property: scale in x, y and offset in z, w.
    std::map<std::string, Vector4, std::less<>> texture_st;

    bool empty() const {
        return floats.empty() && ints.empty() && colors.empty() && vectors.empty() && matrices.empty() &&
               textures.empty() && texture_st.empty();
    }
    void clear() { *this = PropertySheet(); }
    bool Has(std::string_view name) const {
        return floats.count(name) || ints.count(name) || colors.count(name) || vectors.count(name) ||
               matrices.count(name) || textures.count(name);
    }
};

}  // namespace OvraEngine
