// Conversions between C++ values and Lua values, used by every binding.
//
//   ovra::lua::Push(L, value);            // any supported type
//   T v = ovra::lua::Get<T>(L, index);    // throws ovra::lua::Error when it does not convert
//
// Supported: bool, integers and enums (numbers), float, double, std::string (binary-safe),
// const char* and std::string_view (push only), the math types (tables with fields x, y, z, w /
// r, g, b, a / m00..m33 carrying the type's metatable), objects (T*, WeakRef<T> and
// std::shared_ptr<T> of OvraEngine::Object types: one userdata per object), std::vector<T> <->
// arrays, std::optional<T> (nil <-> empty), Value (boxed), LuaTable, LuaFunction, and nil
// (std::nullptr_t).
//
// Script-owned objects: pushing a std::shared_ptr<T> makes the object's one userdata share its
// ownership, so an object nobody else owns (a load handle made for a script) lives as long as a
// script can reach it and is released when the userdata is collected or the state closes. An
// object that already has a userdata keeps it (identity holds); a userdata made by a weak push
// gains the ownership. Getting a std::shared_ptr<T> answers one that shares the userdata's
// ownership when it has one; for an object the script does not own (engine-owned, or pushed
// weakly) it answers a non-owning pointer (use_count() == 0) that must not be kept beyond the
// call: keep a WeakRef for that.
//
// Getting never raises a Lua error (it throws), so it is safe inside C++ frames; the binding
// thunks turn the exception into a script error after the frames are gone.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <lua.hpp>

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector.h"

namespace ovra::lua {

class Error;
class Value;
class LuaTable;
class LuaFunction;
struct ClassInfo;

// Math value kinds with their own metatable (registry references set up per state).
enum class MathKind { Vector2, Vector3, Vector4, Quaternion, Color, Matrix4x4, Count };

namespace detail {
[[noreturn]] void ThrowConvert(lua_State* L, int index, const char* expected);
void PushMathMeta(lua_State* L, MathKind kind);
float Field(lua_State* L, int index, const char* key, const char* expected, bool required = true);
void SetField(lua_State* L, const char* key, float v);
void PushObject(lua_State* L, OvraEngine::Object* obj, const std::type_info& staticType);
// PushObject that also hands `owner` (the object itself) to the userdata when it owns nothing yet.
void PushSharedObject(lua_State* L, std::shared_ptr<OvraEngine::Object> owner, const std::type_info& staticType);
// The ownership the bound userdata at `index` holds; empty when it holds none or is no object.
std::shared_ptr<OvraEngine::Object> OwnerAt(lua_State* L, int index);
// The object in a bound userdata; throws for a non-object, a destroyed object or a wrong type.
// nil answers null when allowNil.
OvraEngine::Object* ToObject(lua_State* L, int index, const std::type_info& want,
                             OvraEngine::Object* (*cast)(OvraEngine::Object*), bool allowNil);
// True when the value is a bound userdata whose object is alive.
bool IsLiveObject(lua_State* L, int index);
std::string TypeNameAt(lua_State* L, int index);
}  // namespace detail

template <class T, class Enable = void>
struct Traits;

template <class T>
void Push(lua_State* L, const T& v) {
    Traits<std::decay_t<T>>::Push(L, v);
}
inline void Push(lua_State* L, const char* s) {
    if (s)
        lua_pushstring(L, s);
    else
        lua_pushnil(L);
}
template <class T>
std::decay_t<T> Get(lua_State* L, int index) {
    return Traits<std::decay_t<T>>::Get(L, index);
}

template <>
struct Traits<bool> {
    static void Push(lua_State* L, bool b) { lua_pushboolean(L, b); }
    static bool Get(lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t == LUA_TBOOLEAN || t == LUA_TNIL || t == LUA_TNONE) return lua_toboolean(L, i) != 0;
        detail::ThrowConvert(L, i, "boolean");
    }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
    static T Get(lua_State* L, int i) {
        int isnum = 0;
        lua_Integer v = lua_tointegerx(L, i, &isnum);
        if (isnum) return static_cast<T>(v);
        lua_Number n = lua_tonumberx(L, i, &isnum);
        if (isnum) return static_cast<T>(n);
        detail::ThrowConvert(L, i, "integer");
    }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static void Push(lua_State* L, T v) { lua_pushinteger(L, static_cast<lua_Integer>(v)); }
    static T Get(lua_State* L, int i) {
        return static_cast<T>(Traits<std::underlying_type_t<T>>::Get(L, i));
    }
};

