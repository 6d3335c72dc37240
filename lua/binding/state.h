// The Lua state object of the binding layer, references into it, and boxed values.
//
//   ovra::lua::LuaState state;                     // a new VM with the standard libraries
//   state.DoString("function Add(a, b) return a + b end");
//   auto r = state.GetFunction("Add").Call(1, 2);  // r.ok, r.values[0].AsInt() == 3
//   state.CheckRef();                              // once per frame: releases dropped references
//
// Every call from C++ into Lua is protected: an error is logged (message and script traceback)
// through the engine log and the call answers failure. The state is breakable (luaS_SetBreakSig);
// a break still pending when the outermost protected call starts or ends is dropped, so it never
// stops an innocent later call. References (LuaTable, LuaFunction) may be
// dropped anywhere; the registry slot is released by the next CheckRef. A reference outliving its
// state is inert: calls through it do nothing and answer failure.
//
// Module lookup (`require`) after construction, in this order: package.preload; the file loader
// (SetFileLoader: bytes in the packed form or plain text, loaded as text only, chunk "@" + name);
// the native-module hook (SetNativeModuleHook); then the native-library searchers, which load
// shared libraries only from the folder given to SetNativeLibraryFolder (none by default).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <lua.hpp>

#include "engine/core/object.h"
#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector.h"

namespace ovra::lua {

// A failure inside bound C++ code; the binding layer turns it into a script error.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Raised by LuaState::DoFile when a script file exists but does not compile.
class LoadError : public Error {
public:
    using Error::Error;
};

inline constexpr const char* kNoMatchedOverride = "No matched override function to call";

class Value;
class LuaState;

// The part of a state's shared core that the per-frame paths read inline.
struct StateCoreHead {
    lua_State* L = nullptr;  // null once the state is closed
    LuaState* owner = nullptr;
    std::vector<int> pending;  // registry references dropped since the last CheckRef
    // Counts the releases of pending references: a reference number seen before a release may
    // name another value after it (the registry hands freed numbers out again).
    uint64_t releases = 0;
    int callDepth = 0;
    const std::atomic<bool>* breakRaised = nullptr;
};
struct StateCore;

// A registry reference to a Lua value. Copying takes a second reference.
class LuaRef {
public:
    LuaRef() = default;
    // References the value at `index` of L (which must belong to a LuaState).
    LuaRef(lua_State* L, int index);
    LuaRef(const LuaRef& other);
    LuaRef(LuaRef&& other) noexcept;
    LuaRef& operator=(const LuaRef& other);
    LuaRef& operator=(LuaRef&& other) noexcept;
    ~LuaRef();

