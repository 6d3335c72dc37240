// The built-in decoders: how each engine asset type is stored in a bundle entry (see
// docs/bundle-format.md). Every decoder checks the shape of what it reads and answers an error
// text instead of throwing.
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "engine/assets/asset_internal.h"
#include "engine/assets/manifest.h"
#include "engine/assets/text_asset.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/shader.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/serialize/document.h"

namespace OvraEngine {

namespace {

using Json = nlohmann::json;

// Looked up by the table's string views, without making a string.
struct NameHash {
    using is_transparent = void;
    // The standard makes a string and a string_view of the same text hash alike, so a look-up by
    // view lands in the bucket of the stored string key. Replacing this with a hash that breaks
    // that equality would make FindDecoder miss registered names.
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using DecoderMap = std::unordered_map<std::string, AssetDecoder, NameHash, std::equal_to<>>;

// Built on the first call, so a decoder can be registered during static initialization of another
// source file. The map is never deleted, which keeps it usable by code that still runs while
// statics are destroyed at exit.
DecoderMap& Decoders() {
    static auto* m = new DecoderMap();
    return *m;
}

// The null callback and the false turn exceptions off: the parser then answers a discarded value
// for malformed text, which becomes a plain false here. Valid JSON of any kind passes, so callers
// that need an object test for that themselves.
bool ParseJson(const std::string& text, Json& out, std::string& error) {
    out = Json::parse(text, nullptr, false);
    if (out.is_discarded()) {
        error = "malformed JSON";
        return false;
    }
    return true;
}

// Reads a list of numbers; false on anything else.
bool Floats(const Json& j, std::vector<float>& out) {
    if (!j.is_array()) return false;
    // Callers reuse one buffer for several lists, so old values must go first. When a later
    // element is not a number, the buffer keeps the values read before it and must not be used.
    out.clear();
    out.reserve(j.size());
    for (const auto& v : j) {
        if (!v.is_number()) return false;
        out.push_back(v.get<float>());
    }
    return true;
}

// A missing key is a success with an empty list, so optional mesh data needs no test of its own.
// The total must divide evenly by the group, which must not be 0: 7 numbers in groups of 3 leave 1
// over and fail, while an empty list passes.
bool FloatsAt(const Json& doc, const char* key, std::vector<float>& out, size_t group, std::string& error) {
    out.clear();
    auto it = doc.find(key);
    if (it == doc.end()) return true;
    if (!Floats(*it, out) || out.size() % group != 0) {
        error = std::string("'") + key + "' must be a list of numbers in groups of " + std::to_string(group);
        return false;
    }
    return true;
}

// Reads an optional field. A missing key leaves `out` as it was, so the value a caller puts there
// beforehand is the default. A key that is present with another kind of value, null included,
// answers false and also leaves `out` alone.
template <class T>
bool Get(const Json& doc, const char* key, T& out) {
    auto it = doc.find(key);
    if (it == doc.end()) return true;
    // Bool has to be tested before the arithmetic branch, because is_arithmetic_v is true for bool
    // too and a JSON true would then be turned away as not being a number.
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (!it->is_number()) return false;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    }
    out = it->get<T>();
    return true;
}

// The count must match exactly, and `out` is written only after the whole list has been checked. A
// caller can therefore fill `out` with defaults and still find them intact after a failure.
bool Vec(const Json& j, size_t n, float* out) {
    std::vector<float> v;
    if (!Floats(j, v) || v.size() != n) return false;
    for (size_t i = 0; i < n; ++i) out[i] = v[i];
    return true;
}

// ---- decoders ---------------------------------------------------------------------------
std::shared_ptr<Object> DecodeText(std::string& bytes, AssetDecodeContext& ctx, std::string&) {
    // The text takes over the buffer, so the caller must not read `bytes` afterwards. Nothing is
    // parsed here and this decoder reports no error, even for an empty entry.
    return std::make_shared<TextAsset>(std::string(ctx.entry->name), std::move(bytes));
}

std::shared_ptr<Object> DecodeTexture(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    // Starts with no pixels; LoadImage below fills it from the encoded image.
    auto tex = std::make_shared<Texture2D>(0, 0);
    tex->set_name(std::string(ctx.entry->name));
    // These are the import settings of an entry without metadata. An entry with metadata overrides
    // only the keys it names.
    bool readable = true, mipmap = true;
    int filter = 1, wrap = 0;
    if (!ctx.entry->meta.empty()) {
        Json meta;
        if (!ParseJson(std::string(ctx.entry->meta), meta, error) || !meta.is_object()) {
            error = "texture '" + std::string(ctx.entry->name) + "': bad import settings";
            return nullptr;
        }
        // Range checks come after the reads in the same condition, so they see either the stored
        // or the default number. They must pass before the casts to FilterMode and TextureWrapMode
        // further down: filter 2 and wrap 3 are the highest accepted values.
        if (!Get(meta, "readable", readable) || !Get(meta, "mipmap", mipmap) || !Get(meta, "filterMode", filter) ||
            !Get(meta, "wrapMode", wrap) || filter < 0 || filter > 2 || wrap < 0 || wrap > 3) {
            error = "texture '" + std::string(ctx.entry->name) + "': bad import settings";
            return nullptr;
        }
    }
    // The flag is handed over inverted: a texture marked readable passes false here.
    if (!tex->LoadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), !readable)) {
        error = "texture '" + std::string(ctx.entry->name) + "' is not a readable PNG or JPEG image";
        return nullptr;
    }
    tex->set_filterMode(static_cast<FilterMode>(filter));
    tex->set_wrapMode(static_cast<TextureWrapMode>(wrap));
    (void)mipmap;
    return tex;
}