template <class T>
struct Traits<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static void Push(lua_State* L, T v) { lua_pushnumber(L, static_cast<lua_Number>(v)); }
    static T Get(lua_State* L, int i) {
        int isnum = 0;
        lua_Number n = lua_tonumberx(L, i, &isnum);
        if (!isnum) detail::ThrowConvert(L, i, "number");
        return static_cast<T>(n);
    }
};

template <>
struct Traits<std::string> {
    static void Push(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }
    static std::string Get(lua_State* L, int i) {
        int t = lua_type(L, i);
        if (t != LUA_TSTRING && t != LUA_TNUMBER) detail::ThrowConvert(L, i, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string(s, n);
    }
};

// Views into a Lua string: valid while the call that received them runs.
template <>
struct Traits<std::string_view> {
    static void Push(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }
    static std::string_view Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TSTRING) detail::ThrowConvert(L, i, "string");
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        return std::string_view(s, n);
    }
};

template <>
struct Traits<const char*> {
    static void Push(lua_State* L, const char* s) { ovra::lua::Push(L, s); }
    static const char* Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return nullptr;
        if (lua_type(L, i) != LUA_TSTRING) detail::ThrowConvert(L, i, "string");
        return lua_tostring(L, i);
    }
};

template <>
struct Traits<std::nullptr_t> {
    static void Push(lua_State* L, std::nullptr_t) { lua_pushnil(L); }
};

template <>
struct Traits<OvraEngine::Vector2> {
    static void Push(lua_State* L, const OvraEngine::Vector2& v) {
        lua_createtable(L, 0, 2);
        detail::SetField(L, "x", v.x);
        detail::SetField(L, "y", v.y);
        detail::PushMathMeta(L, MathKind::Vector2);
        lua_setmetatable(L, -2);
    }
    static OvraEngine::Vector2 Get(lua_State* L, int i) {
        return {detail::Field(L, i, "x", "Vector2"), detail::Field(L, i, "y", "Vector2")};
    }
};

template <>
struct Traits<OvraEngine::Vector3> {
    static void Push(lua_State* L, const OvraEngine::Vector3& v) {
        lua_createtable(L, 0, 3);
        detail::SetField(L, "x", v.x);
        detail::SetField(L, "y", v.y);
        detail::SetField(L, "z", v.z);
        detail::PushMathMeta(L, MathKind::Vector3);
        lua_setmetatable(L, -2);
    }
    static OvraEngine::Vector3 Get(lua_State* L, int i) {
        // A Vector2 table converts with z = 0, as the engine converts the types.
        return {detail::Field(L, i, "x", "Vector3"), detail::Field(L, i, "y", "Vector3"),
                detail::Field(L, i, "z", "Vector3", false)};
    }
};

template <>
struct Traits<OvraEngine::Vector4> {
    static void Push(lua_State* L, const OvraEngine::Vector4& v) {
        lua_createtable(L, 0, 4);
        detail::SetField(L, "x", v.x);
        detail::SetField(L, "y", v.y);
        detail::SetField(L, "z", v.z);
        detail::SetField(L, "w", v.w);
        detail::PushMathMeta(L, MathKind::Vector4);
        lua_setmetatable(L, -2);
    }
    static OvraEngine::Vector4 Get(lua_State* L, int i) {
        return {detail::Field(L, i, "x", "Vector4"), detail::Field(L, i, "y", "Vector4"),
                detail::Field(L, i, "z", "Vector4", false), detail::Field(L, i, "w", "Vector4", false)};
    }
};

template <>
struct Traits<OvraEngine::Quaternion> {
    static void Push(lua_State* L, const OvraEngine::Quaternion& q) {
        lua_createtable(L, 0, 4);
        detail::SetField(L, "x", q.x);
        detail::SetField(L, "y", q.y);
        detail::SetField(L, "z", q.z);
        detail::SetField(L, "w", q.w);
        detail::PushMathMeta(L, MathKind::Quaternion);
        lua_setmetatable(L, -2);
    }
    static OvraEngine::Quaternion Get(lua_State* L, int i) {
        return {detail::Field(L, i, "x", "Quaternion"), detail::Field(L, i, "y", "Quaternion"),
                detail::Field(L, i, "z", "Quaternion"), detail::Field(L, i, "w", "Quaternion")};
    }
};

