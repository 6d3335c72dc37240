// Class registration: how C++ types become script classes.
//
// Every subsystem registers its script classes with this API from a registration function
// (void(lua_State*)) that the script host runs once per state, parents before children:
//
//   void RegisterMover(lua_State* L) {
//       using ovra::lua::Class;
//       Class<Mover>(L, "ovra.Mover", "OvraEngine.MonoBehaviour")   // name, parent (registered first)
//           .Method("Jump", &Mover::Jump)                            // obj:Jump(height)
//           .Method("MoveTo", [](Mover& m, float x, float y) { m.MoveTo({x, y}); })
//           .Method("MoveTo", [](Mover& m, OvraEngine::Vector3 p) { m.MoveTo(p); })  // by arg count
//           .Property("speed", &Mover::speed, &Mover::set_speed)    // obj.speed, obj.speed = 3
//           .Property("grounded", &Mover::grounded)                 // read-only
//           .Static("Count", &Mover::Count)                         // ovra.Mover.Count()
//           .Constant("kMaxSpeed", 12.5)                            // ovra.Mover.kMaxSpeed
//           .Raw("Probe", &ProbeFunction)                           // hand-written, see call.h
//           .RawProperty("target", &GetTarget, &SetTarget)          // hand-written accessors
//           .Method<&Mover::Tick>("Tick");                          // bound at compile time (hot paths)
//       ovra::lua::Enum<Mover::Mode>(L, "ovra.MoverMode", {{"Walk", Mover::Mode::Walk},
//                                                          {"Run", Mover::Mode::Run}});
//   }
//   // later, elsewhere: more members on an existing class (also seen by its subclasses)
//   ovra::lua::Class<OvraEngine::GameObject>::Extend(L, "OvraEngine.GameObject").Raw("GetChild", &GetChild);
//
// Rules:
//  - A class's name is a dotted global path; the class table holds its statics, constants and
//    (for Class.Method(obj) calls) its methods, and inherits its parent's through __index.
//  - A parent must be registered before its children; a missing parent throws ovra::lua::Error.
//  - Methods take the object first: a member function pointer of T (or of a base), or a callable
//    whose first parameter is T& or T*. Statics take no object.
//  - Registering a name again with a different argument count adds an overload; the call picks
//    the form whose count (self included) matches, else "No matched override function to call".
//    Registering the same count again replaces that form.
//  - Objects reach scripts as one userdata per object holding a weak handle: identity is kept
//    (the same object is the same userdata, `==` holds), a userdata of a derived class is
//    accepted wherever a base is expected, and using a destroyed object is a script error.
//  - Objects only a script owns (handles a script makes or is given) cross as std::shared_ptr:
//    the userdata then shares the ownership and releases it when collected (values.h), e.g.
//      Class<Handle>(L, "ovra.Handle", "OvraEngine.Object")
//          .Static("New", [](std::string p) { return std::make_shared<Handle>(p); })  // ovra.Handle.New(p)
//          .Constructor([](std::string p) { return std::make_shared<Handle>(p); });   // ovra.Handle(p)
//  - C++ exceptions thrown by bound code become script errors carrying the exception's message,
//    raised only after the C++ frames have been unwound.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "lua/binding/state.h"

namespace ovra::lua {

// One form of a function: the argument count it accepts (self included; -1: any) and the code.
struct Overload {
    int argc = -1;
    std::function<int(lua_State*)> fn;
};

struct FunctionInfo {
    std::string name;
    std::vector<Overload> overloads;
};

struct Accessor {
    std::function<int(lua_State*)> get;  // self at 1; pushes the value
    std::function<void(lua_State*)> set;  // self at 1, value at 3; empty for read-only
    std::string name;
    // Hand-written accessors (the call convention of call.h): the getter is called with the
    // object at 1, the setter with the object at 1 and the value at 2.
    lua_CFunction rawGet = nullptr;
    lua_CFunction rawSet = nullptr;
};

struct ClassInfo {
    std::string name;
    const std::type_info* cppType = nullptr;
    ClassInfo* parent = nullptr;
    std::vector<ClassInfo*> children;
    int metatableRef = LUA_NOREF;
    int methodsRef = LUA_NOREF;  // methods and property accessors
    int classTableRef = LUA_NOREF;
    std::vector<std::string> ownMembers;  // methods and properties registered on this class itself