std::shared_ptr<Object> DecodeSprite(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    Json doc;
    if (!ParseJson(bytes, doc, error) || !doc.is_object()) {
        error = "sprite '" + std::string(ctx.entry->name) + "' is not a JSON object";
        return nullptr;
    }
    std::string texture_name;
    if (!Get(doc, "texture", texture_name)) {
        error = "sprite '" + std::string(ctx.entry->name) + "': 'texture' must be a name";
        return nullptr;
    }
    // A sprite inside a texture cuts that texture unless it names another.
    if (texture_name.empty() && ctx.main_entry && ctx.main_entry->type == "OvraEngine.Texture2D")
        texture_name = std::string(ctx.main_entry->name);
    std::shared_ptr<Texture2D> tex;
    if (!texture_name.empty()) {
        // The cast answers null both when nothing was found and when the object is not a
        // Texture2D, so one test covers the two. A texture that was named but not found fails the
        // sprite, while a sprite with no texture name at all goes on with a null texture.
        tex = std::dynamic_pointer_cast<Texture2D>(ctx.resolve(texture_name, TypeRegistry::Of<Texture2D>()));
        if (!tex) {
            error = "sprite '" + std::string(ctx.entry->name) + "': texture '" + texture_name + "' is not in the bundle";
            return nullptr;
        }
    }
    // Without a "rect" the sprite covers the whole texture: for a 256 by 128 texture that is 0, 0,
    // 256, 128. Without a texture the default is an empty rectangle. The texture must be resolved
    // before this line for its size to be known.
    float rect[4] = {0, 0, tex ? float(tex->width()) : 0.0f, tex ? float(tex->height()) : 0.0f};
    float pivot[2] = {0.5f, 0.5f};
    float border[4] = {0, 0, 0, 0};
    float ppu = 100.0f;
    // Each contains() guards the operator[] after it, which on this non-const document would
    // otherwise insert a null under the missing key.
    if ((doc.contains("rect") && !Vec(doc["rect"], 4, rect)) || (doc.contains("pivot") && !Vec(doc["pivot"], 2, pivot)) ||
        (doc.contains("border") && !Vec(doc["border"], 4, border)) || !Get(doc, "pixelsPerUnit", ppu)) {
        error = "sprite '" + std::string(ctx.entry->name) + "': rect, pivot, border or pixelsPerUnit has the wrong shape";
        return nullptr;
    }
    auto s = Sprite::Create(tex, Rect(rect[0], rect[1], rect[2], rect[3]), Vector2(pivot[0], pivot[1]), ppu,
                            Vector4(border[0], border[1], border[2], border[3]));
    s->set_name(std::string(ctx.entry->name));
    return s;
}