template <>
struct Traits<OvraEngine::Color> {
    static void Push(lua_State* L, const OvraEngine::Color& c) {
        lua_createtable(L, 0, 4);
        detail::SetField(L, "r", c.r);
        detail::SetField(L, "g", c.g);
        detail::SetField(L, "b", c.b);
        detail::SetField(L, "a", c.a);
        detail::PushMathMeta(L, MathKind::Color);
        lua_setmetatable(L, -2);
    }
    static OvraEngine::Color Get(lua_State* L, int i) {
        lua_Number a = 1.0;
        i = lua_absindex(L, i);
        if (lua_type(L, i) == LUA_TTABLE) {
            lua_pushliteral(L, "a");
            if (lua_rawget(L, i) == LUA_TNUMBER) a = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        return {detail::Field(L, i, "r", "Color"), detail::Field(L, i, "g", "Color"),
                detail::Field(L, i, "b", "Color"), static_cast<float>(a)};
    }
};

template <>
struct Traits<OvraEngine::Matrix4x4> {
    static void Push(lua_State* L, const OvraEngine::Matrix4x4& m);
    static OvraEngine::Matrix4x4 Get(lua_State* L, int i);
};

// Objects: T* where T derives from OvraEngine::Object.
template <class T>
struct Traits<T*, std::enable_if_t<std::is_base_of_v<OvraEngine::Object, T>>> {
    static void Push(lua_State* L, T* obj) {
        detail::PushObject(L, const_cast<std::remove_const_t<T>*>(obj), typeid(std::remove_const_t<T>));
    }
    static T* Get(lua_State* L, int i) {
        return static_cast<T*>(detail::ToObject(L, i, typeid(std::remove_const_t<T>), &Cast, true));
    }
    static OvraEngine::Object* Cast(OvraEngine::Object* o) {
        return const_cast<std::remove_const_t<T>*>(dynamic_cast<T*>(o));
    }
};

template <class T>
struct Traits<OvraEngine::WeakRef<T>> {
    static void Push(lua_State* L, const OvraEngine::WeakRef<T>& r) { Traits<T*>::Push(L, r.Get()); }
    static OvraEngine::WeakRef<T> Get(lua_State* L, int i) { return OvraEngine::WeakRef<T>(Traits<T*>::Get(L, i)); }
};

// Script-owned objects (see the top of this file).
template <class T>
struct Traits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<OvraEngine::Object, T>>> {
    using Plain = std::remove_const_t<T>;
    static void Push(lua_State* L, const std::shared_ptr<T>& obj) {
        detail::PushSharedObject(L, std::const_pointer_cast<Plain>(obj), typeid(Plain));
    }
    static std::shared_ptr<T> Get(lua_State* L, int i) {
        T* obj = Traits<T*>::Get(L, i);
        if (!obj) return nullptr;
        // Aliasing form: shares the userdata's ownership, or none (use_count() == 0).
        return std::shared_ptr<T>(detail::OwnerAt(L, i), obj);
    }
};

template <class T>
struct Traits<std::optional<T>> {
    static void Push(lua_State* L, const std::optional<T>& v) {
        if (v)
            ovra::lua::Push(L, *v);
        else
            lua_pushnil(L);
    }
    static std::optional<T> Get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return std::nullopt;
        return ovra::lua::Get<T>(L, i);
    }
};

template <class T>
struct Traits<std::vector<T>> {
    static void Push(lua_State* L, const std::vector<T>& v) {
        lua_createtable(L, static_cast<int>(v.size()), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            ovra::lua::Push(L, static_cast<const T&>(v[k]));
            lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
        }
    }
    static std::vector<T> Get(lua_State* L, int i) {
        if (lua_type(L, i) != LUA_TTABLE) detail::ThrowConvert(L, i, "array");
        i = lua_absindex(L, i);
        std::vector<T> out;
        size_t n = lua_rawlen(L, i);
        out.reserve(n);
        for (size_t k = 1; k <= n; ++k) {
            lua_rawgeti(L, i, static_cast<lua_Integer>(k));
            struct Pop {
                lua_State* L;
                ~Pop() { lua_pop(L, 1); }
            } pop{L};
            out.push_back(ovra::lua::Get<T>(L, -1));
        }
        return out;
    }
};

template <>
struct Traits<Value> {
    static void Push(lua_State* L, const Value& v);
    static Value Get(lua_State* L, int i);
};

template <>
struct Traits<LuaTable> {
    static void Push(lua_State* L, const LuaTable& t);
    static LuaTable Get(lua_State* L, int i);
};

template <>
struct Traits<LuaFunction> {
    static void Push(lua_State* L, const LuaFunction& f);
    static LuaFunction Get(lua_State* L, int i);
};

}  // namespace ovra::lua
