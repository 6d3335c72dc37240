// Field codecs of the math types.
//
// Vectors, quaternions and colours are written as arrays ([x, y, z], [x, y, z, w],
// [r, g, b, a]); reading also takes objects with the member names ({"x": 1, "y": 2}) and, for
// colours, "#RRGGBB" / "#RRGGBBAA" text (alpha 1 when left out, also in the 3-element array).
// Rect {x, y, width, height}; Bounds {center, size} (or {center, extents}); BoundsInt
// {position, size}; AnimationCurve {keys: [{time, value, inTangent, outTangent}],
// preWrapMode, postWrapMode}; Gradient {mode, colorKeys: [{color, time}],
// alphaKeys: [{alpha, time}]}.
#pragma once

#include "engine/math/math.h"
#include "engine/serialize/fields.h"

namespace OvraEngine {

namespace authored_detail {

// Reads `n` numbers from an array of exactly n (or, with `min_count`, at least that many) or
// from an object whose members are `names`; absent object members keep their value.
bool ReadFloats(const Json& j, float* out, int n, const char* const* names, ReadContext& ctx, const char* kind,
                int min_count = -1);
bool ReadInts(const Json& j, int* out, int n, const char* const* names, ReadContext& ctx, const char* kind);
Json WriteFloats(const float* v, int n, const WriteContext& ctx);

// Reads the member `name` of object `j` when present, with its codec; missing is fine.
template <class T>
bool ReadMember(const Json& j, const char* name, T& out, ReadContext& ctx) {
    auto it = j.find(name);
    if (it == j.end()) return true;
    ctx.PushField(name);
    bool ok = FieldCodec<T>::Read(*it, out, ctx);
    ctx.Pop();
    return ok;
}

bool ReadColorText(const std::string& s, Color& out);
std::string WriteColorText(const Color& c);

}  // namespace authored_detail

#define OVRA_FLOAT_VECTOR_CODEC(Type, N, ...)                                                      \
    template <>                                                                                    \
    struct FieldCodec<Type> {                                                                      \
        static constexpr const char* kind = "an array of " #N " numbers";                         \
        static bool Read(const Json& j, Type& v, ReadContext& ctx) {                               \
            static const char* const names[] = {__VA_ARGS__};                                      \
            float f[N];                                                                            \
            for (int i = 0; i < N; ++i) f[i] = v[i];                                               \
            if (!authored_detail::ReadFloats(j, f, N, names, ctx, kind)) return false;             \
            for (int i = 0; i < N; ++i) v[i] = f[i];                                               \
            return true;                                                                           \
        }                                                                                          \
        static Json Write(const Type& v, WriteContext& ctx) {                                      \
            float f[N];                                                                            \
            for (int i = 0; i < N; ++i) f[i] = v[i];                                               \
            return authored_detail::WriteFloats(f, N, ctx);                                        \
        }                                                                                          \
    };

OVRA_FLOAT_VECTOR_CODEC(Vector2, 2, "x", "y")
OVRA_FLOAT_VECTOR_CODEC(Vector3, 3, "x", "y", "z")
OVRA_FLOAT_VECTOR_CODEC(Vector4, 4, "x", "y", "z", "w")
#undef OVRA_FLOAT_VECTOR_CODEC

template <>
struct FieldCodec<Quaternion> {
    static constexpr const char* kind = "an array of 4 numbers";
    static bool Read(const Json& j, Quaternion& v, ReadContext& ctx);
    static Json Write(const Quaternion& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Vector2Int> {
    static constexpr const char* kind = "an array of 2 integers";
    static bool Read(const Json& j, Vector2Int& v, ReadContext& ctx);
    static Json Write(const Vector2Int& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Vector3Int> {
    static constexpr const char* kind = "an array of 3 integers";
    static bool Read(const Json& j, Vector3Int& v, ReadContext& ctx);
    static Json Write(const Vector3Int& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Color> {
    static constexpr const char* kind = "a colour";
    static bool Read(const Json& j, Color& v, ReadContext& ctx);
    static Json Write(const Color& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Color32> {
    static constexpr const char* kind = "a 32-bit colour";
    static bool Read(const Json& j, Color32& v, ReadContext& ctx);
    static Json Write(const Color32& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Rect> {
    static constexpr const char* kind = "a rect";
    static bool Read(const Json& j, Rect& v, ReadContext& ctx);
    static Json Write(const Rect& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Bounds> {
    static constexpr const char* kind = "a bounds object";
    static bool Read(const Json& j, Bounds& v, ReadContext& ctx);
    static Json Write(const Bounds& v, WriteContext& ctx);
};

template <>
struct FieldCodec<BoundsInt> {
    static constexpr const char* kind = "an integer bounds object";
    static bool Read(const Json& j, BoundsInt& v, ReadContext& ctx);
    static Json Write(const BoundsInt& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Keyframe> {
    static constexpr const char* kind = "a keyframe";
    static bool Read(const Json& j, Keyframe& v, ReadContext& ctx);
    static Json Write(const Keyframe& v, WriteContext& ctx);
};

template <>
struct FieldCodec<AnimationCurve> {
    static constexpr const char* kind = "an animation curve";
    static bool Read(const Json& j, AnimationCurve& v, ReadContext& ctx);
    static Json Write(const AnimationCurve& v, WriteContext& ctx);
};

template <>
struct FieldCodec<GradientColorKey> {
    static constexpr const char* kind = "a gradient colour key";
    static bool Read(const Json& j, GradientColorKey& v, ReadContext& ctx);
    static Json Write(const GradientColorKey& v, WriteContext& ctx);
};

template <>
struct FieldCodec<GradientAlphaKey> {
    static constexpr const char* kind = "a gradient alpha key";
    static bool Read(const Json& j, GradientAlphaKey& v, ReadContext& ctx);
    static Json Write(const GradientAlphaKey& v, WriteContext& ctx);
};

template <>
struct FieldCodec<Gradient> {
    static constexpr const char* kind = "a gradient";
    static bool Read(const Json& j, Gradient& v, ReadContext& ctx);
    static Json Write(const Gradient& v, WriteContext& ctx);
};

// Names of the math enums (WrapMode, GradientMode); part of InitializeAuthoredData.
void DeclareMathEnums();

}  // namespace OvraEngine