std::shared_ptr<Object> DecodeAtlas(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    Json doc;
    if (!ParseJson(bytes, doc, error) || !doc.is_object()) {
        error = "sprite atlas '" + std::string(ctx.entry->name) + "' is not a JSON object";
        return nullptr;
    }
    auto atlas = std::make_shared<SpriteAtlas>(std::string(ctx.entry->name));
    // The entry name serves as the tag unless the document gives one, since Get leaves the string
    // alone when the key is missing.
    std::string tag = std::string(ctx.entry->name);
    bool variant = false;
    if (!Get(doc, "tag", tag) || !Get(doc, "isVariant", variant)) {
        error = "sprite atlas '" + std::string(ctx.entry->name) + "': bad tag";
        return nullptr;
    }
    atlas->set_tag(tag);
    atlas->set_isVariant(variant);
    if (auto it = doc.find("sprites"); it != doc.end()) {
        if (!it->is_array()) {
            error = "sprite atlas '" + std::string(ctx.entry->name) + "': 'sprites' must be a list of names";
            return nullptr;
        }
        for (const auto& n : *it) {
            if (!n.is_string()) {
                error = "sprite atlas '" + std::string(ctx.entry->name) + "': 'sprites' must be a list of names";
                return nullptr;
            }
            // Sprites are resolved while the atlas is decoded, and one that is missing or of
            // another type fails the whole atlas. Materials are more lenient: there a missing
            // texture only logs a warning.
            auto s = std::dynamic_pointer_cast<Sprite>(ctx.resolve(n.get<std::string>(), TypeRegistry::Of<Sprite>()));
            if (!s) {
                error = "sprite atlas '" + std::string(ctx.entry->name) + "': sprite '" + n.get<std::string>() + "' is missing";
                return nullptr;
            }
            atlas->AddSprite(std::move(s));
        }
    }
    return atlas;
}

// Shared by shaders, shader passes and materials. No "tags" key means no tags and is a success; a
// value that is not a text stops the read, with the earlier tags already in `out`, so callers give
// up on false.
bool ReadTags(const Json& doc, std::map<std::string, std::string>& out) {
    auto it = doc.find("tags");
    if (it == doc.end()) return true;
    if (!it->is_object()) return false;
    for (const auto& [k, v] : it->items()) {
        if (!v.is_string()) return false;
        out[k] = v.get<std::string>();
    }
    return true;
}

