// Shaders as data: a name, tags, passes, declared properties and a render queue. Nothing is
// compiled; materials, renderers and blits read these descriptions. Also the process-wide
// shader state: the lookup by name and the global shader properties and keywords.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/vector.h"
#include "engine/render/property_sheet.h"

namespace OvraEngine {

class Texture;

enum class ShaderPropertyType { Color = 0, Vector = 1, Float = 2, Range = 3, Texture = 4, Int = 5 };

struct ShaderProperty {
    std::string name;
    ShaderPropertyType type = ShaderPropertyType::Float;
    std::string description;
    Vector4 defaultValue;         // colours and vectors; x for numbers
    std::string defaultTexture;   // "white", "black", "gray", "bump" or empty
    Vector2 range;                // Range properties
};

struct ShaderPass {
    std::string name;
    std::map<std::string, std::string> tags;
};

class Shader : public Object {
public:
    Shader() = default;
    explicit Shader(std::string name) : Object(std::move(name)) {}

    // The shader of that name: the most recently made live shader that carries it, else null.
    static Shader* Find(std::string_view name);
    static int PropertyToID(std::string_view name);
    static const std::string& IDToProperty(int id);

    int renderQueue() const { return render_queue_; }
    void set_renderQueue(int q) { render_queue_ = q; }
    bool isSupported() const { return true; }
    int passCount() const { return static_cast<int>(passes_.size()); }
    const std::vector<ShaderPass>& passes() const { return passes_; }
    void AddPass(ShaderPass pass) { passes_.push_back(std::move(pass)); }
    // Index of the pass of that name (case-insensitive), or -1.
    int FindPass(std::string_view passName) const;

    const std::map<std::string, std::string>& tags() const { return tags_; }
    void SetTag(std::string key, std::string value) { tags_[std::move(key)] = std::move(value); }
    // The shader's (or else its first pass's) tag value, or empty.
    std::string GetTag(std::string_view key) const;

    const std::vector<ShaderProperty>& properties() const { return properties_; }
    void AddProperty(ShaderProperty p) { properties_.push_back(std::move(p)); }
    int GetPropertyCount() const { return static_cast<int>(properties_.size()); }
    const ShaderProperty* FindProperty(std::string_view name) const;

    const std::vector<std::string>& keywords() const { return keywords_; }
    void AddKeyword(std::string k) { keywords_.push_back(std::move(k)); }

    // Enters the shader in the lookup by name (the asset layer does this once it is filled in).
    void Register();
    ~Shader() override;

    // ---- global state -------------------------------------------------------------------
    static void SetGlobalFloat(std::string_view name, float v);
    static void SetGlobalInt(std::string_view name, int v);
    static void SetGlobalColor(std::string_view name, const Color& v);
    static void SetGlobalVector(std::string_view name, const Vector4& v);
    static void SetGlobalMatrix(std::string_view name, const Matrix4x4& v);
    static void SetGlobalTexture(std::string_view name, std::shared_ptr<Texture> v);
    static float GetGlobalFloat(std::string_view name);
    static int GetGlobalInt(std::string_view name);
    static Color GetGlobalColor(std::string_view name);
    static Vector4 GetGlobalVector(std::string_view name);
    static Matrix4x4 GetGlobalMatrix(std::string_view name);
    static std::shared_ptr<Texture> GetGlobalTexture(std::string_view name);
    static const PropertySheet& globals();
    static void EnableKeyword(std::string_view keyword);
    static void DisableKeyword(std::string_view keyword);
    static bool IsKeywordEnabled(std::string_view keyword);
    // Drops every global property and keyword (tests, restarts).
    static void ResetGlobals();

private:
    int render_queue_ = 2000;
    std::vector<ShaderPass> passes_;
    std::map<std::string, std::string> tags_;
    std::vector<ShaderProperty> properties_;
    std::vector<std::string> keywords_;
    bool registered_ = false;
};

}  // namespace OvraEngine