    // This class or an ancestor is bound to `type`.
    bool IsA(const std::type_info& type) const {
        for (const ClassInfo* c = this; c; c = c->parent)
            if (c->cppType && *c->cppType == type) return true;
        return false;
    }
    bool Owns(const std::string& member) const;
};

namespace detail {

ClassInfo* DefineClass(lua_State* L, const std::string& name, const std::string& parent,
                       const std::type_info& type);
ClassInfo* FindClass(lua_State* L, const std::string& name);
// Adds (or extends with an overload) a member function / static function.
void AddFunction(lua_State* L, ClassInfo* cls, const std::string& name, Overload overload, bool isStatic);
void AddRaw(lua_State* L, ClassInfo* cls, const std::string& name, lua_CFunction f, bool isStatic);
// Makes the class table callable (overloads by argument count, the table itself not counted).
void AddConstructor(lua_State* L, ClassInfo* cls, Overload overload);
void AddProperty(lua_State* L, ClassInfo* cls, Accessor accessor);
// Pushes the class table.
void PushClassTable(lua_State* L, ClassInfo* cls);
// The global table at a dotted path, created as needed; left on the stack.
void PushNamespace(lua_State* L, const std::string& path, std::string* leaf);

// The object at `index` as a T (self of a method).
template <class T>
T* SelfAs(lua_State* L, int index) {
    if constexpr (std::is_same_v<T, OvraEngine::Object>) {
        return ToObject(L, index, typeid(T), nullptr, false);
    } else {
        return static_cast<T*>(ToObject(L, index, typeid(T), &Traits<T*>::Cast, false));
    }
}

// ---- callable signatures ----
template <class F>
struct Sig : Sig<decltype(&F::operator())> {};
template <class R, class... A>
struct Sig<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Owner = void;
};
template <class R, class... A>
struct Sig<R (*)(A...) noexcept> : Sig<R (*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Owner = C;
};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) noexcept> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Sig<R (C::*)(A...) const noexcept> : Sig<R (C::*)(A...)> {};

template <class Tuple>
struct Rest;
template <class First, class... A>
struct Rest<std::tuple<First, A...>> {
    using type = std::tuple<A...>;
    using first = First;
};

template <class R, class Call>
int PushResult(lua_State* L, Call&& call) {
    if constexpr (std::is_void_v<R>) {
        call();
        return 0;
    } else {
        ovra::lua::Push(L, call());
        return 1;
    }
}

// Invokes f(self, args from index 2...) for a member pointer or a callable taking the object first.
template <class T, class F>
Overload MakeMethod(F f) {
    using S = Sig<std::decay_t<F>>;
    using R = typename S::Ret;
    if constexpr (std::is_member_function_pointer_v<std::decay_t<F>>) {
        using Args = typename S::Args;
        constexpr int n = static_cast<int>(std::tuple_size_v<Args>);
        return Overload{n + 1, [f](lua_State* L) {
                            T* self = SelfAs<T>(L, 1);
                            return [&]<size_t... I>(std::index_sequence<I...>) {
                                return PushResult<R>(L, [&]() -> decltype(auto) {
                                    return (self->*f)(Get<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 2)...);
                                });
                            }(std::make_index_sequence<n>{});
                        }};
    } else {
        using All = typename S::Args;
        using Args = typename Rest<All>::type;
        using First = typename Rest<All>::first;
        constexpr int n = static_cast<int>(std::tuple_size_v<Args>);
        return Overload{n + 1, [f](lua_State* L) {
                            T* self = SelfAs<T>(L, 1);
                            return [&]<size_t... I>(std::index_sequence<I...>) {
                                return PushResult<R>(L, [&]() -> decltype(auto) {
                                    if constexpr (std::is_pointer_v<First>)
                                        return f(self, Get<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 2)...);
                                    else
                                        return f(*self, Get<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 2)...);
                                });
                            }(std::make_index_sequence<n>{});
                        }};
    }
}