    // True while the reference is set and its state is open.
    bool valid() const { return head_ && head_->L && ref_ != LUA_NOREF; }
    explicit operator bool() const { return valid(); }
    // Pushes the value (nil when invalid). L must be a thread of the same state.
    void Push(lua_State* L) const {
        if (valid())
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
        else
            lua_pushnil(L);
    }
    lua_State* state() const { return valid() ? head_->L : nullptr; }
    int type() const;  // LUA_T* of the value, LUA_TNONE when invalid
    void Reset();
    int ref() const { return ref_; }
    LuaState* owner() const { return valid() ? head_->owner : nullptr; }
    // The same Lua value (raw equality); two invalid references are equal.
    friend bool operator==(const LuaRef& a, const LuaRef& b);

protected:
    void Attach(std::shared_ptr<StateCore> core);
    std::shared_ptr<StateCore> core_;
    StateCoreHead* head_ = nullptr;  // core_, seen through its inline part
    int ref_ = LUA_NOREF;
};

struct CallResult {
    bool ok = false;
    std::vector<Value> values;
};

class LuaFunction : public LuaRef {
public:
    using LuaRef::LuaRef;
    // Protected call; errors are logged with their traceback.
    template <class... A>
    CallResult Call(const A&... args) const;
    // Protected call that keeps no results (the per-frame path).
    template <class... A>
    bool Invoke(const A&... args) const;
};

class LuaTable : public LuaRef {
public:
    using LuaRef::LuaRef;
    Value Get(std::string_view key) const;
    Value Get(lua_Integer index) const;
    template <class V>
    void Set(std::string_view key, const V& value) const;
    size_t Length() const;
};

using Array = std::vector<Value>;

// A value pushed to Lua by its runtime type.
class Value {
public:
    using Variant = std::variant<std::monostate, bool, lua_Integer, float, double, std::string,
                                 OvraEngine::WeakRef<OvraEngine::Object>, OvraEngine::Vector2,
                                 OvraEngine::Vector3, OvraEngine::Vector4, OvraEngine::Quaternion,
                                 OvraEngine::Color, OvraEngine::Matrix4x4, std::shared_ptr<Array>,
                                 LuaTable, LuaFunction>;
    enum class Kind { Nil, Bool, Int, Float, Double, String, Object, Vector2, Vector3, Vector4,
                      Quaternion, Color, Matrix, Array, Table, Function };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<lua_Integer>(i)) {}
    Value(long i) : v_(static_cast<lua_Integer>(i)) {}
    Value(long long i) : v_(static_cast<lua_Integer>(i)) {}
    Value(unsigned i) : v_(static_cast<lua_Integer>(i)) {}
    Value(float f) : v_(f) {}
    Value(double d) : v_(d) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(OvraEngine::Object* o) : v_(OvraEngine::WeakRef<OvraEngine::Object>(o)) {}
    Value(OvraEngine::WeakRef<OvraEngine::Object> o) : v_(std::move(o)) {}
    Value(const OvraEngine::Vector2& v) : v_(v) {}
    Value(const OvraEngine::Vector3& v) : v_(v) {}
    Value(const OvraEngine::Vector4& v) : v_(v) {}
    Value(const OvraEngine::Quaternion& v) : v_(v) {}
    Value(const OvraEngine::Color& v) : v_(v) {}
    Value(const OvraEngine::Matrix4x4& v) : v_(v) {}
    Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
    Value(LuaTable t) : v_(std::move(t)) {}
    Value(LuaFunction f) : v_(std::move(f)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsNil() const { return kind() == Kind::Nil; }
    const Variant& variant() const { return v_; }

    template <class T>
    const T* As() const { return std::get_if<T>(&v_); }
    // Numbers of any kind; 0 otherwise.
    lua_Integer AsInt() const;
    double AsNumber() const;
    bool AsBool() const;           // Lua truthiness
    std::string AsString() const;  // strings (numbers as text); "" otherwise
    OvraEngine::Object* AsObject() const;

    // Pushes by runtime type (an object through the class registry, most derived class).
    void Push(lua_State* L) const;
    // Reads any Lua value: integers, floats (as double), strings, booleans, bound objects, the
    // math types, other tables and functions as references.
    static Value FromLua(lua_State* L, int index);

private:
    Variant v_;
};

// Process-wide hooks, read when a state looks up a module.
using FileLoader = std::function<bool(const std::string& name, std::string& bytes)>;
using NativeModuleHook = int (*)(lua_State* L, const char* name);

class LuaState {
public:
    LuaState();
    ~LuaState();
    LuaState(const LuaState&) = delete;
    LuaState& operator=(const LuaState&) = delete;

    lua_State* L() const { return head_->L; }
    // The LuaState of a state or any of its threads; null for a foreign state.
    static LuaState* From(lua_State* L);

    static void SetFileLoader(FileLoader loader);
    static const FileLoader& fileLoader();
    static void SetNativeModuleHook(NativeModuleHook hook);
    static NativeModuleHook nativeModuleHook();
    // The only folder the native-library searchers and package.loadlib may load from; empty
    // (the default) turns native-library loading off.
    static void SetNativeLibraryFolder(std::string folder);
    static const std::string& nativeLibraryFolder();

    // Runs a script file by name through the file loader (a UTF-8 byte-order mark is dropped).
    // Missing: logs "Can't find {0}" and answers false. Not compiling: throws LoadError with the
    // loader's message. A run error is logged and answers false.
    bool DoFile(const std::string& name, std::vector<Value>* results = nullptr);
    // Runs script text with the plain loader (text only); errors are logged, answer false.
    bool DoString(std::string_view code, const std::string& chunkName = "chunk",
                  std::vector<Value>* results = nullptr);

