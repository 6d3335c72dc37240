/*
 * Answers queries about a single shader's passes, tags and properties, and keeps the process-wide
 * state behind the static calls. That state is one lazily created object holding the name lookup,
 * the property ids, the global values and the enabled keywords. A shader becomes visible to Find
 * only after Register. Global values are written and read by name, in a separate map for each
 * type.
 */
#include "engine/render/shader.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "engine/render/texture.h"

namespace OvraEngine {

namespace {
struct ShaderState {
    // Name to the live shaders carrying it, most recent last.
    std::unordered_map<std::string, std::vector<WeakRef<Shader>>> by_name;
    // ids and id_names mirror each other: the name with id n sits at id_names[n - 1], so entries
    // may only be appended, in both together.
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> id_names;
    PropertySheet globals;
    std::set<std::string, std::less<>> keywords;
};
ShaderState& S() {
    // Allocated once and never deleted, so destructors that run at program exit can still use it.
    static ShaderState* s = new ShaderState();
    return *s;
}
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, hence the casts for
               // plain char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
// V is deduced from the fallback, so callers pass one of the exact result type. find on a
// string_view needs no temporary string and, unlike operator[], adds no entry for a missing name.
template <class Map, class V>
V Lookup(const Map& m, std::string_view k, V fallback) {
    auto it = m.find(k);
    return it == m.end() ? fallback : it->second;
}
}  // namespace

Shader* Shader::Find(std::string_view name) {
    auto it = S().by_name.find(std::string(name));
    if (it == S().by_name.end()) return nullptr;
    auto& list = it->second;
    // Handles of destroyed shaders are swept out here, on lookup. If A and then B registered under
    // one name, Find returns B, and A once B is gone.
    list.erase(std::remove_if(list.begin(), list.end(), [](const WeakRef<Shader>& r) { return !r; }), list.end());
    return list.empty() ? nullptr : list.back().Get();
}

void Shader::Register() {
    if (registered_) return;
    registered_ = true;
    // Filed under the name held at this moment; a later rename doesn't move the entry, and the
    // flag makes a second call do nothing.
    S().by_name[name()].push_back(WeakRef<Shader>(this));
}

// The lookup holds handles, which read null once the shader is gone.
Shader::~Shader() = default;

int Shader::PropertyToID(std::string_view name) {
    ShaderState& s = S();
    auto it = s.ids.find(std::string(name));
    if (it != s.ids.end()) return it->second;
    // Ids count up from 1 in order of first request, which leaves 0 as an id no property has. The
    // first new name gets 1, the second 2, and asking again returns the same number.
    const int id = static_cast<int>(s.id_names.size()) + 1;
    s.ids.emplace(std::string(name), id);
    s.id_names.emplace_back(name);
    return id;
}

const std::string& Shader::IDToProperty(int id) {
    static const std::string empty;
    ShaderState& s = S();
    return id >= 1 && id <= static_cast<int>(s.id_names.size()) ? s.id_names[id - 1] : empty;
}

int Shader::FindPass(std::string_view passName) const {
    for (size_t i = 0; i < passes_.size(); ++i)
        if (EqualNoCase(passes_[i].name, passName)) return static_cast<int>(i);
    return -1;
}

std::string Shader::GetTag(std::string_view key) const {
    // The shader's own tag wins even when its value is empty; of the passes, only the first is
    // consulted.
    if (auto it = tags_.find(std::string(key)); it != tags_.end()) return it->second;
    if (!passes_.empty())
        if (auto it = passes_[0].tags.find(std::string(key)); it != passes_[0].tags.end()) return it->second;
    return {};
}

const ShaderProperty* Shader::FindProperty(std::string_view name) const {
    for (const auto& p : properties_)
        if (p.name == name) return &p;
    return nullptr;
}

// The same name can hold a float and an int at once, since a set touches only its own type's map
// and a get of another type won't see it.
void Shader::SetGlobalFloat(std::string_view n, float v) { S().globals.floats[std::string(n)] = v; }
void Shader::SetGlobalInt(std::string_view n, int v) { S().globals.ints[std::string(n)] = v; }
void Shader::SetGlobalColor(std::string_view n, const Color& v) { S().globals.colors[std::string(n)] = v; }
void Shader::SetGlobalVector(std::string_view n, const Vector4& v) { S().globals.vectors[std::string(n)] = v; }
void Shader::SetGlobalMatrix(std::string_view n, const Matrix4x4& v) { S().globals.matrices[std::string(n)] = v; }
void Shader::SetGlobalTexture(std::string_view n, std::shared_ptr<Texture> v) {
    // The sheet shares ownership, so the texture stays alive until it is replaced or ResetGlobals
    // runs.
    S().globals.textures[std::string(n)] = std::move(v);
}
float Shader::GetGlobalFloat(std::string_view n) { return Lookup(S().globals.floats, n, 0.0f); }
int Shader::GetGlobalInt(std::string_view n) { return Lookup(S().globals.ints, n, 0); }
Color Shader::GetGlobalColor(std::string_view n) { return Lookup(S().globals.colors, n, Color(0, 0, 0, 0)); }
Vector4 Shader::GetGlobalVector(std::string_view n) { return Lookup(S().globals.vectors, n, Vector4()); }
Matrix4x4 Shader::GetGlobalMatrix(std::string_view n) { return Lookup(S().globals.matrices, n, Matrix4x4()); }
std::shared_ptr<Texture> Shader::GetGlobalTexture(std::string_view n) {
    return Lookup(S().globals.textures, n, std::shared_ptr<Texture>());
}
const PropertySheet& Shader::globals() { return S().globals; }
void Shader::EnableKeyword(std::string_view k) { S().keywords.insert(std::string(k)); }
void Shader::DisableKeyword(std::string_view k) {
    // Erasing goes through the iterator because find accepts a string_view directly; a keyword
    // that isn't enabled is ignored.
    if (auto it = S().keywords.find(k); it != S().keywords.end()) S().keywords.erase(it);
}
bool Shader::IsKeywordEnabled(std::string_view k) { return S().keywords.count(k) > 0; }
void Shader::ResetGlobals() {
    // Registered shaders and property ids are kept, so ids that callers have stored remain valid
    // after a reset.
    S().globals.clear();
    S().keywords.clear();
}

}  // namespace OvraEngine
