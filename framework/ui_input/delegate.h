// A callback field of an interface widget: a C++ callable or a script function. A script
// function is called protected (its error is logged, never raised into the widget) and counts as
// empty once its state has closed, so a widget treats it exactly like an unset field from then on.
//
//   ovra::Delegate<void(int)> on_select = [](int i) { ... };      // C++
//   on_select = ovra::Delegate<void(int)>::Script(lua_function);  // from the bindings
//   if (on_select) on_select(3);
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "lua/binding/state.h"

namespace ovra {

template <class Signature>
class Delegate;

template <class... A>
class Delegate<void(A...)> {
public:
    Delegate() = default;
    Delegate(std::nullptr_t) {}
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Delegate> &&
                                                std::is_invocable_v<F&, A...>>>
    Delegate(F f) : fn_(std::move(f)) {}

    // Nil gives an empty delegate.
    static Delegate Script(lua::LuaFunction f) {
        Delegate d;
        if (!f.valid()) return d;
        d.script_ = std::make_shared<lua::LuaFunction>(std::move(f));
        d.fn_ = [ref = d.script_](A... args) { ref->Invoke(args...); };
        return d;
    }

    explicit operator bool() const {
        if (script_ && !script_->valid()) {  // its state has gone: let the reference go
            script_.reset();
            fn_ = nullptr;
        }
        return static_cast<bool>(fn_);
    }
    void operator()(A... args) const {
        if (*this) fn_(args...);
    }
    bool isScript() const { return script_ != nullptr; }

private:
    mutable std::function<void(A...)> fn_;
    mutable std::shared_ptr<lua::LuaFunction> script_;
};

}  // namespace ovra
