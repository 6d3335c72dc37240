/*
 * Registers the load handle classes with the script runtime and supplies the raw functions that
 * need control over arguments or ownership. Methods and properties are bound once on the abstract
 * base and reach the concrete handle through virtual calls, so the three derived classes add only
 * constructors. Each constructor reads its arguments from the script stack, builds a handle
 * without an engine operation and pushes it with shared ownership. Bases are registered ahead of
 * the classes that name them as parent.
 */
#include "framework/resources/load_operation_lua.h"

#include <string>

#include "engine/core/type_registry.h"
#include "framework/resources/load_operation.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra::AssetBundles {

namespace {

using lua::Call;
using lua::ManualCall;
using OvraEngine::Object;

template <class T>
void PushOwned(Call& call, const std::shared_ptr<T>& obj) {
    call.Push(obj);  // the script's userdata shares the ownership
}

// A type argument: a full or short type name, or a class table the scripts pass as a type.
const OvraEngine::TypeInfo* TypeArg(Call& call, int index) {
    // A class table is resolved by its C++ type first. When it has none, or the registry does not
    // know it, the class name is looked up instead.
    if (call.TypeOf(index) == LUA_TTABLE) {
        if (const lua::ClassInfo* cls = lua::ClassOfTable(call.L(), index)) {
            if (cls->cppType)
                if (const OvraEngine::TypeInfo* t = OvraEngine::TypeRegistry::Find(*cls->cppType)) return t;
            return OvraEngine::TypeRegistry::FindWithEnginePrefix(cls->name);
        }
        // A table that is no script class is refused here, since it holds no name to look up.
        throw lua::Error("type expected at argument #" + std::to_string(index));
    }
    // A missing or nil type is allowed and gives null, whereas a name that finds nothing throws
    // below.
    if (call.TypeOf(index) == LUA_TNONE || call.TypeOf(index) == LUA_TNIL) return nullptr;
    const std::string name = call.Arg<std::string>(index);
    const OvraEngine::TypeInfo* type = OvraEngine::TypeRegistry::FindWithEnginePrefix(name);
    if (!type) throw lua::Error("no type named " + name);
    return type;
}

// ---- members -------------------------------------------------------------------------------

int GetAsset(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        // The shared pointer is held in a local across the push, so the asset cannot be released
        // between the lookup and the moment the userdata takes its share.
        std::shared_ptr<Object> asset = call.Self<LoadOperationBase>()->asset();
        call.Success();
        PushOwned(call, asset);
    });
}

int GetCurrent(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        // Current() returns a raw pointer, so there is no ownership to share with the script. None
        // of the handle classes registered here overrides it, so they answer null.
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
        // An absent or nil name leaves the string empty instead of raising an argument error.
        if (call.TypeOf(First) != LUA_TNONE && call.TypeOf(First) != LUA_TNIL) sub = call.Arg<std::string>(First);
        const OvraEngine::TypeInfo* type = TypeArg(call, First + 1);
        // With a null operation the handle reads as done with progress 1, and asset() finds no
        // request to search, so it returns null until _asset is set.
        auto handle = std::make_shared<ABLoadSubAssetOpt>(nullptr, sub, type, ABLoadOptBase::Callback{});
        call.Success();
        PushOwned(call, handle);
    });
}

// Keeps the given asset alive while the handle lives, like a finished load does (an object no
// script owns comes as a non-owning alias).
std::shared_ptr<Object> SharedAssetArg(Call& call, int index) { return call.Arg<std::shared_ptr<Object>>(index); }

template <int First>
int NewSimulation(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        std::shared_ptr<Object> asset = SharedAssetArg(call, First);
        // Script truth rules apply: nil, false or a missing argument gives false, while any other
        // value gives true, even the number 0 or an empty string.
        const bool is_active = call.TypeOf(First + 1) != LUA_TNONE && lua_toboolean(call.L(), First + 1);
        auto handle = std::make_shared<ABLoadSimulationOpt>(std::move(asset), is_active);
        call.Success();
        PushOwned(call, handle);
    });
}

}  // namespace

void PushOwnedObject(lua_State* L, const std::shared_ptr<Object>& obj) { lua::Push(L, obj); }

void RegisterLoadOperationClasses(lua_State* L) {
    // The base is abstract, so it gets no constructor. "asset" and "Current" are raw properties
    // because one pushes a shared owner and the other a plain pointer.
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
    lua::detail::AddConstructor(L, base.info(), {-1, &NewBase<1>});  // Class(...)
    auto sub = lua::Class<ABLoadSubAssetOpt>(L, "AssetBundles.ABLoadSubAssetOpt", "AssetBundles.ABLoadOptBase")
                   .StaticRaw("New", &NewSubAsset<1>);
    lua::detail::AddConstructor(L, sub.info(), {-1, &NewSubAsset<1>});  // Class(...)
    auto sim = lua::Class<ABLoadSimulationOpt>(L, "AssetBundles.ABLoadSimulationOpt", "AssetBundles.ABLoadOptBase")
                   .StaticRaw("New", &NewSimulation<1>);
    lua::detail::AddConstructor(L, sim.info(), {-1, &NewSimulation<1>});  // Class(...)
}

}  // namespace ovra::AssetBundles