template <class F>
Overload MakeStatic(F f) {
    using S = Sig<std::decay_t<F>>;
    using R = typename S::Ret;
    using Args = typename S::Args;
    constexpr int n = static_cast<int>(std::tuple_size_v<Args>);
    return Overload{n, [f](lua_State* L) {
                        return [&]<size_t... I>(std::index_sequence<I...>) {
                            return PushResult<R>(L, [&]() -> decltype(auto) {
                                return f(Get<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 1)...);
                            });
                        }(std::make_index_sequence<n>{});
                    }};
}

template <class T, class G>
std::function<int(lua_State*)> MakeGetter(G g) {
    Overload o = MakeMethod<T>(g);
    return std::move(o.fn);
}

template <class T, class S>
std::function<void(lua_State*)> MakeSetter(S s) {
    using Sg = Sig<std::decay_t<S>>;
    if constexpr (std::is_member_function_pointer_v<std::decay_t<S>>) {
        using V = std::tuple_element_t<0, typename Sg::Args>;
        return [s](lua_State* L) {
            T* self = SelfAs<T>(L, 1);
            (self->*s)(Get<V>(L, 3));
        };
    } else {
        using V = std::tuple_element_t<1, typename Sg::Args>;
        using First = std::tuple_element_t<0, typename Sg::Args>;
        return [s](lua_State* L) {
            T* self = SelfAs<T>(L, 1);
            if constexpr (std::is_pointer_v<First>)
                s(self, Get<V>(L, 3));
            else
                s(*self, Get<V>(L, 3));
        };
    }
}

template <class T, auto F>
int MakeDirect(lua_State* L) {
    using S = Sig<decltype(F)>;
    using R = typename S::Ret;
    using Args = typename S::Args;
    constexpr int n = static_cast<int>(std::tuple_size_v<Args>);
    T* self = SelfAs<T>(L, 1);
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return PushResult<R>(L, [&]() -> decltype(auto) {
            return (self->*F)(Get<std::tuple_element_t<I, Args>>(L, static_cast<int>(I) + 2)...);
        });
    }(std::make_index_sequence<n>{});
}

// Keeps the message of the exception being handled (only inside a catch block). It does not
// touch the Lua state, so nothing can jump out of the handler.
[[gnu::cold]] void KeepCaught() noexcept;
// Raises the kept message as a script error; called once the exception is gone.
[[noreturn, gnu::cold]] void RaiseKept(lua_State* L);

// A member function bound at compile time: its own lua_CFunction, no dispatch. The hot path
// builds nothing for the error case.
template <class T, auto F>
int DirectThunk(lua_State* L) {
    try {
        return MakeDirect<T, F>(L);
    } catch (...) {
        KeepCaught();
    }
    RaiseKept(L);  // the C++ frames and the exception are gone
}

}  // namespace detail

template <class T>
class Class {
public:
    // Registers a new class. `parent` empty: a root class.
    Class(lua_State* L, const std::string& name, const std::string& parent = "")
        : L_(L), cls_(detail::DefineClass(L, name, parent, typeid(T))) {}

    // Reopens a registered class to add members (extension functions).
    static Class Extend(lua_State* L, const std::string& name) { return Class(L, detail::FindClass(L, name)); }