std::shared_ptr<Object> DecodeShader(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    Json doc;
    if (!ParseJson(bytes, doc, error) || !doc.is_object()) {
        error = "shader '" + std::string(ctx.entry->name) + "' is not a JSON object";
        return nullptr;
    }
    // Fills the caller's error text and answers null, so a check can leave the decoder with a
    // single return statement.
    auto fail = [&](const std::string& what) -> std::shared_ptr<Object> {
        error = "shader '" + std::string(ctx.entry->name) + "': " + what;
        return nullptr;
    };
    // The shader's own name can differ from its entry name. DecodeMaterial depends on that
    // difference: it asks Shader::Find for the own name first and only then resolves a bundle
    // entry.
    std::string name = std::string(ctx.entry->name);
    int queue = 2000;
    if (!Get(doc, "name", name) || !Get(doc, "renderQueue", queue)) return fail("bad name or renderQueue");
    auto shader = std::make_shared<Shader>(name);
    shader->set_renderQueue(queue);
    std::map<std::string, std::string> tags;
    if (!ReadTags(doc, tags)) return fail("'tags' must map names to texts");
    for (auto& [k, v] : tags) shader->SetTag(k, v);
    if (auto it = doc.find("passes"); it != doc.end()) {
        if (!it->is_array()) return fail("'passes' must be a list");
        for (const auto& p : *it) {
            if (!p.is_object()) return fail("a pass must be an object");
            ShaderPass pass;
            if (!Get(p, "name", pass.name) || !ReadTags(p, pass.tags)) return fail("bad pass");
            shader->AddPass(std::move(pass));
        }
    }
    static const std::map<std::string, ShaderPropertyType> kTypes = {
        {"Color", ShaderPropertyType::Color}, {"Vector", ShaderPropertyType::Vector},
        {"Float", ShaderPropertyType::Float}, {"Range", ShaderPropertyType::Range},
        {"Texture", ShaderPropertyType::Texture}, {"Int", ShaderPropertyType::Int}};
    if (auto it = doc.find("properties"); it != doc.end()) {
        if (!it->is_array()) return fail("'properties' must be a list");
        for (const auto& p : *it) {
            if (!p.is_object()) return fail("a property must be an object");
            ShaderProperty prop;
            std::string type = "Float";
            // The type name is checked against the table here because kTypes.at below throws on an
            // unknown key. A property that gives no type is a Float; one without a name is
            // refused.
            if (!Get(p, "name", prop.name) || prop.name.empty() || !Get(p, "type", type) || !kTypes.count(type) ||
                !Get(p, "description", prop.description))
                return fail("bad property");
            prop.type = kTypes.at(type);
            // The form of the default depends on the type. A texture takes a name. For the other
            // types a single number sets x alone, so 0.5 gives x = 0.5 and leaves y, z and w as
            // they were, while a list must hold exactly four numbers, such as [1, 0, 0, 1].
            if (auto d = p.find("default"); d != p.end()) {
                if (prop.type == ShaderPropertyType::Texture) {
                    if (!d->is_string()) return fail("property '" + prop.name + "': a texture default is a name");
                    prop.defaultTexture = d->get<std::string>();
                } else if (d->is_number()) {
                    prop.defaultValue.x = d->get<float>();
                } else {
                    float v[4];
                    if (!Vec(*d, 4, v)) return fail("property '" + prop.name + "': bad default");
                    prop.defaultValue = Vector4(v[0], v[1], v[2], v[3]);
                }
            }
            if (auto r = p.find("range"); r != p.end()) {
                float v[2];
                if (!Vec(*r, 2, v)) return fail("property '" + prop.name + "': bad range");
                prop.range = Vector2(v[0], v[1]);
            }
            shader->AddProperty(std::move(prop));
        }
    }
    if (auto it = doc.find("keywords"); it != doc.end()) {
        if (!it->is_array()) return fail("'keywords' must be a list");
        for (const auto& k : *it) {
            if (!k.is_string()) return fail("'keywords' must be a list of names");
            shader->AddKeyword(k.get<std::string>());
        }
    }
    // Registration comes last, after every check has passed, so a shader that fails to decode is
    // dropped without having been registered.
    shader->Register();
    return shader;
}

