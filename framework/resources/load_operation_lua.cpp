#include "framework/resources/load_operation_lua.h"

#include <new>
#include <string>
#include <type_traits>

#include "engine/core/type_registry.h"
#include "framework/resources/load_operation.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra::AssetBundles {

namespace {

using lua::Call;
using lua::ManualCall;
using OvraEngine::Object;

int ReleaseOwner(lua_State* L) {
    auto* box = static_cast<std::shared_ptr<Object>*>(lua_touserdata(L, 1));
    if (box) {
        box->~shared_ptr();
        new (box) std::shared_ptr<Object>();  // a second __gc finds it empty
    }
    return 0;
}

const char kOwnerMeta = 0;

// The owner box rides as the object userdata's user value: it is collected with the userdata
// (and not before), so the object lives exactly as long as a script can reach it.
void TieToUserdata(lua_State* L, int index, std::shared_ptr<Object> obj) {
    index = lua_absindex(L, index);
    if (lua_getuservalue(L, index) == LUA_TUSERDATA) {
        lua_pop(L, 1);
        return;  // already owned
    }
    lua_pop(L, 1);
    void* mem = lua_newuserdata(L, sizeof(std::shared_ptr<Object>));
    new (mem) std::shared_ptr<Object>(std::move(obj));
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kOwnerMeta) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 1);
        lua_pushcfunction(L, &ReleaseOwner);
        lua_setfield(L, -2, "__gc");
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kOwnerMeta);
    }
    lua_setmetatable(L, -2);
    lua_setuservalue(L, index);
}

// The binding layer's own shared form, once it has one; the owner box until then.
template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};
template <class T>
constexpr bool kSharedTraits = IsComplete<lua::Traits<std::shared_ptr<T>>>::value;

template <class T>
void PushOwned(Call& call, const std::shared_ptr<T>& obj) {
    if constexpr (kSharedTraits<T>) {
        call.Push(obj);
    } else {
        call.Push(static_cast<Object*>(obj.get()));
        if (obj && lua_type(call.L(), -1) == LUA_TUSERDATA)
            TieToUserdata(call.L(), -1, std::static_pointer_cast<Object>(obj));
    }
}

// A type argument: a full or short type name, or a class table the scripts pass as a type.
const OvraEngine::TypeInfo* TypeArg(Call& call, int index) {
    if (call.TypeOf(index) == LUA_TTABLE) {
        if (const lua::ClassInfo* cls = lua::ClassOfTable(call.L(), index)) {
            if (cls->cppType)
                if (const OvraEngine::TypeInfo* t = OvraEngine::TypeRegistry::Find(*cls->cppType)) return t;
            return OvraEngine::TypeRegistry::FindWithEnginePrefix(cls->name);
        }
        throw lua::Error("type expected at argument #" + std::to_string(index));
    }
    if (call.TypeOf(index) == LUA_TNONE || call.TypeOf(index) == LUA_TNIL) return nullptr;
    const std::string name = call.Arg<std::string>(index);
    const OvraEngine::TypeInfo* type = OvraEngine::TypeRegistry::FindWithEnginePrefix(name);
    if (!type) throw lua::Error("no type named " + name);
    return type;
}

// ---- members -------------------------------------------------------------------------------

int GetAsset(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        std::shared_ptr<Object> asset = call.Self<LoadOperationBase>()->asset();
        call.Success();
        PushOwned(call, asset);
    });
}

int GetCurrent(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        Object* current = call.Self<LoadOperationBase>()->Current();
        call.Success();
        call.Push(current);
    });
}

// ---- constructors: Class.New(args) takes them from 1, Class(args) from 2 ---------------------

template <int First>
int NewBase(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        auto handle = std::make_shared<ABLoadOptBase>();
        call.Success();
        PushOwned(call, handle);
    });
}

