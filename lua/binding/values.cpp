/*
 * Moves values between C++ and the Lua stack: engine objects as userdata, math types as tables,
 * and loosely typed values through Value. An object push goes through PushBox, which picks a class
 * with ClassFor and reuses the userdata held in a per-state cache table, so repeated pushes of a
 * live object yield the same Lua value. Reads run the other way, through AsBox and ToObject for
 * objects and Field for table members, and report a mismatch by throwing Error. The class lookup,
 * the cache and the math metatables live in the StateCore of the Lua state, which has to be set up
 * before the push functions run.
 */
#include <cstring>
#include <new>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "lua/binding/core.h"
#include "lua/binding/object_box.h"

namespace ovra::lua {
namespace detail {

// Gives the name shown in conversion errors. A bound object is named after its class; a userdata
// that AsBox rejects falls through to Lua's own type name.
std::string TypeNameAt(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TUSERDATA) {
        if (auto* box = AsBox(L, index)) return box->cls ? box->cls->name : "object";
    }
    return luaL_typename(L, index);
}

void ThrowConvert(lua_State* L, int index, const char* expected) {
    throw Error("bad argument #" + std::to_string(index) + " (" + expected + " expected, got " +
                TypeNameAt(L, index) + ")");
}

void PushMathMeta(lua_State* L, MathKind kind) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, CoreOf(L).mathMeta[static_cast<int>(kind)]);
}

float Field(lua_State* L, int index, const char* key, const char* expected, bool required) {
    // Pushing the key below would shift a negative index: -1 would then mean the key instead of
    // the table.
    index = lua_absindex(L, index);
    if (lua_type(L, index) != LUA_TTABLE) ThrowConvert(L, index, expected);
    lua_pushstring(L, key);
    // The raw read bypasses __index, so a metatable cannot supply a missing component or run
    // script code here.
    lua_rawget(L, index);
    int isnum = 0;
    lua_Number v = lua_tonumberx(L, -1, &isnum);
    // The value is popped before either exit, so the stack is balanced even when ThrowConvert
    // leaves by exception. The number in v is already a copy.
    lua_pop(L, 1);
    if (!isnum) {
        // An optional field reads as 0 both when it is absent and when it holds something that is
        // not numeric.
        if (required) ThrowConvert(L, index, expected);
        return 0.0f;
    }
    return static_cast<float>(v);
}

void SetField(lua_State* L, const char* key, float v) {
    lua_pushnumber(L, static_cast<lua_Number>(v));
    // The number is on top and the table just below it, hence -2. The call pops the number,
    // leaving the table ready for the next field.
    lua_setfield(L, -2, key);
}

ObjectBox* AsBox(lua_State* L, int index) {
    // The size is compared before the magic is read, so a smaller userdata from another library is
    // never read past its end.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(ObjectBox)) return nullptr;
    auto* box = static_cast<ObjectBox*>(lua_touserdata(L, index));
    return box->magic == ObjectBox::kMagic ? box : nullptr;
}

std::string ClassNameOf(lua_State* L, const std::type_info& type) {
    if (StateCore* core = TryCoreOf(L)) {
        auto it = core->byType.find(std::type_index(type));
        if (it != core->byType.end()) return it->second->name;
    }
    // An unregistered type, or a state without a core, still gets a name for messages, though
    // type.name() is implementation-defined and may be mangled.
    return type.name();
}

// Finds the closest registered class, most specific source first: the C++ run-time type, the
// engine's type chain upwards, the static type of the push, then the root class. If an object's
// own type is unregistered but its parent is registered, the chain walk returns the parent's
// class. The object must be alive, because typeid and GetType both read it.
ClassInfo* ClassFor(StateCore& core, OvraEngine::Object* obj, const std::type_info& staticType) {
    auto it = core.byType.find(std::type_index(typeid(*obj)));
    if (it != core.byType.end()) return it->second;
    for (const OvraEngine::TypeInfo* t = obj->GetType(); t; t = t->parent()) {
        it = core.byType.find(t->cppType());
        if (it != core.byType.end()) return it->second;
    }
    it = core.byType.find(std::type_index(staticType));
    if (it != core.byType.end()) return it->second;
    return core.rootClass;
}

