/*
 * Stores material values by name in a property sheet and resolves reads in layers. Setters write
 * to the sheet without asking the shader, so undeclared names are kept too. Scalar and vector
 * getters look in the map of their own type, then in the sibling type, then at the shader's
 * default, and end at zero. Render queue and tags likewise let the material's own value win over
 * the shader's. Property block getters read one map and have no such fallbacks.
 */
#include "engine/render/material.h"

#include <algorithm>

#include "engine/render/texture.h"

namespace OvraEngine {

namespace {
// Leaves `out` untouched when the name is missing, so callers preload it with their fallback. The
// lookup uses the string_view directly, without building a std::string.
template <class Map, class V>
bool Get(const Map& m, std::string_view k, V& out) {
    auto it = m.find(k);
    if (it == m.end()) return false;
    out = it->second;
    return true;
}
}  // namespace

Material::Material() : Object("New Material") {}

Material::Material(Shader* shader) : Object(shader ? shader->name() : std::string("New Material")), shader_(shader) {}

// The base is built from the name instead of being copied, so the copy starts as a new Object.
// Values are copied, but textures are held by shared_ptr, so both materials point at the same
// ones.
Material::Material(const Material& source)
    : Object(source.name()),
      shader_(source.shader_),
      sheet_(source.sheet_),
      keywords_(source.keywords_),
      tag_overrides_(source.tag_overrides_),
      render_queue_(source.render_queue_) {}

// Values, keywords and tag overrides stay, including those the new shader does not declare.
void Material::set_shader(Shader* shader) { shader_ = shader; }

int Material::renderQueue() const {
    // Zero is a valid explicit queue; negative numbers fall through to the shader, and to 2000
    // without one.
    if (render_queue_ >= 0) return render_queue_;
    return shader_ ? shader_->renderQueue() : 2000;
}

int Material::passCount() const { return shader_ ? shader_->passCount() : 0; }

bool Material::HasProperty(std::string_view name) const {
    if (shader_ && shader_->FindProperty(name)) return true;
    return sheet_.Has(name);
}

void Material::SetFloat(std::string_view n, float v) { sheet_.floats[std::string(n)] = v; }
void Material::SetInt(std::string_view n, int v) { sheet_.ints[std::string(n)] = v; }
void Material::SetColor(std::string_view n, const Color& v) { sheet_.colors[std::string(n)] = v; }
void Material::SetVector(std::string_view n, const Vector4& v) { sheet_.vectors[std::string(n)] = v; }
void Material::SetMatrix(std::string_view n, const Matrix4x4& v) { sheet_.matrices[std::string(n)] = v; }
void Material::SetTexture(std::string_view n, std::shared_ptr<Texture> v) { sheet_.textures[std::string(n)] = std::move(v); }

void Material::SetTextureOffset(std::string_view n, const Vector2& o) {
    // The vector packs scale in x, y and offset in z, w. A new entry starts at scale 1, offset 0,
    // so setting offset (0.5, 0.25) first gives (1, 1, 0.5, 0.25), and a later SetTextureScale
    // keeps that offset.
    Vector4 st = sheet_.texture_st.count(n) ? sheet_.texture_st.find(n)->second : Vector4(1, 1, 0, 0);
    st.z = o.x;
    st.w = o.y;
    sheet_.texture_st[std::string(n)] = st;
}

void Material::SetTextureScale(std::string_view n, const Vector2& s) {
    Vector4 st = sheet_.texture_st.count(n) ? sheet_.texture_st.find(n)->second : Vector4(1, 1, 0, 0);
    st.x = s.x;
    st.y = s.y;
    sheet_.texture_st[std::string(n)] = st;
}

// Setting an int does not remove a float of the same name. If both exist, GetFloat answers the
// float and GetInt the int, whichever was written last.
float Material::GetFloat(std::string_view n) const {
    float v = 0;
    if (Get(sheet_.floats, n, v)) return v;
    int i = 0;
    if (Get(sheet_.ints, n, i)) return static_cast<float>(i);
    if (const ShaderProperty* p = shader_ ? shader_->FindProperty(n) : nullptr) return p->defaultValue.x;
    return 0.0f;
}

int Material::GetInt(std::string_view n) const {
    int i = 0;
    if (Get(sheet_.ints, n, i)) return i;
    float v = 0;
    // The cast drops the fraction toward zero: 2.7 reads as 2 and -2.7 as -2.
    if (Get(sheet_.floats, n, v)) return static_cast<int>(v);
    if (const ShaderProperty* p = shader_ ? shader_->FindProperty(n) : nullptr) return static_cast<int>(p->defaultValue.x);
    return 0;
}

Color Material::GetColor(std::string_view n) const {
    Color c;
    if (Get(sheet_.colors, n, c)) return c;
    Vector4 v;
    // Lets a value stored with SetVector be read as a colour; GetVector does the reverse.
    if (Get(sheet_.vectors, n, v)) return Color(v);
    if (const ShaderProperty* p = shader_ ? shader_->FindProperty(n) : nullptr) return Color(p->defaultValue);
    return Color(0, 0, 0, 0);
}

Vector4 Material::GetVector(std::string_view n) const {
    Vector4 v;
    if (Get(sheet_.vectors, n, v)) return v;
    Color c;
    if (Get(sheet_.colors, n, c)) return static_cast<Vector4>(c);
    if (const ShaderProperty* p = shader_ ? shader_->FindProperty(n) : nullptr) return p->defaultValue;
    return Vector4();
}

Matrix4x4 Material::GetMatrix(std::string_view n) const {
    Matrix4x4 m;
    Get(sheet_.matrices, n, m);
    return m;
}

std::shared_ptr<Texture> Material::GetTexture(std::string_view n) const {
    std::shared_ptr<Texture> t;
    Get(sheet_.textures, n, t);
    return t;
}

Vector2 Material::GetTextureOffset(std::string_view n) const {
    auto it = sheet_.texture_st.find(n);
    return it == sheet_.texture_st.end() ? Vector2(0, 0) : Vector2(it->second.z, it->second.w);
}

Vector2 Material::GetTextureScale(std::string_view n) const {
    auto it = sheet_.texture_st.find(n);
    return it == sheet_.texture_st.end() ? Vector2(1, 1) : Vector2(it->second.x, it->second.y);
}

// Names the shader declares come first, in its order, followed by names found just in the sheet.
// The find keeps a declared texture that is also set from being listed twice.
std::vector<std::string> Material::GetTexturePropertyNames() const {
    std::vector<std::string> out;
    if (shader_)
        for (const auto& p : shader_->properties())
            if (p.type == ShaderPropertyType::Texture) out.push_back(p.name);
    for (const auto& [k, v] : sheet_.textures)
        if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
    return out;
}

void Material::EnableKeyword(std::string_view k) { keywords_.insert(std::string(k)); }
void Material::DisableKeyword(std::string_view k) {
    // Erases by iterator because std::set::erase does not take a string_view before C++23. A
    // keyword that is not enabled is ignored.
    if (auto it = keywords_.find(k); it != keywords_.end()) keywords_.erase(it);
}
bool Material::IsKeywordEnabled(std::string_view k) const { return keywords_.count(k) > 0; }

std::string Material::GetTag(std::string_view tag, bool searchFallbacks, std::string_view defaultValue) const {
    (void)searchFallbacks;
    if (auto it = tag_overrides_.find(tag); it != tag_overrides_.end()) return it->second;
    if (shader_) {
        std::string v = shader_->GetTag(tag);
        // An empty answer from the shader counts as no tag, so the caller's default is used.
        if (!v.empty()) return v;
    }
    return std::string(defaultValue);
}

void Material::SetOverrideTag(std::string_view tag, std::string_view value) {
    // An empty value removes the override and lets the shader's tag show again, so no empty
    // override is stored here.
    if (value.empty()) {
        if (auto it = tag_overrides_.find(tag); it != tag_overrides_.end()) tag_overrides_.erase(it);
        return;
    }
    tag_overrides_[std::string(tag)] = std::string(value);
}

// Replaces the values instead of merging them, so names missing from `other` are lost here. Unlike
// the copy constructor, it leaves the shader, tag overrides and name alone.
void Material::CopyPropertiesFromMaterial(const Material& other) {
    sheet_ = other.sheet_;
    keywords_ = other.keywords_;
    render_queue_ = other.render_queue_;
}

// Does not look among the ints: after SetInt("x", 3) alone, this gives 0. A stored 0 and a missing
// name look alike here.
float MaterialPropertyBlock::GetFloat(std::string_view n) const {
    float v = 0;
    Get(sheet_.floats, n, v);
    return v;
}
int MaterialPropertyBlock::GetInt(std::string_view n) const {
    int v = 0;
    Get(sheet_.ints, n, v);
    return v;
}
Color MaterialPropertyBlock::GetColor(std::string_view n) const {
    // Preloaded so that a missing colour reads as zero in all four channels.
    Color v(0, 0, 0, 0);
    Get(sheet_.colors, n, v);
    return v;
}
Vector4 MaterialPropertyBlock::GetVector(std::string_view n) const {
    Vector4 v;
    Get(sheet_.vectors, n, v);
    return v;
}
Matrix4x4 MaterialPropertyBlock::GetMatrix(std::string_view n) const {
    Matrix4x4 v;
    Get(sheet_.matrices, n, v);
    return v;
}
std::shared_ptr<Texture> MaterialPropertyBlock::GetTexture(std::string_view n) const {
    std::shared_ptr<Texture> v;
    Get(sheet_.textures, n, v);
    return v;
}

}  // namespace OvraEngine
