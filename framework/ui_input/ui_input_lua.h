// Script classes of the interface input folder: UIEventTrigger, UIPassEvent, UIJoystick,
// GameEventInput, GameEventMgr.RegisterUIEvent / UnRegisterUIEvent with the ET_UI* codes, and the
// gamepad helpers GamePadManualWrap, StickControlManualWrap and InputControlManaualWrap.
//
// The program adds the binder once, before the script host makes its state:
//   ovra::AddUIInputBinder();   // binder "ovra.framework.ui_input", order 110 (after the
//                               // framework's own classes, which it extends)
//
// Widget callback fields hold script functions as ovra::Delegate (framework/ui_input/delegate.h).
#pragma once

#include <lua.hpp>

namespace ovra {

void RegisterUIInputClasses(lua_State* L);
void AddUIInputBinder();

}  // namespace ovra