std::shared_ptr<Object> DecodeMaterial(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    Json doc;
    if (!ParseJson(bytes, doc, error) || !doc.is_object()) {
        error = "material '" + std::string(ctx.entry->name) + "' is not a JSON object";
        return nullptr;
    }
    auto fail = [&](const std::string& what) -> std::shared_ptr<Object> {
        error = "material '" + std::string(ctx.entry->name) + "': " + what;
        return nullptr;
    };
    std::string shader_name;
    int queue = -1;
    if (!Get(doc, "shader", shader_name) || !Get(doc, "renderQueue", queue)) return fail("bad shader or renderQueue");
    // The shader by its own name among loaded shaders, else the bundle entry of that name.
    Shader* shader = shader_name.empty() ? nullptr : Shader::Find(shader_name);
    // Holds a shader found through the bundle, so that the raw pointer stays valid until the
    // material has been built from it. A shader that cannot be found is only a warning, and the
    // material is then made with a null shader.
    std::shared_ptr<Shader> held;
    if (!shader && !shader_name.empty()) {
        held = std::dynamic_pointer_cast<Shader>(ctx.resolve(shader_name, TypeRegistry::Of<Shader>()));
        shader = held.get();
        if (!shader) Debug::LogWarning(Format("{0}: shader '{1}' was not found", ctx.Label(), shader_name));
    }
    auto m = std::make_shared<Material>(shader);
    m->set_name(std::string(ctx.entry->name));
    m->set_renderQueue(queue);
    // Runs `fn` on each key and value of one property group. A missing group counts as success; a
    // group that is not an object, or the first value `fn` refuses, answers false. The && chain
    // below then skips the remaining groups, and the half-filled material is discarded.
    auto each = [&](const char* key, auto fn) -> bool {
        auto it = doc.find(key);
        if (it == doc.end()) return true;
        if (!it->is_object()) return false;
        for (const auto& [k, v] : it->items())
            if (!fn(k, v)) return false;
        return true;
    };
    const bool ok =
        each("floats", [&](const std::string& k, const Json& v) {
            if (!v.is_number()) return false;
            m->SetFloat(k, v.get<float>());
            return true;
        }) &&
        each("ints", [&](const std::string& k, const Json& v) {
            // Stricter than "floats": 2 is accepted in both groups, but 2.0 is stored as a
            // floating-point number and is refused here.
            if (!v.is_number_integer()) return false;
            m->SetInt(k, v.get<int>());
            return true;
        }) &&
        each("colors", [&](const std::string& k, const Json& v) {
            float c[4];
            if (!Vec(v, 4, c)) return false;
            m->SetColor(k, Color(c[0], c[1], c[2], c[3]));
            return true;
        }) &&
        each("vectors", [&](const std::string& k, const Json& v) {
            float c[4];
            if (!Vec(v, 4, c)) return false;
            m->SetVector(k, Vector4(c[0], c[1], c[2], c[3]));
            return true;
        }) &&
        each("textures", [&](const std::string& k, const Json& v) {
            std::string tex_name;
            float scale[2] = {1, 1}, offset[2] = {0, 0};
            // A texture value has two forms: a plain name, which keeps scale 1, 1 and offset 0, 0,
            // or an object with optional "texture", "scale" and "offset". An empty or unresolved
            // name still sets the slot, with a null texture, and the scale and offset are applied
            // all the same.
            if (v.is_string()) {
                tex_name = v.get<std::string>();
            } else if (v.is_object()) {
                if (!Get(v, "texture", tex_name) || (v.contains("scale") && !Vec(v["scale"], 2, scale)) ||
                    (v.contains("offset") && !Vec(v["offset"], 2, offset)))
                    return false;
            } else {
                return false;
            }
            std::shared_ptr<Texture> tex;
            if (!tex_name.empty()) {
                tex = std::dynamic_pointer_cast<Texture>(ctx.resolve(tex_name, TypeRegistry::Of<Texture>()));
                if (!tex) Debug::LogWarning(Format("{0}: texture '{1}' was not found", ctx.Label(), tex_name));
            }
            m->SetTexture(k, std::move(tex));
            m->SetTextureScale(k, Vector2(scale[0], scale[1]));
            m->SetTextureOffset(k, Vector2(offset[0], offset[1]));
            return true;
        });
    if (!ok) return fail("a property value has the wrong shape");
    if (auto it = doc.find("keywords"); it != doc.end()) {
        if (!it->is_array()) return fail("'keywords' must be a list");
        for (const auto& k : *it) {
            if (!k.is_string()) return fail("'keywords' must be a list of names");
            m->EnableKeyword(k.get<std::string>());
        }
    }
    std::map<std::string, std::string> tags;
    if (!ReadTags(doc, tags)) return fail("'tags' must map names to texts");
    for (auto& [k, v] : tags) m->SetOverrideTag(k, v);
    return m;
}

