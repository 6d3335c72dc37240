// The call convention of hand-written script functions.
//
// Every hand-written function has the same shape: it reads its arguments by position, does its
// work, reports success and then pushes its results. The script sees only the results. Anything
// thrown inside (a conversion, a null or destroyed object, an engine exception) becomes a script
// error with the exception's message; nothing is pushed then.
//
//   int GetChild(lua_State* L) {
//       return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) {
//           auto* go = call.Self<OvraEngine::GameObject>();   // exactly a scene object
//           int index = call.Arg<int>(2);
//           OvraEngine::Transform* child = go->transform()->GetChild(index);  // may throw
//           call.Success();                                    // the success value, first
//           call.Push(child->gameObject());
//       });
//   }
//
// Several forms: switch on call.ArgCount() (self included) and call call.NoMatch() when none
// fits ("No matched override function to call").
#pragma once

#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

#include "lua/binding/class.h"

namespace ovra::lua {

class Call {
public:
    explicit Call(lua_State* L) : L_(L), base_(lua_gettop(L)) {}

    lua_State* L() const { return L_; }
    // Arguments given, self included.
    int ArgCount() const { return base_; }

    // Argument 1 as exactly a T (or a subclass): a cast error otherwise, a null-object error for
    // nil or a destroyed object.
    template <class T>
    T* Self() const {
        return detail::SelfAs<T>(L_, 1);
    }
    template <class T>
    std::decay_t<T> Arg(int index) const {
        if (index > base_) throw Error("argument " + std::to_string(index) + " is missing");
        return Get<T>(L_, index);
    }
    // Lua type of an argument (LUA_TNONE beyond the given ones).
    int TypeOf(int index) const { return index > base_ ? LUA_TNONE : lua_type(L_, index); }
    // The argument is a bound object that is a T.
    template <class T>
    bool IsObject(int index) const {
        if (index > base_ || !detail::IsLiveObject(L_, index)) return false;
        try {
            return Get<T*>(L_, index) != nullptr;
        } catch (const Error&) {
            return false;
        }
    }

    // Reports success; must come before the results.
    void Success() {
        if (!success_) {
            lua_pushboolean(L_, 1);
            success_ = true;
        }
    }
    template <class V>
    void Push(const V& value) {
        if (!success_) throw Error("results pushed before success was reported");
        ovra::lua::Push(L_, value);
    }
    [[noreturn]] void NoMatch() const { throw Error(kNoMatchedOverride); }

    bool succeeded() const { return success_; }
    int base() const { return base_; }

private:
    lua_State* L_;
    int base_;
    bool success_ = false;
};

namespace detail {
// Runs `body` with every C++ object it made gone before returning; answers the result count or
// -1 with the error message pushed.
template <class F>
int RunManual(lua_State* L, F& body) {
    std::string message;
    int base = lua_gettop(L);
    try {
        Call call(L);
        body(call);
        if (!call.succeeded()) throw Error("function did not report success");
        lua_remove(L, base + 1);  // the success value: the script gets the results only
        return lua_gettop(L) - base;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown C++ exception";
    }
    lua_settop(L, base);
    lua_pushlstring(L, message.data(), message.size());
    return -1;
}
}  // namespace detail

template <class F>
int ManualCall(lua_State* L, F&& body) {
    int n = detail::RunManual(L, body);
    if (n < 0) return lua_error(L);  // no C++ object with a destructor is alive in this frame
    return n;
}

}  // namespace ovra::lua
