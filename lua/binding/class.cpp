/*
 * Turns class registrations into Lua tables and carries script calls back into the bound C++ code.
 * Defining a class builds a members table, a userdata metatable and a class table, which ClassInfo
 * remembers as registry references. Methods and properties are copied down into subclasses, both
 * at definition and when added later, so a member lookup does not climb the parents. Bound
 * functions and accessors are owned by the StateCore of the Lua state, while the Lua side holds
 * plain pointers to them. A parent must therefore be defined before its children, and the core
 * must outlive the calls.
 */
#include <algorithm>

#include "engine/core/log.h"
#include "lua/binding/core.h"
#include "lua/binding/object_box.h"

namespace ovra::lua {

bool ClassInfo::Owns(const std::string& member) const {
    return std::find(ownMembers.begin(), ownMembers.end(), member) != ownMembers.end();
}

namespace detail {
namespace {

// Runs bound code; every C++ object it made is gone before this returns. -1: message pushed.
int RunProtected(lua_State* L, const std::function<int(lua_State*)>& fn) {
    // Declared outside the try so the text survives the handler: the exception is already
    // destroyed when the message is pushed.
    std::string message;
    try {
        return fn(L);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown C++ exception";
    }
    lua_pushlstring(L, message.data(), message.size());
    return -1;
}

// Gives the void setter an int result so that it can share RunProtected. Capturing acc by
// reference is fine because the lambda runs before this returns.
int RunSetter(lua_State* L, const Accessor& acc) {
    return RunProtected(L, [&acc](lua_State* s) {
        acc.set(s);
        return 0;
    });
}

// A lone form runs without a count check, so missing or extra arguments reach it as they are. With
// several forms the first match in registration order wins: given counts 2 and 3, obj:MoveTo(p)
// has n = 2 and takes the first, obj:MoveTo(x, y) has n = 3 and takes the second. A form with a
// negative count matches whatever is passed, so it hides the forms registered after it.
int Dispatch(lua_State* L, const FunctionInfo* info) {
    const Overload* form = nullptr;
    if (info->overloads.size() == 1) {
        form = &info->overloads.front();
    } else {
        int n = lua_gettop(L);
        for (const Overload& o : info->overloads)
            if (o.argc == n || o.argc < 0) {
                form = &o;
                break;
            }
    }
    if (!form) {
        lua_pushstring(L, kNoMatchedOverride);
        return lua_error(L);
    }
    int r = RunProtected(L, form->fn);
    // lua_error leaves this frame without returning, so it is called here, where only plain
    // pointers and ints are live, and not inside RunProtected.
    if (r < 0) return lua_error(L);
    return r;
}

int FunctionThunk(lua_State* L) {
    return Dispatch(L, static_cast<const FunctionInfo*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// __call of a class table: the table itself comes first and is no argument.
int ConstructorThunk(lua_State* L) {
    // Shifts the arguments down to index 1, where MakeStatic reads them, and makes the count fit:
    // ovra.Mover(a, b) arrives with three values and is matched as two.
    lua_remove(L, 1);
    return Dispatch(L, static_cast<const FunctionInfo*>(lua_touserdata(L, lua_upvalueindex(1))));
}

// __index of every bound class. One table holds the methods (functions) and the properties
// (accessors as light userdata), so a method costs one raw lookup.
int IndexThunk(lua_State* L) {
    int t = lua_rawget(L, lua_upvalueindex(1));  // Lua calls __index with exactly (object, key)
    if (t != LUA_TLIGHTUSERDATA) return 1;  // a method, or nil
    auto* acc = static_cast<Accessor*>(lua_touserdata(L, -1));
    if (acc->rawGet) {
        // Drops the accessor pointer, so the getter sees the object alone. It runs without
        // RunProtected and must not let a C++ exception escape.
        lua_settop(L, 1);
        return acc->rawGet(L);
    }
    lua_pop(L, 1);
    int r = RunProtected(L, acc->get);
    if (r < 0) return lua_error(L);
    return r;
}

// Arrives with object, key and value at 1 to 3. The lookup uses up a copy of the key, which keeps
// the value at 3 for the bound setter. A method's name is refused like an unknown one, since its
// slot holds a function and not light userdata.
int NewIndexThunk(lua_State* L) {
    lua_pushvalue(L, 2);
    if (lua_rawget(L, lua_upvalueindex(1)) != LUA_TLIGHTUSERDATA) {
        ObjectBox* box = AsBox(L, 1);
        return luaL_error(L, "%s has no property '%s'", box ? box->cls->name.c_str() : "object",
                          luaL_tolstring(L, 2, nullptr));
    }
    auto* acc = static_cast<Accessor*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    // The set member doubles as the writable mark, so this test comes before rawSet: RawProperty
    // fills it with an empty function when it is given a setter.
    if (!acc->set) return luaL_error(L, "property '%s' is read-only", acc->name.c_str());
    if (acc->rawSet) {
        // Removing the key moves the value from 3 to 2, where a hand-written setter expects it.
        lua_remove(L, 2);
        lua_settop(L, 2);
        acc->rawSet(L);
        return 0;
    }
    if (RunSetter(L, *acc) < 0) return lua_error(L);
    return 0;
}

int GcThunk(lua_State* L) {
    if (ObjectBox* box = AsBox(L, 1)) {
        // The box is dead before a script-owned object goes: its destructor may push objects.
        std::shared_ptr<OvraEngine::Object> owner = std::move(box->owner);
        // Lua frees the userdata's memory without running C++ destructors, so both members are
        // destroyed by hand, the moved-from pointer included.
        box->owner.~shared_ptr();
        box->ref.~WeakRef();
        box->magic = 0;
        owner.reset();
    }
    return 0;
}

// Compares the handles, so two separate userdata for one object are equal. An operand that is no
// bound object gives false, not an error.
int EqThunk(lua_State* L) {
    ObjectBox* a = AsBox(L, 1);
    ObjectBox* b = AsBox(L, 2);
    lua_pushboolean(L, a && b && a->ref == b->ref);
    return 1;
}

int ToStringThunk(lua_State* L) {
    ObjectBox* box = AsBox(L, 1);
    if (!box) return luaL_error(L, "not a bound object");
    OvraEngine::Object* obj = box->ref.Get();
    // A destroyed object still prints, as "null", so logging a stale handle does not raise an
    // error.
    if (!obj) {
        lua_pushstring(L, "null");
        return 1;
    }
    std::string text = obj->name() + " (" + box->cls->name + ")";
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Copies every entry of the table at `from` into the table at `to` (absolute indices).
void CopyTable(lua_State* L, int from, int to) {
    lua_pushnil(L);
    while (lua_next(L, from)) {
        // lua_next needs its key again for the next step, while lua_rawset pops a key and a value.
        // The stack goes from key, value to key, key, value, and the lower key remains.
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, to);
    }
}

// Sets key -> value (on top) in the table `tableRefOf(cls)` of every descendant that does not
// define the member itself. Pops the value.
template <class RefOf>
void Propagate(lua_State* L, ClassInfo* cls, const std::string& name, RefOf refOf) {
    for (ClassInfo* child : cls->children) {
        // Skips the child's whole subtree, because those classes take the member from the child.
        // With A, B, C in a line and B defining Jump, a new Jump on A changes neither B nor C.
        if (child->Owns(name)) continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, refOf(child));
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, name.c_str());
        lua_pop(L, 1);
        // The recursive call pops its value, so it gets a copy and the original stays for the next
        // sibling.
        lua_pushvalue(L, -1);
        Propagate(L, child, name, refOf);
    }
    lua_pop(L, 1);
}

// Pops the value on both paths. A static goes into the class table only, where subclasses find it
// through __index. A method also goes into the members table that objects use, and is copied into
// the descendants' tables.
void SetMember(lua_State* L, ClassInfo* cls, const std::string& name, bool isStatic) {
    // value on top
    PushClassTable(L, cls);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, name.c_str());
    lua_pop(L, 1);
    if (isStatic) {
        lua_pop(L, 1);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->methodsRef);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, name.c_str());
    lua_pop(L, 1);
    if (!cls->Owns(name)) cls->ownMembers.push_back(name);
    Propagate(L, cls, name, [](ClassInfo* c) { return c->methodsRef; });
}

}  // namespace