namespace {
// Pushes the object's one userdata (made on first push); null (nil pushed) for a dead object.
ObjectBox* PushBox(lua_State* L, OvraEngine::Object* obj, const std::type_info& staticType) {
    // Checked before ClassFor, which dereferences the object.
    if (!OvraEngine::Object::IsAlive(obj)) {
        lua_pushnil(L);
        return nullptr;
    }
    StateCore& core = CoreOf(L);
    ClassInfo* cls = ClassFor(core, obj, staticType);
    lua_rawgeti(L, LUA_REGISTRYINDEX, core.cacheRef);
    // The cache is keyed by the control pointer, not by the object's address or static type, so
    // pushes through different base types meet at one entry.
    if (lua_rawgetp(L, -1, obj->control()) == LUA_TUSERDATA) {
        auto* box = static_cast<ObjectBox*>(lua_touserdata(L, -1));
        // A push through a more derived static type refines the class of the one userdata.
        if (box->cls != cls && cls->cppType && box->cls->cppType && cls->IsA(*box->cls->cppType)) {
            box->cls = cls;
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
            lua_setmetatable(L, -2);
        }
        // Drops the cache table from under the userdata, so the caller sees exactly one new stack
        // slot.
        lua_remove(L, -2);
        return box;
    }
    lua_pop(L, 1);
    void* mem = lua_newuserdata(L, sizeof(ObjectBox));
    // Lua hands out raw memory, so the box is constructed in place. It starts with a weak
    // reference and no owner, so by itself it does not keep the object alive.
    auto* box = new (mem) ObjectBox{ObjectBox::kMagic, cls, OvraEngine::WeakRef<OvraEngine::Object>(obj), {}};
    // The metatable is attached after construction, so no metamethod can meet an unconstructed
    // box.
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // The stack is now cache, userdata, copy. The copy is stored in the cache at -3 and popped,
    // leaving the original for the caller.
    lua_rawsetp(L, -3, obj->control());
    lua_remove(L, -2);
    return box;
}
}  // namespace

void PushObject(lua_State* L, OvraEngine::Object* obj, const std::type_info& staticType) {
    PushBox(L, obj, staticType);
}

void PushSharedObject(lua_State* L, std::shared_ptr<OvraEngine::Object> owner, const std::type_info& staticType) {
    ObjectBox* box = PushBox(L, owner.get(), staticType);
    // The first owner stays: a later shared push of the same object does not replace it. When the
    // object is dead there is no box and the ownership is dropped on return.
    if (box && !box->owner) box->owner = std::move(owner);
}

std::shared_ptr<OvraEngine::Object> OwnerAt(lua_State* L, int index) {
    ObjectBox* box = AsBox(L, index);
    return box ? box->owner : nullptr;
}

OvraEngine::Object* ToObject(lua_State* L, int index, const std::type_info& want,
                             OvraEngine::Object* (*cast)(OvraEngine::Object*), bool allowNil) {
    int t = lua_type(L, index);
    if (t == LUA_TNIL || t == LUA_TNONE) {
        if (allowNil) return nullptr;
        throw Error("null object: " + ClassNameOf(L, want) + " expected at argument #" + std::to_string(index));
    }
    ObjectBox* box = AsBox(L, index);
    if (!box) ThrowConvert(L, index, ClassNameOf(L, want).c_str());
    OvraEngine::Object* obj = box->ref.Get();
    if (!obj) throw Error("null object: the " + box->cls->name + " at argument #" + std::to_string(index) +
                          " has been destroyed");
    // When the bound class already derives from the wanted type, the cast is skipped. Otherwise
    // the cast decides from the real object, which matters when ClassFor settled for a base class:
    // the box then says base, yet a request for the derived type still succeeds.
    if (!cast || box->cls->IsA(want)) return obj;
    OvraEngine::Object* c = cast(obj);
    if (!c) throw Error("cannot cast " + box->cls->name + " to " + ClassNameOf(L, want));
    return c;
}