template <int First>
int NewSubAsset(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        std::string sub;
        if (call.TypeOf(First) != LUA_TNONE && call.TypeOf(First) != LUA_TNIL) sub = call.Arg<std::string>(First);
        const OvraEngine::TypeInfo* type = TypeArg(call, First + 1);
        auto handle = std::make_shared<ABLoadSubAssetOpt>(nullptr, sub, type, ABLoadOptBase::Callback{});
        call.Success();
        PushOwned(call, handle);
    });
}

// Keeps the given asset alive while the handle lives, like a finished load does.
std::shared_ptr<Object> SharedAssetArg(Call& call, int index) {
    if constexpr (kSharedTraits<Object>) return call.Arg<std::shared_ptr<Object>>(index);
    Object* raw = call.Arg<Object*>(index);
    if (!raw) return nullptr;
    lua_State* L = call.L();
    if (lua_getuservalue(L, index) == LUA_TUSERDATA) {
        auto* box = static_cast<std::shared_ptr<Object>*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
        if (box && box->get() == raw) return *box;
    } else {
        lua_pop(L, 1);
    }
    // An object the script does not own (an engine-owned one): alias without ownership.
    return std::shared_ptr<Object>(std::shared_ptr<Object>(), raw);
}

template <int First>
int NewSimulation(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        std::shared_ptr<Object> asset = SharedAssetArg(call, First);
        const bool is_active = call.TypeOf(First + 1) != LUA_TNONE && lua_toboolean(call.L(), First + 1);
        auto handle = std::make_shared<ABLoadSimulationOpt>(std::move(asset), is_active);
        call.Success();
        PushOwned(call, handle);
    });
}

void SetCall(lua_State* L, lua::ClassInfo* cls, lua_CFunction fn) {
    lua::detail::PushClassTable(L, cls);
    if (!lua_getmetatable(L, -1)) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -3);
    }
    lua_pushcfunction(L, fn);
    lua_setfield(L, -2, "__call");
    lua_pop(L, 2);
}

}  // namespace

void PushOwnedObject(lua_State* L, const std::shared_ptr<Object>& obj) {
    if constexpr (kSharedTraits<Object>) {
        lua::Push(L, obj);
    } else {
        lua::Push(L, obj.get());
        if (obj && lua_type(L, -1) == LUA_TUSERDATA) TieToUserdata(L, -1, obj);
    }
}

void RegisterLoadOperationClasses(lua_State* L) {
    lua::Class<LoadOperationBase>(L, "AssetBundles.LoadOperationBase", "OvraEngine.Object")
        .Method("IsDone", [](LoadOperationBase& op) { return op.IsDone(); })
        .Method("MoveNext", [](LoadOperationBase& op) { return op.MoveNext(); })
        .Method("Reset", [](LoadOperationBase& op) { op.Reset(); })
        .Property("isDone", [](LoadOperationBase& op) { return op.isDone(); })
        .Property("progress", [](LoadOperationBase& op) { return op.progress(); })
        .Property(
            "allowSceneActivation", [](LoadOperationBase& op) { return op.allowSceneActivation(); },
            [](LoadOperationBase& op, bool v) { op.set_allowSceneActivation(v); })
        .RawProperty("asset", &GetAsset)
        .RawProperty("Current", &GetCurrent);

    auto base = lua::Class<ABLoadOptBase>(L, "AssetBundles.ABLoadOptBase", "AssetBundles.LoadOperationBase")
                    .StaticRaw("New", &NewBase<1>);
    SetCall(L, base.info(), &NewBase<2>);
    auto sub = lua::Class<ABLoadSubAssetOpt>(L, "AssetBundles.ABLoadSubAssetOpt", "AssetBundles.ABLoadOptBase")
                   .StaticRaw("New", &NewSubAsset<1>);
    SetCall(L, sub.info(), &NewSubAsset<2>);
    auto sim = lua::Class<ABLoadSimulationOpt>(L, "AssetBundles.ABLoadSimulationOpt", "AssetBundles.ABLoadOptBase")
                   .StaticRaw("New", &NewSimulation<1>);
    SetCall(L, sim.info(), &NewSimulation<2>);
}

}  // namespace ovra::AssetBundles