namespace {
// Carries the message from KeepCaught to RaiseKept, after the handler that caught the exception
// has ended. Each thread has its own, so states on different threads do not mix messages.
thread_local std::string kept_message;
}  // namespace

void KeepCaught() noexcept {
    try {
        try {
            // Rethrows the exception in flight to learn its type; with none being handled, this
            // would end the program.
            throw;
        } catch (const std::exception& e) {
            kept_message = e.what();
        } catch (...) {
            kept_message = "unknown C++ exception";
        }
    } catch (...) {
        kept_message.clear();  // no memory for the message: raise an empty one
    }
}

void RaiseKept(lua_State* L) {
    // Pushed straight from the thread's buffer: no C++ object lives across lua_error.
    lua_pushlstring(L, kept_message.data(), kept_message.size());
    // Lua has made its own copy by now, and nothing after lua_error would run.
    kept_message.clear();
    lua_error(L);
    __builtin_unreachable();
}

StateCore& CoreOf(lua_State* L) {
    StateCore* core = TryCoreOf(L);
    if (!core) throw Error("this Lua state was not made by the binding layer");
    return *core;
}

ClassInfo* FindClass(lua_State* L, const std::string& name) {
    StateCore& core = CoreOf(L);
    auto it = core.byName.find(name);
    if (it == core.byName.end()) throw Error("class " + name + " is not registered");
    return it->second;
}