bool IsLiveObject(lua_State* L, int index) {
    ObjectBox* box = AsBox(L, index);
    return box && box->ref.Get() != nullptr;
}

}  // namespace detail

namespace {
// Keys run column by column, so index 4 is "m01". MatrixSlot must list its members in the same
// order, since Push and Get pair the two by index.
const char* const kMatrixKeys[16] = {"m00", "m10", "m20", "m30", "m01", "m11", "m21", "m31",
                                     "m02", "m12", "m22", "m32", "m03", "m13", "m23", "m33"};
float* MatrixSlot(OvraEngine::Matrix4x4& m, int i) {
    float* slots[16] = {&m.m00, &m.m10, &m.m20, &m.m30, &m.m01, &m.m11, &m.m21, &m.m31,
                        &m.m02, &m.m12, &m.m22, &m.m32, &m.m03, &m.m13, &m.m23, &m.m33};
    // There is no range check; i must be 0 to 15.
    return slots[i];
}
}  // namespace

void Traits<OvraEngine::Matrix4x4>::Push(lua_State* L, const OvraEngine::Matrix4x4& m) {
    // MatrixSlot needs a mutable matrix, so the const argument is copied first.
    OvraEngine::Matrix4x4 copy = m;
    lua_createtable(L, 0, 16);
    // Fields are filled while the table has no metatable, so lua_setfield cannot trigger a
    // __newindex handler.
    for (int i = 0; i < 16; ++i) detail::SetField(L, kMatrixKeys[i], *MatrixSlot(copy, i));
    detail::PushMathMeta(L, MathKind::Matrix4x4);
    lua_setmetatable(L, -2);
}

OvraEngine::Matrix4x4 Traits<OvraEngine::Matrix4x4>::Get(lua_State* L, int i) {
    OvraEngine::Matrix4x4 m;
    // All sixteen fields are required; one missing or non-numeric field throws.
    for (int k = 0; k < 16; ++k) *MatrixSlot(m, k) = detail::Field(L, i, kMatrixKeys[k], "Matrix4x4");
    return m;
}

void Traits<Value>::Push(lua_State* L, const Value& v) { v.Push(L); }
Value Traits<Value>::Get(lua_State* L, int i) { return Value::FromLua(L, i); }

void Traits<LuaTable>::Push(lua_State* L, const LuaTable& t) { t.Push(L); }
LuaTable Traits<LuaTable>::Get(lua_State* L, int i) {
    // nil or a missing argument gives an empty wrapper instead of an error; any other non-table
    // throws.
    if (lua_isnoneornil(L, i)) return LuaTable();
    if (lua_type(L, i) != LUA_TTABLE) detail::ThrowConvert(L, i, "table");
    return LuaTable(L, i);
}

void Traits<LuaFunction>::Push(lua_State* L, const LuaFunction& f) { f.Push(L); }
LuaFunction Traits<LuaFunction>::Get(lua_State* L, int i) {
    if (lua_isnoneornil(L, i)) return LuaFunction();
    if (lua_type(L, i) != LUA_TFUNCTION) detail::ThrowConvert(L, i, "function");
    return LuaFunction(L, i);
}

// ---- Value --------------------------------------------------------------------------------
lua_Integer Value::AsInt() const {
    if (auto* i = As<lua_Integer>()) return *i;
    // Fractions are cut towards zero: 2.9 gives 2 and -2.9 gives -2. Strings are not parsed, so
    // "5" gives 0.
    if (auto* f = As<float>()) return static_cast<lua_Integer>(*f);
    if (auto* d = As<double>()) return static_cast<lua_Integer>(*d);
    return 0;
}
double Value::AsNumber() const {
    if (auto* i = As<lua_Integer>()) return static_cast<double>(*i);
    if (auto* f = As<float>()) return *f;
    if (auto* d = As<double>()) return *d;
    return 0.0;
}
bool Value::AsBool() const {
    if (IsNil()) return false;
    if (auto* b = As<bool>()) return *b;
    // Follows Lua truthiness: the number 0 and an empty string both count as true.
    return true;
}
std::string Value::AsString() const {
    if (auto* s = As<std::string>()) return *s;
    if (auto* i = As<lua_Integer>()) return std::to_string(*i);
    if (As<float>() || As<double>()) return OvraEngine::FormatFloat(AsNumber());
    // Booleans, tables, objects and the other kinds give an empty string, not a description.
    return "";
}
OvraEngine::Object* Value::AsObject() const {
    if (auto* o = As<OvraEngine::WeakRef<OvraEngine::Object>>()) return o->Get();
    return nullptr;
}