std::shared_ptr<Object> DecodeMesh(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    Json doc;
    if (!ParseJson(bytes, doc, error) || !doc.is_object()) {
        error = "mesh '" + std::string(ctx.entry->name) + "' is not a JSON object";
        return nullptr;
    }
    std::string err;
    auto fail = [&](const std::string& what) -> std::shared_ptr<Object> {
        error = "mesh '" + std::string(ctx.entry->name) + "': " + what;
        return nullptr;
    };
    // Scratch list for all the vertex data below. FloatsAt clears it on each call, so an absent
    // key yields an empty list rather than the numbers of the previous one.
    std::vector<float> f;
    auto mesh = std::make_shared<Mesh>(std::string(ctx.entry->name));
    int index_format = 0;
    if (!Get(doc, "indexFormat", index_format) || index_format < 0 || index_format > 1) return fail("bad indexFormat");
    mesh->set_indexFormat(static_cast<IndexFormat>(index_format));
    if (!FloatsAt(doc, "vertices", f, 3, err)) return fail(err);
    std::vector<Vector3> v3;
    for (size_t i = 0; i < f.size(); i += 3) v3.emplace_back(f[i], f[i + 1], f[i + 2]);
    // The count must be taken before the vector is moved into the mesh. The per-vertex lists and
    // the sub-mesh indices are all checked against it, which is why vertices are read first.
    const size_t n = v3.size();
    mesh->set_vertices(std::move(v3));
    // Accepts either no values at all or exactly one per vertex. With 4 vertices, 12 normal
    // numbers make 4 normals and pass, while 9 make 3 and fail. FloatsAt runs before it in each
    // condition, so the division by the group size leaves no remainder.
    auto sized = [&](size_t count, const char* key) {
        if (count != 0 && count != n) {
            err = std::string("'") + key + "' does not have one value per vertex";
            return false;
        }
        return true;
    };
    if (!FloatsAt(doc, "normals", f, 3, err) || !sized(f.size() / 3, "normals")) return fail(err);
    // The list was moved from above and its content is unspecified, so it is cleared before it is
    // filled again.
    v3.clear();
    for (size_t i = 0; i < f.size(); i += 3) v3.emplace_back(f[i], f[i + 1], f[i + 2]);
    mesh->set_normals(std::move(v3));
    if (!FloatsAt(doc, "tangents", f, 4, err) || !sized(f.size() / 4, "tangents")) return fail(err);
    std::vector<Vector4> v4;
    for (size_t i = 0; i < f.size(); i += 4) v4.emplace_back(f[i], f[i + 1], f[i + 2], f[i + 3]);
    mesh->set_tangents(std::move(v4));
    if (!FloatsAt(doc, "colors", f, 4, err) || !sized(f.size() / 4, "colors")) return fail(err);
    std::vector<Color> cs;
    for (size_t i = 0; i < f.size(); i += 4) cs.emplace_back(f[i], f[i + 1], f[i + 2], f[i + 3]);
    mesh->set_colors(std::move(cs));
    const char* uv_keys[4] = {"uv", "uv2", "uv3", "uv4"};
    for (int c = 0; c < 4; ++c) {
        if (!FloatsAt(doc, uv_keys[c], f, 2, err) || !sized(f.size() / 2, uv_keys[c])) return fail(err);
        std::vector<Vector2> uv;
        for (size_t i = 0; i < f.size(); i += 2) uv.emplace_back(f[i], f[i + 1]);
        mesh->SetUVs(c, std::move(uv));
    }
    // Eight numbers per vertex: the first four stay floats and the last four are converted to int.
    if (!FloatsAt(doc, "boneWeights", f, 8, err) || !sized(f.size() / 8, "boneWeights")) return fail(err);
    std::vector<BoneWeight> bw;
    for (size_t i = 0; i < f.size(); i += 8)
        bw.push_back(BoneWeight{f[i], f[i + 1], f[i + 2], f[i + 3], int(f[i + 4]), int(f[i + 5]), int(f[i + 6]),
                                int(f[i + 7])});
    mesh->set_boneWeights(std::move(bw));
    // Sixteen numbers make one matrix, passed on as four vectors of four. The number of matrices
    // is not tied to the vertex count, so `sized` is not used here.
    if (!FloatsAt(doc, "bindposes", f, 16, err)) return fail(err);
    std::vector<Matrix4x4> bp;
    for (size_t i = 0; i < f.size(); i += 16)
        bp.emplace_back(Vector4(f[i], f[i + 1], f[i + 2], f[i + 3]), Vector4(f[i + 4], f[i + 5], f[i + 6], f[i + 7]),
                        Vector4(f[i + 8], f[i + 9], f[i + 10], f[i + 11]),
                        Vector4(f[i + 12], f[i + 13], f[i + 14], f[i + 15]));
    mesh->set_bindposes(std::move(bp));
    if (auto it = doc.find("submeshes"); it != doc.end()) {
        if (!it->is_array()) return fail("'submeshes' must be a list");
        // The slots have to exist before SetIndices fills them one by one through `at`.
        mesh->set_subMeshCount(static_cast<int>(it->size()));
        int at = 0;
        for (const auto& sm : *it) {
            int topology = 0;
            if (!sm.is_object() || !Get(sm, "topology", topology) || !sm.contains("indices") || !sm["indices"].is_array())
                return fail("a sub-mesh must be {\"topology\", \"indices\"}");
            std::vector<int> idx;
            for (const auto& i : sm["indices"]) {
                if (!i.is_number_integer()) return fail("indices must be integers");
                // The index is compared as a 64-bit number before it is narrowed. As a 32-bit int,
                // 4294967296 would wrap to 0 and slip through the check. With 4 vertices the
                // accepted range is 0 to 3, and a mesh without vertices accepts no index.
                const auto v = i.get<int64_t>();
                if (v < 0 || v >= static_cast<int64_t>(n)) return fail("an index is out of the vertex range");
                idx.push_back(static_cast<int>(v));
            }
            // Checked before the cast to MeshTopology. The accepted numbers have a gap: 1 is
            // refused.
            if (topology != 0 && topology != 2 && topology != 3 && topology != 4 && topology != 5)
                return fail("unknown topology");
            if (!mesh->SetIndices(idx, static_cast<MeshTopology>(topology), at, false)) return fail("bad indices");
            ++at;
        }
    }
    // Computed bounds are the default. They must be set before the optional "bounds" below is
    // read, or they would overwrite the authored ones.
    mesh->RecalculateBounds();
    if (auto it = doc.find("bounds"); it != doc.end()) {
        float b[6];
        if (!Vec(*it, 6, b)) return fail("'bounds' must be [cx, cy, cz, ex, ey, ez]");
        Bounds bounds;
        bounds.center = Vector3(b[0], b[1], b[2]);
        bounds.extents = Vector3(b[3], b[4], b[5]);
        mesh->set_bounds(bounds);
    }
    return mesh;
}

