// Script classes of the load handles: "AssetBundles.LoadOperationBase", "AssetBundles.ABLoadOptBase",
// "AssetBundles.ABLoadSubAssetOpt" and "AssetBundles.ABLoadSimulationOpt". Every member can be
// called (IsDone, isDone, progress, allowSceneActivation, asset, MoveNext, Reset, Current); the
// last three classes are constructed with Class.New(...) or Class(...):
//   AssetBundles.ABLoadOptBase()                         a handle without an operation (done)
//   AssetBundles.ABLoadSubAssetOpt(sub_asset_name, type) type: a type name or a class table
//   AssetBundles.ABLoadSimulationOpt(asset, is_active)
// A handle (and an asset) given to a script stays alive while the script holds it.
#pragma once

#include <memory>

#include <lua.hpp>

#include "engine/core/object.h"

namespace ovra::AssetBundles {

void RegisterLoadOperationClasses(lua_State* L);

// Pushes `obj` so that the script's userdata shares its ownership (nil for null).
void PushOwnedObject(lua_State* L, const std::shared_ptr<OvraEngine::Object>& obj);

}  // namespace ovra::AssetBundles
