// Script classes of the interface input folder: UIEventTrigger, UIPassEvent, UIJoystick,
// GameEventInput, GameEventMgr.RegisterUIEvent / UnRegisterUIEvent with the ET_UI* codes, and the
// gamepad helpers GamePadManualWrap, StickControlManualWrap and InputControlManaualWrap.
//
// The program adds the binder once, before the script host makes its state:
//   ovra::AddUIInputBinder();   // binder "ovra.framework.ui_input", order 110 (after the
//                               // framework's own classes, which it extends)
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <lua.hpp>

#include "lua/binding/state.h"

namespace ovra {

void RegisterUIInputClasses(lua_State* L);
void AddUIInputBinder();

// A script function kept in a C++ callback field: called protected (an error is logged, never
// raised into the caller) and let go once its state has closed. Nil gives an empty callback.
template <class... A>
std::function<void(A...)> LuaCallback(lua::LuaFunction fn) {
    if (!fn.valid()) return nullptr;
    auto ref = std::make_shared<lua::LuaFunction>(std::move(fn));
    return [ref](A... args) {
        if (!ref->valid()) {
            ref->Reset();
            return;
        }
        ref->Invoke(args...);
    };
}

}  // namespace ovra