// Leaves one table on the stack, the one that holds the leaf. For "ovra.ui.Mover" it steps through
// ovra and ui and sets leaf to "Mover"; a path without a dot leaves the globals table itself. A
// value on the way that is not a table is replaced by a new one.
void PushNamespace(lua_State* L, const std::string& path, std::string* leaf) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        if (dot == std::string::npos) {
            *leaf = path.substr(start);
            return;
        }
        std::string part = path.substr(start, dot - start);
        lua_pushlstring(L, part.data(), part.size());
        if (lua_rawget(L, -2) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushlstring(L, part.data(), part.size());
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
        // Drops the outer table, so the stack holds just the current level however deep the path
        // is.
        lua_remove(L, -2);
        start = dot + 1;
    }
}

void PushClassTable(lua_State* L, ClassInfo* cls) { lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTableRef); }

ClassInfo* DefineClass(lua_State* L, const std::string& name, const std::string& parent,
                       const std::type_info& type) {
    StateCore& core = CoreOf(L);
    if (name.empty()) throw Error("a class needs a name");
    if (core.byName.count(name)) throw Error("class " + name + " is already registered");
    ClassInfo* parentInfo = nullptr;
    if (!parent.empty()) {
        auto it = core.byName.find(parent);
        if (it == core.byName.end()) {
            std::string message = "parent class " + parent + " of " + name + " is not registered";
            OvraEngine::Debug::LogError(message);
            throw Error(message);
        }
        parentInfo = it->second;
    }
    auto owned = std::make_unique<ClassInfo>();
    ClassInfo* cls = owned.get();
    cls->name = name;
    // typeid(void) stands for a class with no C++ type. Its null cppType makes IsA pass over it
    // and keeps it out of byType.
    cls->cppType = type == typeid(void) ? nullptr : &type;
    // A typed class that names no parent falls under core.rootClass, so it starts with that
    // class's members and IsA looks there too.
    cls->parent = parentInfo ? parentInfo : (type == typeid(void) ? nullptr : core.rootClass);
    // The vector owns the ClassInfo through a unique_ptr, so cls stays valid when the vector
    // grows.
    core.classes.push_back(std::move(owned));

    lua_newtable(L);  // members: methods and property accessors, the parent's copied in
    int methods = lua_gettop(L);
    if (cls->parent) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, cls->parent->methodsRef);
        CopyTable(L, lua_gettop(L), methods);
        lua_pop(L, 1);
    }
    lua_newtable(L);  // metatable of the userdata
    int mt = lua_gettop(L);
    // Both closures hold this same table, not a copy, so members added later also show up on
    // objects that already exist.
    lua_pushvalue(L, methods);
    lua_pushcclosure(L, IndexThunk, 1);
    lua_setfield(L, mt, "__index");
    lua_pushvalue(L, methods);
    lua_pushcclosure(L, NewIndexThunk, 1);
    lua_setfield(L, mt, "__newindex");
    lua_pushcfunction(L, GcThunk);
    lua_setfield(L, mt, "__gc");
    lua_pushcfunction(L, EqThunk);
    lua_setfield(L, mt, "__eq");
    lua_pushcfunction(L, ToStringThunk);
    lua_setfield(L, mt, "__tostring");
    lua_pushstring(L, name.c_str());
    lua_setfield(L, mt, "__name");
    // luaL_ref pops the top value: the metatable lies above the members table, so the order of
    // these two calls matters.
    cls->metatableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    cls->methodsRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // The class table, at its global path; inherits statics and methods of the parent.
    lua_newtable(L);
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "__name");
    if (parentInfo) {
        lua_newtable(L);
        PushClassTable(L, parentInfo);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
    }
    // luaL_ref consumes this copy; the original is still needed for the global path below.
    lua_pushvalue(L, -1);
    cls->classTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    std::string leaf;
    PushNamespace(L, name, &leaf);
    lua_pushlstring(L, leaf.data(), leaf.size());
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);  // raw: a strict-globals metatable must not run here
    lua_pop(L, 2);

    core.byName[name] = cls;
    if (cls->cppType) core.byType[std::type_index(type)] = cls;
    if (parentInfo) parentInfo->children.push_back(cls);
    return cls;
}

