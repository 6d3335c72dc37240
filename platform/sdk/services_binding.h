// Set-up of the platform services for the script host.
#pragma once

#include <lua.hpp>

namespace ovra {

// Registers the component types "ovra.SDK" and "ovra.VoiceMgr" with the engine's type registry.
void RegisterServiceTypes();
// Adds the binder "ovra.platform.services" (the SDK and voice classes); once per process.
void AddServicesScriptBinder();

// All of the above plus the HTTP reader behind NativeAppUtils.ReadFile's "://" locations; what a
// runner calls once at start-up.
void InstallPlatformServices();

void RegisterSDKClasses(lua_State* L);
void RegisterVoiceClasses(lua_State* L);

}  // namespace ovra
