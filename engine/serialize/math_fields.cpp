/*
 * Converts the engine's math values to and from JSON, with one Read and Write pair per type.
 * Tuples mostly pass through ReadFloats or ReadInts, which accept an array or an object with named
 * members; composite types are read member by member with ReadMember. Reads work on a copy seeded
 * from the current value and assign it once everything has succeeded. AnimationCurve and Gradient
 * differ: past the object check they store the result even when a member failed and Read returns
 * false. ReadColorText reports no error itself, so its callers add one to the ReadContext.
 */
#include "engine/serialize/math_fields.h"

#include <cstdio>

namespace OvraEngine {

namespace authored_detail {

// Fills out from an array of min_count to n numbers, or from an object whose members are called
// names[0] to names[n-1]. The caller must load out with current or default values first, since
// elements absent from a short array keep them. n may be at most 8, the size of the scratch
// buffer.
bool ReadFloats(const Json& j, float* out, int n, const char* const* names, ReadContext& ctx, const char* kind,
                int min_count) {
    // A negative min_count means the array must hold exactly n numbers.
    if (min_count < 0) min_count = n;
    if (j.is_array()) {
        // The upper bound also protects tmp, because the loop below runs over the array's own
        // size.
        if (static_cast<int>(j.size()) < min_count || static_cast<int>(j.size()) > n) {
            ctx.Error(std::string("expected ") + kind + ", found an array of " + std::to_string(j.size()));
            return false;
        }
        float tmp[8];
        // Seeds all n slots, not just those the array covers, because the final copy writes all n
        // back.
        for (int i = 0; i < n; ++i) tmp[i] = out[i];
        bool ok = true;
        for (size_t i = 0; i < j.size(); ++i) {
            ctx.PushIndex(i);
            // The read stands left of && so it still runs after an earlier failure; one pass can
            // then report every bad element. There is no early exit, which also keeps PushIndex
            // and Pop paired.
            ok = FieldCodec<float>::Read(j[i], tmp[i], ctx) && ok;
            ctx.Pop();
        }
        // All or nothing: a vector with one bad element keeps its old value entirely.
        if (!ok) return false;
        for (int i = 0; i < n; ++i) out[i] = tmp[i];
        return true;
    }
    if (j.is_object()) {
        float tmp[8];
        for (int i = 0; i < n; ++i) tmp[i] = out[i];
        bool ok = true;
        for (int i = 0; i < n; ++i) ok = ReadMember(j, names[i], tmp[i], ctx) && ok;
        if (!ok) return false;
        for (int i = 0; i < n; ++i) out[i] = tmp[i];
        return true;
    }
    return ctx.WrongKind(kind, j);
}

// Integer counterpart of ReadFloats, without a short form: an array must have exactly n elements.
// n may be at most 4, the size of tmp. On failure out is left untouched.
bool ReadInts(const Json& j, int* out, int n, const char* const* names, ReadContext& ctx, const char* kind) {
    int tmp[4];
    for (int i = 0; i < n; ++i) tmp[i] = out[i];
    bool ok = true;
    if (j.is_array()) {
        if (static_cast<int>(j.size()) != n) {
            ctx.Error(std::string("expected ") + kind + ", found an array of " + std::to_string(j.size()));
            return false;
        }
        for (int i = 0; i < n; ++i) {
            ctx.PushIndex(static_cast<size_t>(i));
            ok = FieldCodec<int>::Read(j[static_cast<size_t>(i)], tmp[i], ctx) && ok;
            ctx.Pop();
        }
    } else if (j.is_object()) {
        for (int i = 0; i < n; ++i) ok = ReadMember(j, names[i], tmp[i], ctx) && ok;
    } else {
        return ctx.WrongKind(kind, j);
    }
    // Both the array and the object branch arrive here, so neither can commit a partly read tuple.
    if (!ok) return false;
    for (int i = 0; i < n; ++i) out[i] = tmp[i];
    return true;
}

// Always yields an array of n numbers. With exact_floats a value is simply widened, so 0.1f comes
// out as 0.10000000149011612; otherwise ShortestFloatAsDouble chooses the double to write.
Json WriteFloats(const float* v, int n, const WriteContext& ctx) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(WriteFloating(ctx.exact_floats ? static_cast<double>(v[i]) : ShortestFloatAsDouble(v[i])));
    return out;
}

namespace {
// Returns 0 to 15 for a hex digit of either case and -1 for anything else, which lets the caller
// detect bad text with a sign test.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Parses # followed by three or four byte pairs into channels from 0 to 1. For example, #FF8000
// gives 1, 128/255 (about 0.502), 0 and alpha 1. Returns false with out unchanged on a wrong
// length, a missing # or a bad digit.
bool ReadColorText(const std::string& s, Color& out) {
    // Both permitted lengths are odd, so after the # the digits come in whole pairs and s[i + 1]
    // below stays inside the string.
    if (s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    // Alpha starts at 1, so the six-digit form yields an opaque colour.
    float ch[4] = {0, 0, 0, 1};
    for (size_t i = 1, c = 0; i < s.size(); i += 2, ++c) {
        int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        ch[c] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    out = Color(ch[0], ch[1], ch[2], ch[3]);
    return true;
}

// Writes all four channels in upper-case hex, alpha included even when opaque, so the text has
// nine characters and ReadColorText can parse it.
std::string WriteColorText(const Color& c) {
    Color32 b = c;
    // Room for the #, eight hex digits and the terminating zero.
    char buf[10];
    std::snprintf(buf, sizeof(buf), "#%02X%02X%02X%02X", b.r, b.g, b.b, b.a);
    return buf;
}

}  // namespace authored_detail

using authored_detail::ReadMember;

// Accepts [x, y, z, w] or an object with those names. The components are handed on as read;
// nothing here normalises them.
bool FieldCodec<Quaternion>::Read(const Json& j, Quaternion& v, ReadContext& ctx) {
    static const char* const names[] = {"x", "y", "z", "w"};
    float f[4] = {v.x, v.y, v.z, v.w};
    if (!authored_detail::ReadFloats(j, f, 4, names, ctx, kind)) return false;
    v = Quaternion(f[0], f[1], f[2], f[3]);
    return true;
}
Json FieldCodec<Quaternion>::Write(const Quaternion& v, WriteContext& ctx) {
    float f[4] = {v.x, v.y, v.z, v.w};
    return authored_detail::WriteFloats(f, 4, ctx);
}

// Takes exactly two integers or an object with x and y; v changes only if ReadInts succeeds.
bool FieldCodec<Vector2Int>::Read(const Json& j, Vector2Int& v, ReadContext& ctx) {
    static const char* const names[] = {"x", "y"};
    int i[2] = {v.x, v.y};
    if (!authored_detail::ReadInts(j, i, 2, names, ctx, kind)) return false;
    v = Vector2Int(i[0], i[1]);
    return true;
}
Json FieldCodec<Vector2Int>::Write(const Vector2Int& v, WriteContext&) { return Json::array({v.x, v.y}); }

bool FieldCodec<Vector3Int>::Read(const Json& j, Vector3Int& v, ReadContext& ctx) {
    static const char* const names[] = {"x", "y", "z"};
    int i[3] = {v.x, v.y, v.z};
    if (!authored_detail::ReadInts(j, i, 3, names, ctx, kind)) return false;
    v = Vector3Int(i[0], i[1], i[2]);
    return true;
}
Json FieldCodec<Vector3Int>::Write(const Vector3Int& v, WriteContext&) { return Json::array({v.x, v.y, v.z}); }

// Accepts hex text, an array of three or four numbers, or an object with r, g, b and a. Numeric
// channels are not clamped here, so values above 1 reach the Color constructor.
bool FieldCodec<Color>::Read(const Json& j, Color& v, ReadContext& ctx) {
    if (j.is_string()) {
        if (authored_detail::ReadColorText(j.get_ref<const std::string&>(), v)) return true;
        ctx.Error("colour text " + j.dump() + " is not #RRGGBB or #RRGGBBAA");
        return false;
    }
    static const char* const names[] = {"r", "g", "b", "a"};
    // The alpha seed depends on the form. Reading [1, 0, 0] over a colour with alpha 0.25 gives
    // alpha 1, whereas an object starts from the existing 0.25.
    float f[4] = {v.r, v.g, v.b, j.is_array() ? 1.0f : v.a};
    if (!authored_detail::ReadFloats(j, f, 4, names, ctx, kind, 3)) return false;
    v = Color(f[0], f[1], f[2], f[3]);
    return true;
}
// Writes four floats even if the colour was originally read from text, so channels are not reduced
// to bytes.
Json FieldCodec<Color>::Write(const Color& v, WriteContext& ctx) {
    float f[4] = {v.r, v.g, v.b, v.a};
    return authored_detail::WriteFloats(f, 4, ctx);
}

// Takes the same three forms as Color, but numeric channels are bytes, so opaque is 255 rather
// than 1. It has its own loop because ReadFloats and ReadInts do not read into bytes.
bool FieldCodec<Color32>::Read(const Json& j, Color32& v, ReadContext& ctx) {
    if (j.is_string()) {
        Color c;
        if (authored_detail::ReadColorText(j.get_ref<const std::string&>(), c)) {
            v = Color32(c);
            return true;
        }
        ctx.Error("colour text " + j.dump() + " is not #RRGGBB or #RRGGBBAA");
        return false;
    }
    // Must come before the loop, which treats whatever is not an array as an object.
    if (!j.is_array() && !j.is_object()) return ctx.WrongKind(kind, j);
    if (j.is_array() && (j.size() < 3 || j.size() > 4)) {
        ctx.Error(std::string("expected ") + kind + ", found an array of " + std::to_string(j.size()));
        return false;
    }
    std::uint8_t ch[4] = {v.r, v.g, v.b, j.is_array() ? std::uint8_t(255) : v.a};
    static const char* const names[] = {"r", "g", "b", "a"};
    bool ok = true;
    for (size_t i = 0; i < 4; ++i) {
        if (j.is_array()) {
            // A three-element array ends here, leaving alpha at the 255 set above.
            if (i >= j.size()) break;
            ctx.PushIndex(i);
            ok = FieldCodec<std::uint8_t>::Read(j[i], ch[i], ctx) && ok;
            ctx.Pop();
        } else {
            ok = ReadMember(j, names[i], ch[i], ctx) && ok;
        }
    }
    if (!ok) return false;
    v = Color32(ch[0], ch[1], ch[2], ch[3]);
    return true;
}
Json FieldCodec<Color32>::Write(const Color32& v, WriteContext&) { return Json::array({v.r, v.g, v.b, v.a}); }

bool FieldCodec<Rect>::Read(const Json& j, Rect& v, ReadContext& ctx) {
    static const char* const names[] = {"x", "y", "width", "height"};
    float f[4] = {v.x, v.y, v.width, v.height};
    if (!authored_detail::ReadFloats(j, f, 4, names, ctx, kind)) return false;
    v = Rect(f[0], f[1], f[2], f[3]);
    return true;
}
// Written as an object with named members, although Read also accepts a plain array of four
// numbers.
Json FieldCodec<Rect>::Write(const Rect& v, WriteContext& ctx) {
    Json out = Json::object();
    out["x"] = FieldCodec<float>::Write(v.x, ctx);
    out["y"] = FieldCodec<float>::Write(v.y, ctx);
    out["width"] = FieldCodec<float>::Write(v.width, ctx);
    out["height"] = FieldCodec<float>::Write(v.height, ctx);
    return out;
}

// Accepts only an object, giving the centre plus either size or extents. If both are present, size
// wins and extents is not read.
bool FieldCodec<Bounds>::Read(const Json& j, Bounds& v, ReadContext& ctx) {
    if (!j.is_object()) return ctx.WrongKind(kind, j);
    Bounds b = v;
    bool ok = ReadMember(j, "center", b.center, ctx);
    if (j.contains("size")) {
        // Starts from the current size so that ReadMember has a sensible value to work on, then
        // converts back through SetSize. A failed read may alter b here, but b is a scratch copy
        // that is dropped below.
        Vector3 size = b.size();
        ok = ReadMember(j, "size", size, ctx) && ok;
        b.SetSize(size);
    } else {
        ok = ReadMember(j, "extents", b.extents, ctx) && ok;
    }
    if (!ok) return false;
    v = b;
    return true;
}
// Emits size rather than extents, which sends a later Read down its size branch.
Json FieldCodec<Bounds>::Write(const Bounds& v, WriteContext& ctx) {
    Json out = Json::object();
    out["center"] = FieldCodec<Vector3>::Write(v.center, ctx);
    out["size"] = FieldCodec<Vector3>::Write(v.size(), ctx);
    return out;
}

// Position and size are both attempted even if the first fails, and v is replaced only when both
// succeed.
bool FieldCodec<BoundsInt>::Read(const Json& j, BoundsInt& v, ReadContext& ctx) {
    if (!j.is_object()) return ctx.WrongKind(kind, j);
    BoundsInt b = v;
    bool ok = ReadMember(j, "position", b.position, ctx);
    ok = ReadMember(j, "size", b.size, ctx) && ok;
    if (!ok) return false;
    v = b;
    return true;
}
Json FieldCodec<BoundsInt>::Write(const BoundsInt& v, WriteContext& ctx) {
    Json out = Json::object();
    out["position"] = FieldCodec<Vector3Int>::Write(v.position, ctx);
    out["size"] = FieldCodec<Vector3Int>::Write(v.size, ctx);
    return out;
}

// Handles a compact array as well as an object with named members. In the two-number form the
// tangents stay as they were in v: [0.5, 2] sets time 0.5 and value 2 only.
bool FieldCodec<Keyframe>::Read(const Json& j, Keyframe& v, ReadContext& ctx) {
    if (j.is_array()) {
        // Short form [time, value] or [time, value, inTangent, outTangent].
        static const char* const names[] = {"time", "value", "inTangent", "outTangent"};
        float f[4] = {v.time, v.value, v.inTangent, v.outTangent};
        // Three numbers would supply an inTangent without an outTangent. ReadFloats would accept
        // that, since its range here is 2 to 4, so it has to be rejected beforehand.
        if (j.size() == 3) {
            ctx.Error("expected a keyframe of 2 or 4 numbers, found an array of 3");
            return false;
        }
        if (!authored_detail::ReadFloats(j, f, 4, names, ctx, "a keyframe of 2 or 4 numbers", 2)) return false;
        v = Keyframe(f[0], f[1], f[2], f[3]);
        return true;
    }
    if (!j.is_object()) return ctx.WrongKind(kind, j);
    Keyframe k = v;
    bool ok = ReadMember(j, "time", k.time, ctx);
    ok = ReadMember(j, "value", k.value, ctx) && ok;
    ok = ReadMember(j, "inTangent", k.inTangent, ctx) && ok;
    ok = ReadMember(j, "outTangent", k.outTangent, ctx) && ok;
    if (!ok) return false;
    v = k;
    return true;
}
// Always uses the object form, so both tangents are written out by name.
Json FieldCodec<Keyframe>::Write(const Keyframe& v, WriteContext& ctx) {
    Json out = Json::object();
    out["time"] = FieldCodec<float>::Write(v.time, ctx);
    out["value"] = FieldCodec<float>::Write(v.value, ctx);
    out["inTangent"] = FieldCodec<float>::Write(v.inTangent, ctx);
    out["outTangent"] = FieldCodec<float>::Write(v.outTangent, ctx);
    return out;
}

// Reads into copies of the keys and wrap modes, then stores all three whatever the outcome. A
// caller that gets false must therefore not assume the curve is unchanged, except when j was not
// an object.
bool FieldCodec<AnimationCurve>::Read(const Json& j, AnimationCurve& v, ReadContext& ctx) {
    if (!j.is_object()) return ctx.WrongKind(kind, j);
    std::vector<Keyframe> keys = v.keys();
    WrapMode pre = v.preWrapMode, post = v.postWrapMode;
    bool ok = ReadMember(j, "keys", keys, ctx);
    ok = ReadMember(j, "preWrapMode", pre, ctx) && ok;
    ok = ReadMember(j, "postWrapMode", post, ctx) && ok;
    v.SetKeys(std::move(keys));
    v.preWrapMode = pre;
    v.postWrapMode = post;
    return ok;
}
Json FieldCodec<AnimationCurve>::Write(const AnimationCurve& v, WriteContext& ctx) {
    Json out = Json::object();
    out["keys"] = FieldCodec<std::vector<Keyframe>>::Write(v.keys(), ctx);
    out["preWrapMode"] = FieldCodec<WrapMode>::Write(v.preWrapMode, ctx);
    out["postWrapMode"] = FieldCodec<WrapMode>::Write(v.postWrapMode, ctx);
    return out;
}

// Works on a copy, so a bad colour or time leaves the key as it was. The colour may take any form
// the Color codec accepts, including hex text.
bool FieldCodec<GradientColorKey>::Read(const Json& j, GradientColorKey& v, ReadContext& ctx) {
    if (!j.is_object()) return ctx.WrongKind(kind, j);
    GradientColorKey k = v;
    bool ok = ReadMember(j, "color", k.color, ctx);
    ok = ReadMember(j, "time", k.time, ctx) && ok;
    if (!ok) return false;
    v = k;
    return true;
}
Json FieldCodec<GradientColorKey>::Write(const GradientColorKey& v, WriteContext& ctx) {
    Json out = Json::object();
    out["color"] = FieldCodec<Color>::Write(v.color, ctx);
    out["time"] = FieldCodec<float>::Write(v.time, ctx);
    return out;
}

bool FieldCodec<GradientAlphaKey>::Read(const Json& j, GradientAlphaKey& v, ReadContext& ctx) {
    if (!j.is_object()) return ctx.WrongKind(kind, j);
    GradientAlphaKey k = v;
    bool ok = ReadMember(j, "alpha", k.alpha, ctx);
    ok = ReadMember(j, "time", k.time, ctx) && ok;
    if (!ok) return false;
    v = k;
    return true;
}
Json FieldCodec<GradientAlphaKey>::Write(const GradientAlphaKey& v, WriteContext& ctx) {
    Json out = Json::object();
    out["alpha"] = FieldCodec<float>::Write(v.alpha, ctx);
    out["time"] = FieldCodec<float>::Write(v.time, ctx);
    return out;
}

// Like AnimationCurve, stores mode and both key lists even when a member failed, and uses the
// return value to report that failure.
bool FieldCodec<Gradient>::Read(const Json& j, Gradient& v, ReadContext& ctx) {
    if (!j.is_object()) return ctx.WrongKind(kind, j);
    std::vector<GradientColorKey> colors = v.colorKeys();
    std::vector<GradientAlphaKey> alphas = v.alphaKeys();
    GradientMode mode = v.mode;
    bool ok = ReadMember(j, "mode", mode, ctx);
    ok = ReadMember(j, "colorKeys", colors, ctx) && ok;
    ok = ReadMember(j, "alphaKeys", alphas, ctx) && ok;
    // Exceeding the limit in either list raises a warning only: ok is unaffected and the full
    // lists still go to SetKeys.
    if (colors.size() > static_cast<size_t>(Gradient::kMaxKeys) || alphas.size() > static_cast<size_t>(Gradient::kMaxKeys)) {
        ctx.Warning("a gradient holds at most " + std::to_string(Gradient::kMaxKeys) + " keys of each kind");
    }
    v.SetKeys(std::move(colors), std::move(alphas));
    v.mode = mode;
    return ok;
}
Json FieldCodec<Gradient>::Write(const Gradient& v, WriteContext& ctx) {
    Json out = Json::object();
    out["mode"] = FieldCodec<GradientMode>::Write(v.mode, ctx);
    out["colorKeys"] = FieldCodec<std::vector<GradientColorKey>>::Write(v.colorKeys(), ctx);
    out["alphaKeys"] = FieldCodec<std::vector<GradientAlphaKey>>::Write(v.alphaKeys(), ctx);
    return out;
}

// Pairs each WrapMode and GradientMode value with a text name for DeclareEnum. The strings are
// separate from the C++ identifiers, so renaming an enumerator does not change its text; a new
// enumerator needs its own entry here.
void DeclareMathEnums() {
    DeclareEnum<WrapMode>({{"Default", WrapMode::Default},
                           {"Once", WrapMode::Once},
                           {"Loop", WrapMode::Loop},
                           {"PingPong", WrapMode::PingPong},
                           {"ClampForever", WrapMode::ClampForever}});
    DeclareEnum<GradientMode>({{"Blend", GradientMode::Blend}, {"Fixed", GradientMode::Fixed}});
}

}  // namespace OvraEngine