    template <class F>
    Class& Method(const std::string& name, F f) {
        detail::AddFunction(L_, cls_, name, detail::MakeMethod<T>(std::move(f)), false);
        return *this;
    }
    // The fastest form for hot members: the member function is bound at compile time
    // (Method<&Mover::Jump>("Jump")). One form only; no overloads under this name.
    template <auto F>
    Class& Method(const std::string& name) {
        static_assert(std::is_member_function_pointer_v<decltype(F)>, "Method<F>: F must be a member function");
        detail::AddRaw(L_, cls_, name, &detail::DirectThunk<T, F>, false);
        return *this;
    }
    template <class F>
    Class& Static(const std::string& name, F f) {
        detail::AddFunction(L_, cls_, name, detail::MakeStatic(std::move(f)), true);
        return *this;
    }
    // Makes the class table callable: ovra.Mover(a, b) calls f(a, b). Like a static, but not a
    // member of the table; subclasses are not callable through it. Overloads by argument count.
    // A factory answering std::shared_ptr<T> hands the new object to the script (values.h).
    template <class F>
    Class& Constructor(F f) {
        detail::AddConstructor(L_, cls_, detail::MakeStatic(std::move(f)));
        return *this;
    }
    // A hand-written member (called as obj:Name(...) with the object at 1) or static.
    Class& Raw(const std::string& name, lua_CFunction f) {
        detail::AddRaw(L_, cls_, name, f, false);
        return *this;
    }
    Class& StaticRaw(const std::string& name, lua_CFunction f) {
        detail::AddRaw(L_, cls_, name, f, true);
        return *this;
    }
    template <class G>
    Class& Property(const std::string& name, G getter) {
        detail::AddProperty(L_, cls_, Accessor{detail::MakeGetter<T>(std::move(getter)), {}, name});
        return *this;
    }
    template <class G, class S>
    Class& Property(const std::string& name, G getter, S setter) {
        detail::AddProperty(L_, cls_,
                            Accessor{detail::MakeGetter<T>(std::move(getter)), detail::MakeSetter<T>(std::move(setter)), name});
        return *this;
    }
    // A property with hand-written accessors (setter may be null: read-only).
    Class& RawProperty(const std::string& name, lua_CFunction getter, lua_CFunction setter = nullptr) {
        Accessor a;
        a.name = name;
        a.rawGet = getter;
        a.rawSet = setter;
        if (setter) a.set = [](lua_State*) {};  // marks the property writable
        detail::AddProperty(L_, cls_, std::move(a));
        return *this;
    }
    template <class V>
    Class& Constant(const std::string& name, const V& value) {
        detail::PushClassTable(L_, cls_);
        lua_pushlstring(L_, name.data(), name.size());
        ovra::lua::Push(L_, value);
        lua_rawset(L_, -3);
        lua_pop(L_, 1);
        return *this;
    }

    ClassInfo* info() const { return cls_; }

private:
    Class(lua_State* L, ClassInfo* cls) : L_(L), cls_(cls) {}
    lua_State* L_;
    ClassInfo* cls_;
};

// Extensions: functions that add members to a class once its own registration is done (the
// class's registration function calls RunExtensions(L, name) at its end). Process-wide; add them
// before the states are made.
using ExtensionFunction = void (*)(lua_State* L);
void AddExtension(const std::string& className, ExtensionFunction fn);
void RunExtensions(lua_State* L, const std::string& className);

// The registered class whose class table is at `index` (a "type object" passed by a script);
// null for anything else.
const ClassInfo* ClassOfTable(lua_State* L, int index);

// An enum as a global table of named integers.
template <class E>
void Enum(lua_State* L, const std::string& name, std::initializer_list<std::pair<const char*, E>> values) {
    std::string leaf;
    detail::PushNamespace(L, name, &leaf);
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& [key, v] : values) {
        lua_pushinteger(L, static_cast<lua_Integer>(v));
        lua_setfield(L, -2, key);
    }
    lua_pushlstring(L, leaf.data(), leaf.size());
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

}  // namespace ovra::lua