namespace {
// Adds a form to the function registered under `key`: a form with the same argument count is
// replaced. Answers the new function when `key` had none yet (the caller then installs it), null
// when an existing one took the form.
FunctionInfo* AddForm(StateCore& core, const std::string& key, const std::string& name, Overload overload) {
    auto it = core.functionsByKey.find(key);
    if (it != core.functionsByKey.end()) {
        auto& forms = it->second->overloads;
        auto same = std::find_if(forms.begin(), forms.end(), [&](const Overload& o) { return o.argc == overload.argc; });
        if (same != forms.end())
            *same = std::move(overload);
        else
            forms.push_back(std::move(overload));
        return nullptr;
    }
    auto info = std::make_unique<FunctionInfo>();
    info->name = name;
    info->overloads.push_back(std::move(overload));
    // Closures keep this address as light userdata, which owns nothing. The unique_ptr in
    // core.functions keeps it fixed while that vector grows.
    FunctionInfo* raw = info.get();
    core.functions.push_back(std::move(info));
    core.functionsByKey[key] = raw;
    return raw;
}
}  // namespace

void AddFunction(lua_State* L, ClassInfo* cls, const std::string& name, Overload overload, bool isStatic) {
    // The tag keeps a static and a method of one name apart: "ovra.Mover|s|Count" and
    // "ovra.Mover|m|Count" gather their forms separately.
    FunctionInfo* raw = AddForm(CoreOf(L), cls->name + (isStatic ? "|s|" : "|m|") + name, name, std::move(overload));
    // The installed closure already points at the extended FunctionInfo, so the new form works at
    // once, also in subclasses that hold a copy of the closure.
    if (!raw) return;
    lua_pushlightuserdata(L, raw);
    lua_pushcclosure(L, FunctionThunk, 1);
    SetMember(L, cls, name, isStatic);
}

void AddConstructor(lua_State* L, ClassInfo* cls, Overload overload) {
    FunctionInfo* raw = AddForm(CoreOf(L), cls->name + "|c|", cls->name, std::move(overload));
    if (!raw) return;
    PushClassTable(L, cls);
    if (!lua_getmetatable(L, -1)) {  // a root class has none yet
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -3);
    }
    lua_pushlightuserdata(L, raw);
    lua_pushcclosure(L, ConstructorThunk, 1);
    // The metatable belongs to this class table alone, so __call does not pass to subclasses.
    lua_setfield(L, -2, "__call");
    lua_pop(L, 2);
}

// The function goes in without FunctionThunk: its arguments are not counted, and it has to deal
// with its own C++ exceptions.
void AddRaw(lua_State* L, ClassInfo* cls, const std::string& name, lua_CFunction f, bool isStatic) {
    lua_pushcfunction(L, f);
    SetMember(L, cls, name, isStatic);
}

void AddProperty(lua_State* L, ClassInfo* cls, Accessor accessor) {
    StateCore& core = CoreOf(L);
    // Copied first, because the accessor is moved away on the next line.
    std::string name = accessor.name;
    core.accessors.push_back(std::make_unique<Accessor>(std::move(accessor)));
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->methodsRef);
    // The light userdata type is what tells the index thunks that this is a property and not a
    // method.
    lua_pushlightuserdata(L, core.accessors.back().get());
    lua_setfield(L, -2, name.c_str());
    lua_pop(L, 1);
    if (!cls->Owns(name)) cls->ownMembers.push_back(name);
    lua_pushlightuserdata(L, core.accessors.back().get());
    Propagate(L, cls, name, [](ClassInfo* c) { return c->methodsRef; });
}

}  // namespace detail

namespace {
std::vector<std::pair<std::string, ExtensionFunction>>& Extensions() {
    // Built on first use, so AddExtension also works from static initializers, whatever their
    // order.
    static std::vector<std::pair<std::string, ExtensionFunction>> list;
    return list;
}
}  // namespace

void AddExtension(const std::string& className, ExtensionFunction fn) {
    if (fn) Extensions().emplace_back(className, fn);
}

// Runs the matches in the order they were added and keeps them for the next state. An extension
// must not call AddExtension, as a growing list would break this loop.
void RunExtensions(lua_State* L, const std::string& className) {
    for (const auto& [name, fn] : Extensions())
        if (name == className) fn(L);
}

const ClassInfo* ClassOfTable(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTABLE) return nullptr;
    StateCore* core = detail::TryCoreOf(L);
    if (!core) return nullptr;
    // A relative index would shift with the pushes below: -1 would then mean the "__name" string.
    index = lua_absindex(L, index);
    lua_pushliteral(L, "__name");
    const ClassInfo* found = nullptr;
    if (lua_rawget(L, index) == LUA_TSTRING) {
        auto it = core->byName.find(lua_tostring(L, -1));
        if (it != core->byName.end()) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, it->second->classTableRef);
            // The name alone proves nothing, since a script can put the same __name in its own
            // table; only the registered table itself counts.
            if (lua_rawequal(L, -1, index)) found = it->second;
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return found;
}

}  // namespace ovra::lua
