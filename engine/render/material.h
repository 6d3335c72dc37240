// Materials (a shader plus property values, keywords, render queue and tag overrides) and
// material property blocks (per-renderer values laid over the material).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/render/property_sheet.h"
#include "engine/render/shader.h"

namespace OvraEngine {

// A forward declaration is enough, since shared_ptr can hold an incomplete type; code that uses
// the texture itself needs texture.h.
class Texture;

// Values are kept by name and type, apart from the shader that declares them. A material can
// therefore be filled before it has a shader, and keeps its values when the shader is swapped.
class Material : public Object {
public:
    Material();
    explicit Material(Shader* shader);
    // A copy with the same shader, values, keywords and queue; named like the source.
    Material(const Material& source);

    // Can be null, as the default constructor sets no shader; callers must test it, as the methods
    // here do.
    Shader* shader() const { return shader_.Get(); }
    void set_shader(Shader* shader);

    // -1 means "the shader's queue".
    int renderQueue() const;
    // Not resolved, so an inherited queue can be told from an explicit one: with nothing set this
    // is -1, while renderQueue() gives the shader's number or 2000.
    int rawRenderQueue() const { return render_queue_; }
    // Stored without a range check; a negative value hands the choice back to the shader.
    void set_renderQueue(int q) { render_queue_ = q; }
    int passCount() const;

    bool HasProperty(std::string_view name) const;
    void SetFloat(std::string_view name, float v);
    void SetInt(std::string_view name, int v);
    void SetColor(std::string_view name, const Color& v);
    void SetVector(std::string_view name, const Vector4& v);
    void SetMatrix(std::string_view name, const Matrix4x4& v);
    // Shares ownership, so the entry keeps the texture alive. Setting null still leaves an entry,
    // and GetTexturePropertyNames goes on listing the name.
    void SetTexture(std::string_view name, std::shared_ptr<Texture> v);
    void SetTextureOffset(std::string_view name, const Vector2& offset);
    void SetTextureScale(std::string_view name, const Vector2& scale);
    // Values not set answer the shader's declared default (0 / black / null without one).
    float GetFloat(std::string_view name) const;
    int GetInt(std::string_view name) const;
    Color GetColor(std::string_view name) const;
    Vector4 GetVector(std::string_view name) const;
    // Matrices and textures do not consult the shader: an unset name gives a default-constructed
    // Matrix4x4 or a null pointer.
    Matrix4x4 GetMatrix(std::string_view name) const;
    std::shared_ptr<Texture> GetTexture(std::string_view name) const;
    Vector2 GetTextureOffset(std::string_view name) const;
    Vector2 GetTextureScale(std::string_view name) const;
    std::vector<std::string> GetTexturePropertyNames() const;

    // The usual shortcuts: "_Color" and "_MainTex".
    Color color() const { return GetColor("_Color"); }
    void set_color(const Color& c) { SetColor("_Color", c); }
    std::shared_ptr<Texture> mainTexture() const { return GetTexture("_MainTex"); }
    void set_mainTexture(std::shared_ptr<Texture> t) { SetTexture("_MainTex", std::move(t)); }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    std::vector<std::string> shaderKeywords() const { return {keywords_.begin(), keywords_.end()}; }
    // Replaces the whole set. Duplicates merge and order is lost: {"B", "A", "B"} reads back from
    // shaderKeywords() as {"A", "B"}.
    void set_shaderKeywords(const std::vector<std::string>& k) { keywords_ = {k.begin(), k.end()}; }

    // An override set on the material, else the shader's tag, else `defaultValue`.
    std::string GetTag(std::string_view tag, bool searchFallbacks, std::string_view defaultValue = {}) const;
    void SetOverrideTag(std::string_view tag, std::string_view value);

    void CopyPropertiesFromMaterial(const Material& other);
    // Refers to the live sheet, so later setter calls show through it, and it must not outlive the
    // material.
    const PropertySheet& properties() const { return sheet_; }

private:
    WeakRef<Shader> shader_;
    PropertySheet sheet_;
    // std::less<> allows lookup by string_view without a temporary string; `tag_overrides_` uses
    // it for the same reason.
    std::set<std::string, std::less<>> keywords_;
    std::map<std::string, std::string, std::less<>> tag_overrides_;
    // Starts below zero so that a new material follows its shader's queue.
    int render_queue_ = -1;
};

// Has no shader to fall back on, so an unset name reads as a plain zero, null or
// default-constructed value. HasProperty is the way to tell such a name from one set to zero.
class MaterialPropertyBlock {
public:
    bool isEmpty() const { return sheet_.empty(); }
    void Clear() { sheet_.clear(); }
    bool HasProperty(std::string_view name) const { return sheet_.Has(name); }
    // Overwrites an earlier float of this name but leaves an int of the same name in its own map.
    void SetFloat(std::string_view name, float v) { sheet_.floats[std::string(name)] = v; }
    void SetInt(std::string_view name, int v) { sheet_.ints[std::string(name)] = v; }
    void SetColor(std::string_view name, const Color& v) { sheet_.colors[std::string(name)] = v; }
    void SetVector(std::string_view name, const Vector4& v) { sheet_.vectors[std::string(name)] = v; }
    void SetMatrix(std::string_view name, const Matrix4x4& v) { sheet_.matrices[std::string(name)] = v; }
    void SetTexture(std::string_view name, std::shared_ptr<Texture> v) { sheet_.textures[std::string(name)] = std::move(v); }
    float GetFloat(std::string_view name) const;
    int GetInt(std::string_view name) const;
    Color GetColor(std::string_view name) const;
    Vector4 GetVector(std::string_view name) const;
    Matrix4x4 GetMatrix(std::string_view name) const;
    std::shared_ptr<Texture> GetTexture(std::string_view name) const;
    // Gives read access to the stored values without copying the maps; Clear() and the setters
    // change what the reference shows.
    const PropertySheet& properties() const { return sheet_; }

private:
    PropertySheet sheet_;
};

}  // namespace OvraEngine