std::shared_ptr<Object> DecodePrefab(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    const std::string label = DocumentLabel("prefab", std::string(ctx.entry->name));
    auto doc = ParseDocument(bytes, label);
    if (!doc) {
        error = "prefab '" + std::string(ctx.entry->name) + "' is not a readable document";
        return nullptr;
    }
    // The tree is built directly under the template holder from the context. Null here means that
    // the document could be parsed but gave no tree, which is why it has a different error from an
    // unreadable document.
    GameObject* root = ReadPrefab(*doc, label, ctx.template_parent);
    if (!root) {
        error = "prefab '" + std::string(ctx.entry->name) + "' has no object tree";
        return nullptr;
    }
    // The engine owns the tree; the shared pointer only carries it.
    return std::shared_ptr<Object>(root, [](Object*) {});
}

std::shared_ptr<Object> DecodeManifest(std::string& bytes, AssetDecodeContext& ctx, std::string& error) {
    auto m = std::make_shared<AssetBundleManifest>();
    // The error text is left to FromJson, so unlike the other decoders this one does not add the
    // entry name.
    if (!m->FromJson(bytes, &error)) return nullptr;
    m->set_name(std::string(ctx.entry->name));
    return m;
}

}  // namespace

// Assigns through operator[], so registering a name again replaces its decoder in place, built-in
// ones included.
void RegisterAssetDecoder(std::string typeName, AssetDecoder decoder) { Decoders()[std::move(typeName)] = std::move(decoder); }