    // Globals by name; a dotted path walks tables ("OvraEngine.Time"). Nil when absent.
    Value GetGlobal(std::string_view path) const;
    // The function at a global path; an invalid reference when absent or not a function.
    LuaFunction GetFunction(std::string_view path) const;
    template <class V>
    void SetGlobal(const char* name, const V& value);

    // Protected call of the function below `nargs` arguments on the stack, with the traceback
    // handler. Failure is logged; the stack is left as lua_pcall leaves it minus the handler.
    bool PCall(int nargs, int nresults);
    // The same with the message handler already on the stack at `handler`, below the function.
    bool PCallAt(int handler, int nargs, int nresults) {
        StateCoreHead& h = *head_;
        const int depth = h.callDepth;
        // A break aimed at an earlier call that had already returned must not stop this one.
        if (depth == 0 && h.breakRaised->load(std::memory_order_relaxed)) [[unlikely]]
            ClearBreak();
        h.callDepth = depth + 1;
        const int status = lua_pcall(h.L, nargs, nresults, handler);
        h.callDepth = depth;
        if (depth == 0 && h.breakRaised->load(std::memory_order_relaxed)) [[unlikely]]
            ClearBreak();
        if (status == LUA_OK) [[likely]]
            return true;
        ReportFailure();
        return false;
    }

    // Releases the references dropped since the last call (the per-frame deferred release).
    void CheckRef() {
        if (!head_->pending.empty()) ReleasePending();
    }
    size_t pendingReleases() const;
    // Changes whenever CheckRef has released references (see StateCoreHead::releases).
    uint64_t releases() const { return head_->releases; }

    // Called with every error message (with traceback) reported by this state; default logs it.
    std::function<void(const std::string&)> errorHandler;

    std::shared_ptr<StateCore> core() const { return core_; }

private:
    void ArrangeSearchers();
    void ClearBreak();
    void ReportFailure();  // logs the message on top and pops it
    void ReleasePending();
    std::shared_ptr<StateCore> core_;
    StateCoreHead* head_ = nullptr;
};

// The function handed to lua_pcall as message handler: the message plus a script traceback.
int TracebackHandler(lua_State* L);

}  // namespace ovra::lua

#include "lua/binding/values.h"

namespace ovra::lua {

template <class... A>
CallResult LuaFunction::Call(const A&... args) const {
    CallResult result;
    lua_State* L = state();
    if (!L) return result;
    int base = lua_gettop(L);
    LuaRef::Push(L);
    (ovra::lua::Push(L, args), ...);
    result.ok = owner()->PCall(static_cast<int>(sizeof...(A)), LUA_MULTRET);
    if (result.ok) {
        int top = lua_gettop(L);
        for (int i = base + 1; i <= top; ++i) result.values.push_back(Value::FromLua(L, i));
    }
    lua_settop(L, base);
    return result;
}

template <class... A>
bool LuaFunction::Invoke(const A&... args) const {
    // The per-frame path: the head and the reference are read once, no check is repeated.
    StateCoreHead* h = head_;
    if (!h || !h->L || ref_ == LUA_NOREF) return false;
    lua_State* L = h->L;
    constexpr int n = static_cast<int>(sizeof...(A));
    lua_pushcfunction(L, TracebackHandler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref_);
    (ovra::lua::Push(L, args), ...);
    bool ok = h->owner->PCallAt(-(n + 2), n, 0);  // the handler, relative to the top
    lua_settop(L, -2);                            // the handler; results and message are gone
    return ok;
}

template <class V>
void LuaTable::Set(std::string_view key, const V& value) const {
    lua_State* L = state();
    if (!L) return;
    LuaRef::Push(L);
    lua_pushlstring(L, key.data(), key.size());
    ovra::lua::Push(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

template <class V>
void LuaState::SetGlobal(const char* name, const V& value) {
    lua_rawgeti(L(), LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L(), name);
    ovra::lua::Push(L(), value);
    lua_rawset(L(), -3);  // raw: no script metamethod runs outside a protected call
    lua_pop(L(), 1);
}

}  // namespace ovra::lua