void Value::Push(lua_State* L) const {
    std::visit(
        [L](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                lua_pushnil(L);
            } else if constexpr (std::is_same_v<V, std::shared_ptr<Array>>) {
                // A null array becomes an empty table, not nil, so scripts can still index it.
                if (!v) {
                    lua_createtable(L, 0, 0);
                    return;
                }
                lua_createtable(L, static_cast<int>(v->size()), 0);
                for (size_t k = 0; k < v->size(); ++k) {
                    (*v)[k].Push(L);
                    // C++ element 0 lands at Lua index 1. The call pops the element, which brings
                    // the table back to the top for the next round.
                    lua_rawseti(L, -2, static_cast<lua_Integer>(k + 1));
                }
            } else if constexpr (std::is_same_v<V, OvraEngine::WeakRef<OvraEngine::Object>>) {
                // The reference carries no narrower static type, so the class comes from the
                // object's run-time type in ClassFor.
                detail::PushObject(L, v.Get(), typeid(OvraEngine::Object));
            } else {
                ovra::lua::Push(L, v);
            }
        },
        v_);
}

Value Value::FromLua(lua_State* L, int index) {
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: return Value(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            // Keeps Lua's number subtypes apart: 3 becomes an integer Value, 3.0 a double.
            if (lua_isinteger(L, index)) return Value(static_cast<long long>(lua_tointeger(L, index)));
            return Value(static_cast<double>(lua_tonumber(L, index)));
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, index, &n);
            return Value(std::string(s, n));
        }
        case LUA_TUSERDATA:
            // Only the weak reference is taken, not box->owner, so holding the Value does not keep
            // a script-owned object alive.
            if (auto* box = detail::AsBox(L, index)) return Value(box->ref);
            return Value();
        case LUA_TFUNCTION: return Value(LuaFunction(L, index));
        case LUA_TTABLE: {
            if (lua_getmetatable(L, index)) {
                StateCore& core = detail::CoreOf(L);
                int kind = -1;
                for (int k = 0; k < static_cast<int>(MathKind::Count); ++k) {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, core.mathMeta[k]);
                    // A math table is recognised by the identity of its metatable, not by its
                    // fields; a plain table with x and y stays a table.
                    bool same = lua_rawequal(L, -1, -2) != 0;
                    lua_pop(L, 1);
                    if (same) {
                        kind = k;
                        break;
                    }
                }
                lua_pop(L, 1);
                try {
                    // With no match kind is still -1, which reaches default and ends as a
                    // LuaTable. A Vector3 whose x was set to nil throws and ends there too, while
                    // one whose z was set to nil converts with z = 0, because that field is
                    // optional.
                    switch (static_cast<MathKind>(kind)) {
                        case MathKind::Vector2: return Value(Get<OvraEngine::Vector2>(L, index));
                        case MathKind::Vector3: return Value(Get<OvraEngine::Vector3>(L, index));
                        case MathKind::Vector4: return Value(Get<OvraEngine::Vector4>(L, index));
                        case MathKind::Quaternion: return Value(Get<OvraEngine::Quaternion>(L, index));
                        case MathKind::Color: return Value(Get<OvraEngine::Color>(L, index));
                        case MathKind::Matrix4x4: return Value(Get<OvraEngine::Matrix4x4>(L, index));
                        default: break;
                    }
                } catch (const Error&) {
                    // A math table whose fields were overwritten is handed on as a plain table.
                }
            }
            // Sequences also end here: {1, 2} comes back as a LuaTable, not as an Array, even if
            // an Array was pushed.
            return Value(LuaTable(L, index));
        }
        default: return Value();
    }
}

}  // namespace ovra::lua