namespace assets_detail {

// target() answers non-null only when the stored callable is exactly a plain function pointer of
// this signature, so a lambda or function object gives false. The address comparison then rules
// out other functions. Once the text decoder has been replaced, this therefore answers false.
bool IsBuiltinTextDecoder(const AssetDecoder* decoder) {
    using Fn = std::shared_ptr<Object> (*)(std::string&, AssetDecodeContext&, std::string&);
    const Fn* fn = decoder ? decoder->target<Fn>() : nullptr;
    return fn && *fn == &DecodeText;
}

// Explicit decoders win, and null means that the type cannot be decoded. The pointer refers to the
// map's own element, whose address survives a rehash, so registering further types does not
// invalidate it; replacing this type's decoder changes what it points to.
const AssetDecoder* FindDecoder(std::string_view typeName) {
    auto it = Decoders().find(typeName);
    if (it != Decoders().end()) return &it->second;
    // Any registered data type (not a scene object) is an authored data asset.
    const TypeInfo* t = TypeRegistry::Find(typeName);
    // Components, abstract types and game objects are left out of the data asset fallback. A
    // GameObject entry is normally found in the map above, where DecodePrefab handles it.
    if (!t || t->isComponent() || t->isAbstract() || t->IsA(TypeRegistry::Of<GameObject>())) return nullptr;
    // One decoder serves all data asset types. It captures nothing and is not told which type was
    // asked for, so ReadDataAsset works from the document and its label alone. Being static, it
    // can be returned by address.
    static const AssetDecoder data = [](std::string& bytes, AssetDecodeContext& ctx,
                                        std::string& error) -> std::shared_ptr<Object> {
        const std::string label = DocumentLabel("data asset", std::string(ctx.entry->name));
        auto doc = ParseDocument(bytes, label);
        if (!doc) {
            error = "data asset '" + std::string(ctx.entry->name) + "' is not a readable document";
            return nullptr;
        }
        std::unique_ptr<Object> obj = ReadDataAsset(*doc, label);
        if (!obj) {
            error = "data asset '" + std::string(ctx.entry->name) + "' could not be read";
            return nullptr;
        }
        return std::shared_ptr<Object>(std::move(obj));
    };
    return &data;
}

// Can run more than once: emplace does nothing when the name is already present, so a decoder that
// another layer registered earlier for one of these names is kept.
void RegisterBuiltinDecoders() {
    TypeRegistry::Register<TextAsset, Object>("OvraEngine.TextAsset");
    TypeRegistry::Register<AssetBundleManifest, Object>("OvraEngine.AssetBundleManifest");
    auto& d = Decoders();
    d.emplace("OvraEngine.TextAsset", DecodeText);
    d.emplace("OvraEngine.Texture2D", DecodeTexture);
    d.emplace("OvraEngine.Sprite", DecodeSprite);
    d.emplace("OvraEngine.U2D.SpriteAtlas", DecodeAtlas);
    d.emplace("OvraEngine.Shader", DecodeShader);
    d.emplace("OvraEngine.Material", DecodeMaterial);
    d.emplace("OvraEngine.Mesh", DecodeMesh);
    d.emplace("OvraEngine.GameObject", DecodePrefab);
    d.emplace("OvraEngine.AssetBundleManifest", DecodeManifest);
}

}  // namespace assets_detail
}  // namespace OvraEngine
