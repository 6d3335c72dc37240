/*
 * Builds and closes a Lua VM, runs scripts in it under a traceback handler, and decides where
 * require finds modules. A StateCore shared by the LuaState and its LuaRefs is filed in the
 * registry, so a C function holding a bare lua_State can reach it. Scripts come in through the
 * process-wide file loader, run in a protected call, and their results are read off the stack as
 * Values. Dropped references queue their slot numbers in the core until ReleasePending frees them.
 * In the searchers, helpers that hold C++ objects return a code and thin Lua functions raise the
 * error.
 */
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "engine/core/log.h"
#include "lua/binding/core.h"
#include "lua/binding/object_box.h"
#include "lua/runtime/runtime.h"

namespace ovra::lua {
namespace {

// The address of this constant is the registry key, not its value, so it cannot collide with a key
// used elsewhere.
const char kCoreKey = 0;

// Built on first use, so a loader can be set before a LuaState exists. The slot is read at lookup
// time, so a change also reaches states already open.
FileLoader& LoaderSlot() {
    static FileLoader loader;
    return loader;
}
NativeModuleHook& HookSlot() {
    static NativeModuleHook hook = nullptr;
    return hook;
}
std::string& NativeFolderSlot() {
    static std::string folder;
    return folder;
}

// The casts matter where char is signed: there the byte 0xEF reads as -17 and would not equal
// 0xEF. Input under three bytes is left alone.
void StripBom(std::string& bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
        bytes.erase(0, 3);
}

// Asks the file loader; never throws.
bool LoadBytes(const std::string& name, std::string& bytes) {
    const FileLoader& loader = LoaderSlot();
    if (!loader) return false;  // no fallback folder: modules come only from the file loader
    try {
        return loader(name, bytes);
    } catch (const std::exception& e) {
        // A loader exception is logged and then counts as not found, so require goes on to the
        // next searcher and DoFile reports a missing file.
        OvraEngine::Debug::LogError("script file loader failed for " + name + ": " + e.what());
        return false;
    }
}

// The module loader hook's work, with every C++ object gone before it returns.
// 0: not found (message pushed); 1: chunk and name pushed; -1: load error message pushed.
int SearchFile(lua_State* L, const char* name) {
    std::string bytes;
    if (!LoadBytes(name, bytes)) {
        lua_pushfstring(L, "\n\tno script file '%s'", name);
        return 0;
    }
    StripBom(bytes);
    std::string chunk = std::string("@") + name;
    int status = luaLS_loadbuffer(L, bytes.data(), bytes.size(), chunk.c_str());
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        lua_pushfstring(L, "Load lua error(%d):%s : %s", status, name, message ? message : "");
        lua_remove(L, -2);
        return -1;
    }
    lua_pushstring(L, chunk.c_str());
    return 1;
}

// Raises here and not in SearchFile, because lua_error jumps out and can skip C++ destructors. For
// 0 the one result is text that require adds to its failure message; for 1 the two results are the
// loader and the extra value passed to it.
int LoaderSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    int r = SearchFile(L, name);
    if (r < 0) return lua_error(L);
    return r == 0 ? 1 : 2;
}

int ReturnUpvalue(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

int NativeSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    NativeModuleHook hook = HookSlot();
    int top = lua_gettop(L);
    int n = hook ? hook(L, name) : 0;
    // The hook yields the module itself while require expects a loader function, so the value on
    // top is wrapped in ReturnUpvalue. The stack must also have grown; otherwise the hook's
    // leftovers are dropped and the search goes on.
    if (n >= 1 && lua_gettop(L) > top) {
        lua_pushvalue(L, -1);
        lua_pushcclosure(L, ReturnUpvalue, 1);
        return 1;
    }
    lua_settop(L, top);
    lua_pushfstring(L, "\n\tno native module '%s'", name);
    return 1;
}

// Module names a native library may be found under: letters, digits, '_', '-' and dots.
bool PlainModuleName(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return std::string_view(name).find("..") == std::string_view::npos && name[0] != '.';
}

// True when `path` names a file inside the native-library folder (after resolving links).
bool InsideNativeFolder(const std::string& path) {
    const std::string& folder = NativeFolderSlot();
    if (folder.empty()) return false;
    std::error_code ec;
    auto root = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto file = std::filesystem::weakly_canonical(path, ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return false;
    // Compares whole path parts, not text. With root /app/lib, the file /app/lib/a/b.so gives
    // a/b.so and passes, while /app/library/b.so gives ../library/b.so and is refused.
    auto rel = file.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

// Searches the native-library folder for `file` (relative) and loads `symbol` from it through
// the original package.loadlib (upvalue 1). 0: not found (message pushed), 1: loader pushed,
// -1: error message pushed.
int LoadNative(lua_State* L, const std::string& file, const std::string& symbol) {
    const std::string& folder = NativeFolderSlot();
    if (folder.empty()) {
        lua_pushliteral(L, "\n\tnative libraries are off (no app library folder)");
        return 0;
    }
    std::string path = folder + "/" + file;
    if (!InsideNativeFolder(path)) {
        lua_pushfstring(L, "\n\tno file '%s'", path.c_str());
        return 0;
    }
    // Upvalue 1 belongs to the running C closure, so the calling searcher must have been pushed
    // with loadlib as its upvalue.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushstring(L, path.c_str());
    lua_pushstring(L, symbol.c_str());
    lua_call(L, 2, 2);  // loadlib never raises; it answers nil, message, where on failure
    // Two results were asked for, so a successful load arrives as function and nil, a failed one
    // as nil and message. The lower slot tells them apart.
    if (lua_isnil(L, -2)) {
        lua_pushfstring(L, "error loading module from file '%s':\n\t%s", path.c_str(), lua_tostring(L, -1));
        lua_replace(L, -3);
        lua_pop(L, 1);
        return -1;
    }
    lua_pop(L, 1);
    lua_pushstring(L, path.c_str());
    return 1;
}

// Derives file and symbol from the module name. For v1-socket.core the file is v1-socket/core.so,
// or v1-socket.so when root is set; the symbol is luaopen_socket_core both times, as the text up
// to the first hyphen is left out and dots become underscores.
int NativeSearchImpl(lua_State* L, const char* name, bool root) {
    if (!PlainModuleName(name)) {
        lua_pushliteral(L, "\n\tnot a native module name");
        return 0;
    }
    std::string mod(name);
    std::string file = root ? mod.substr(0, mod.find('.')) : mod;
    for (char& c : file)
        if (c == '.') c = '/';
    file += ".so";
    std::string symbol = "luaopen_";
    std::string tail = mod.substr(mod.find('-') == std::string::npos ? 0 : mod.find('-') + 1);
    for (char c : tail) symbol.push_back(c == '.' ? '_' : c);
    // Without a dot the root file is the one CSearcher looks for, so a second try is pointless. A
    // value is still pushed because the caller returns one.
    if (root && mod.find('.') == std::string::npos) {
        lua_pushliteral(L, "");
        return 0;
    }
    return LoadNative(L, file, symbol);
}

int CSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    int r = NativeSearchImpl(L, name, false);
    if (r < 0) return lua_error(L);
    return r == 0 ? 1 : 2;
}

int CRootSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    int r = NativeSearchImpl(L, name, true);
    if (r < 0) return lua_error(L);
    return r == 0 ? 1 : 2;
}

// The std::string made from path ends with this call, so RestrictedLoadlib holds none while it
// calls into Lua.
bool LoadlibAllowed(const char* path) { return InsideNativeFolder(path); }

// package.loadlib limited to the native-library folder.
int RestrictedLoadlib(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    if (!LoadlibAllowed(path)) {
        lua_pushnil(L);
        lua_pushliteral(L, "native libraries may only be loaded from the app library folder");
        lua_pushliteral(L, "absent");
        return 3;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    // Slides the original loadlib under the arguments: with two of them the top is 3, and 3 - 1
    // are passed. After the call the stack holds just the results, so its height is their count.
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Joins the arguments with tabs and prints them as one string. luaL_tolstring honours __tostring,
// and luaL_addvalue takes its result off again, which a luaL_Buffer in use requires.
int Print(lua_State* L) {
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) luaL_addchar(&b, '\t');
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    luaS_DebugPrint(lua_tostring(L, -1));
    return 0;
}

// Keys without a number are skipped, so one function serves types with different fields. The
// lookup is raw, so a value added to the type table is not taken for a field.
int MathToString(lua_State* L) {
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "__name");
    const char* type = lua_tostring(L, -1);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addstring(&b, type ? type : "?");
    luaL_addchar(&b, '(');
    static const char* const kKeys[] = {"x", "y", "z", "w", "r", "g", "b", "a"};
    bool first = true;
    for (const char* key : kKeys) {
        lua_pushstring(L, key);
        if (lua_rawget(L, 1) == LUA_TNUMBER) {
            if (!first) luaL_addstring(&b, ", ");
            first = false;
            lua_pushfstring(L, "%f", lua_tonumber(L, -1));
            lua_remove(L, -2);
            luaL_addvalue(&b);
        } else {
            lua_pop(L, 1);
        }
    }
    luaL_addchar(&b, ')');
    luaL_pushresult(&b);
    return 1;
}

int MathEq(lua_State* L) {
    // Field by field, raw: equal kinds with equal numbers.
    bool eq = true;
    lua_pushnil(L);
    while (eq && lua_next(L, 1)) {
        // The key is copied because lua_rawget replaces it with the other table's value, while
        // lua_next needs the original to continue. After a mismatch that original is still on the
        // stack and is popped below the loop.
        lua_pushvalue(L, -2);
        lua_rawget(L, 2);
        eq = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 2);
    }
    if (!eq) lua_pop(L, 1);
    lua_pushboolean(L, eq && lua_rawlen(L, 1) == lua_rawlen(L, 2));
    return 1;
}

// Vector3.New(1, 2) reads from slot 1 and Vector3:New(1, 2) from slot 2; both give (1, 2, 0),
// since missing or nil components take their default. The fourth component of Quaternion and Color
// defaults to 1. Matrix4x4 ignores its arguments.
template <MathKind K>
int MathNew(lua_State* L) {
    // Class table at 1 when called as Vector3.New(...) with a colon; plain calls start at 1.
    int a = lua_istable(L, 1) ? 2 : 1;
    auto num = [L, a](int i, float def) {
        return lua_isnoneornil(L, a + i) ? def : static_cast<float>(luaL_checknumber(L, a + i));
    };
    bool failed = false;
    try {
        if constexpr (K == MathKind::Vector2) Push(L, OvraEngine::Vector2(num(0, 0), num(1, 0)));
        if constexpr (K == MathKind::Vector3) Push(L, OvraEngine::Vector3(num(0, 0), num(1, 0), num(2, 0)));
        if constexpr (K == MathKind::Vector4) Push(L, OvraEngine::Vector4(num(0, 0), num(1, 0), num(2, 0), num(3, 0)));
        if constexpr (K == MathKind::Quaternion)
            Push(L, OvraEngine::Quaternion(num(0, 0), num(1, 0), num(2, 0), num(3, 1)));
        if constexpr (K == MathKind::Color) Push(L, OvraEngine::Color(num(0, 0), num(1, 0), num(2, 0), num(3, 1)));
        if constexpr (K == MathKind::Matrix4x4) Push(L, OvraEngine::Matrix4x4());
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) return luaL_error(L, "cannot make value");  // raised outside the handler
    return 1;
}

// One table plays three parts: metatable, home of the methods through __index, and the global that
// scripts call New on. The registry reference keeps it alive even when a script assigns over the
// global.
void MakeMathType(lua_State* L, StateCore& core, MathKind kind, const char* name, lua_CFunction ctor) {
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");  // scripts may add methods to the type table
    lua_pushcfunction(L, MathToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, MathEq);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, ctor);
    lua_setfield(L, -2, "New");
    lua_pushvalue(L, -1);
    lua_setglobal(L, name);
    core.mathMeta[static_cast<int>(kind)] = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

namespace detail {
// The registry is shared by the threads of a state, so a coroutine finds the same core. Where the
// entry is absent, the lookup gives nil and so a null pointer.
StateCore* TryCoreOf(lua_State* L) {
    if (!L) return nullptr;
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kCoreKey);
    auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return core;
}
}  // namespace detail

// An error value that is neither string nor number is described by its __tostring if that yields a
// string, else by its type name. Level 1 leaves this handler out of the traceback.
int TracebackHandler(lua_State* L) {
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
            msg = lua_tostring(L, -1);
        } else {
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
    }
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// ---- LuaRef ---------------------------------------------------------------------------------
LuaRef::LuaRef(lua_State* L, int index) {
    StateCore* core = detail::TryCoreOf(L);
    if (!core || !core->owner) return;
    Attach(core->owner->core());
    lua_pushvalue(L, index);
    ref_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

void LuaRef::Attach(std::shared_ptr<StateCore> core) {
    core_ = std::move(core);
    head_ = core_.get();
}

// Takes a registry slot of its own, because a dropped reference queues its slot number and a
// shared number would be freed twice.
LuaRef::LuaRef(const LuaRef& other) {
    if (other.valid()) {
        Attach(other.core_);
        lua_rawgeti(core_->L, LUA_REGISTRYINDEX, other.ref_);
        ref_ = luaL_ref(core_->L, LUA_REGISTRYINDEX);
    }
}

LuaRef::LuaRef(LuaRef&& other) noexcept
    : core_(std::move(other.core_)), head_(std::exchange(other.head_, nullptr)), ref_(std::exchange(other.ref_, LUA_NOREF)) {}

LuaRef& LuaRef::operator=(const LuaRef& other) {
    if (this != &other) {
        LuaRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
    if (this != &other) {
        Reset();
        core_ = std::move(other.core_);
        head_ = std::exchange(other.head_, nullptr);
        ref_ = std::exchange(other.ref_, LUA_NOREF);
    }
    return *this;
}

LuaRef::~LuaRef() { Reset(); }

// The number is queued before core_ is let go, as the queue lives there. Once the state is closed
// there is no registry to clean, and LUA_REFNIL holds no slot.
void LuaRef::Reset() {
    if (core_ && core_->L && ref_ != LUA_NOREF && ref_ != LUA_REFNIL) core_->pending.push_back(ref_);
    core_.reset();
    head_ = nullptr;
    ref_ = LUA_NOREF;
}

int LuaRef::type() const {
    if (!valid()) return LUA_TNONE;
    int t = lua_rawgeti(core_->L, LUA_REGISTRYINDEX, ref_);
    lua_pop(core_->L, 1);
    return t;
}

// Slot numbers are not compared, because two slots can hold the same value, as copies do.
// References into different states are unequal.
bool operator==(const LuaRef& a, const LuaRef& b) {
    if (!a.valid() || !b.valid()) return a.valid() == b.valid();
    if (a.head_ != b.head_) return false;
    lua_State* L = a.head_->L;
    a.Push(L);
    b.Push(L);
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

// Raw access runs no metamethod, so no script code runs outside a protected call. The referenced
// value must be a table, as lua_rawget requires.
Value LuaTable::Get(std::string_view key) const {
    lua_State* L = state();
    if (!L) return Value();
    LuaRef::Push(L);
    lua_pushlstring(L, key.data(), key.size());
    lua_rawget(L, -2);
    Value v = Value::FromLua(L, -1);
    lua_pop(L, 2);
    return v;
}

Value LuaTable::Get(lua_Integer index) const {
    lua_State* L = state();
    if (!L) return Value();
    LuaRef::Push(L);
    lua_rawgeti(L, -1, index);
    Value v = Value::FromLua(L, -1);
    lua_pop(L, 2);
    return v;
}

// Ignores __len. In a table with holes the result may be any border, as with the raw length in
// Lua.
size_t LuaTable::Length() const {
    lua_State* L = state();
    if (!L) return 0;
    LuaRef::Push(L);
    size_t n = lua_rawlen(L, -1);
    lua_pop(L, 1);
    return n;
}

// ---- LuaState -------------------------------------------------------------------------------
LuaState::LuaState() : core_(std::make_shared<StateCore>()) {
    head_ = core_.get();
    lua_State* L = luaL_newstate();
    if (!L) throw std::bad_alloc();
    core_->L = L;
    core_->owner = this;
    // TryCoreOf finds the core through this entry, so it is stored before the rest of the setup.
    lua_pushlightuserdata(L, core_.get());
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kCoreKey);
    luaL_openlibs(L);
    luaS_InstallBreakHook(L);
    // PCallAt reads this flag without a null check, so it must be set before the first protected
    // call.
    core_->breakRaised = BreakFlagOf(L);
    // Comes after luaL_openlibs, which would otherwise put the standard print back.
    lua_pushcfunction(L, Print);
    lua_setglobal(L, "print");

    MakeMathType(L, *core_, MathKind::Vector2, "Vector2", MathNew<MathKind::Vector2>);
    MakeMathType(L, *core_, MathKind::Vector3, "Vector3", MathNew<MathKind::Vector3>);
    MakeMathType(L, *core_, MathKind::Vector4, "Vector4", MathNew<MathKind::Vector4>);
    MakeMathType(L, *core_, MathKind::Quaternion, "Quaternion", MathNew<MathKind::Quaternion>);
    MakeMathType(L, *core_, MathKind::Color, "Color", MathNew<MathKind::Color>);
    MakeMathType(L, *core_, MathKind::Matrix4x4, "Matrix4x4", MathNew<MathKind::Matrix4x4>);

    lua_newtable(L);  // identity cache: one userdata per object while scripts hold it
    lua_newtable(L);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    core_->cacheRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // Objects of no registered class still cross as userdata (without members).
    core_->rootClass = detail::DefineClass(L, "ovra.lua.object", "", typeid(OvraEngine::Object));
    // The maps hold plain pointers, so erasing the entries leaves rootClass usable and frees the
    // type for a later registration of Object. The global ovra, the first part of the temporary
    // name, is cleared as well.
    core_->byType.erase(std::type_index(typeid(OvraEngine::Object)));
    core_->byName.erase("ovra.lua.object");
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushnil(L);
    lua_setfield(L, -2, "ovra");
    lua_pop(L, 1);

    ArrangeSearchers();
}

// The core stays whole through lua_close, since finalizers run there and may still look it up.
// Setting L to null afterwards turns outside references invalid, and queued slot numbers are
// discarded with the registry gone. The lookup maps are emptied before the deques that own their
// targets.
LuaState::~LuaState() {
    lua_State* L = core_->L;
    luaS_RemoveBreakHook(L);
    lua_close(L);
    core_->L = nullptr;
    core_->owner = nullptr;
    core_->pending.clear();
    core_->byName.clear();
    core_->byType.clear();
    core_->functionsByKey.clear();
    core_->accessors.clear();
    core_->functions.clear();
    core_->classes.clear();
}

// Fetches the original loadlib before replacing it, and keeps it as an upvalue of the two library
// searchers and of RestrictedLoadlib. Of the standard searchers just the preload one is carried
// over. The package table must exist, so luaL_openlibs comes first.
void LuaState::ArrangeSearchers() {
    lua_State* L = core_->L;
    lua_getglobal(L, "package");
    int package = lua_gettop(L);
    lua_getfield(L, package, "searchers");
    int old = lua_gettop(L);
    lua_getfield(L, package, "loadlib");
    int loadlib = lua_gettop(L);

    lua_createtable(L, 5, 0);
    lua_rawgeti(L, old, 1);  // preload
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, LoaderSearcher);
    lua_rawseti(L, -2, 2);
    lua_pushcfunction(L, NativeSearcher);
    lua_rawseti(L, -2, 3);
    // The standard native-library searchers, limited to the app's own library folder.
    lua_pushvalue(L, loadlib);
    lua_pushcclosure(L, CSearcher, 1);
    lua_rawseti(L, -2, 4);
    lua_pushvalue(L, loadlib);
    lua_pushcclosure(L, CRootSearcher, 1);
    lua_rawseti(L, -2, 5);
    lua_setfield(L, package, "searchers");

    lua_pushvalue(L, loadlib);
    lua_pushcclosure(L, RestrictedLoadlib, 1);
    lua_setfield(L, package, "loadlib");
    lua_settop(L, package - 1);
}


LuaState* LuaState::From(lua_State* L) {
    StateCore* core = detail::TryCoreOf(L);
    return core ? core->owner : nullptr;
}

void LuaState::SetFileLoader(FileLoader loader) { LoaderSlot() = std::move(loader); }
const FileLoader& LuaState::fileLoader() { return LoaderSlot(); }
void LuaState::SetNativeModuleHook(NativeModuleHook hook) { HookSlot() = hook; }
NativeModuleHook LuaState::nativeModuleHook() { return HookSlot(); }
void LuaState::SetNativeLibraryFolder(std::string folder) { NativeFolderSlot() = std::move(folder); }
const std::string& LuaState::nativeLibraryFolder() { return NativeFolderSlot(); }

// With top 5 and two arguments the function is at 3; the handler goes in there and the function
// moves to 4. Results then start at 4, or on failure nothing is left above the handler, so
// removing slot 3 fits both cases.
bool LuaState::PCall(int nargs, int nresults) {
    lua_State* L = core_->L;
    int func = lua_gettop(L) - nargs;
    lua_pushcfunction(L, TracebackHandler);
    lua_insert(L, func);
    bool ok = PCallAt(func, nargs, nresults);
    lua_remove(L, func);
    return ok;
}

void LuaState::ClearBreak() { luaS_ClearBreakSig(core_->L); }

// Copies the text before the pop, after which Lua may collect the string. errorHandler then runs
// with the message already off the stack.
void LuaState::ReportFailure() {
    lua_State* L = core_->L;
    std::string message;
    if (const char* m = lua_tostring(L, -1)) message = m;
    lua_pop(L, 1);
    if (errorHandler)
        errorHandler(message);
    else
        OvraEngine::Debug::LogError(message);
}

bool LuaState::DoFile(const std::string& name, std::vector<Value>* results) {
    lua_State* L = core_->L;
    std::string bytes;
    if (!LoadBytes(name, bytes)) {
        OvraEngine::Debug::LogError(OvraEngine::Format("Can't find {0}", name));
        return false;
    }
    StripBom(bytes);
    int base = lua_gettop(L);
    std::string chunk = "@" + name;
    if (luaLS_loadbuffer(L, bytes.data(), bytes.size(), chunk.c_str()) != 0) {
        // Copied before lua_settop drops the Lua string; the throw then leaves the stack as the
        // caller had it.
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "load error";
        lua_settop(L, base);
        throw LoadError(message);
    }
    bool ok = PCall(0, LUA_MULTRET);
    // PCall has taken its handler out, so the results start at base + 1. They are appended to
    // whatever the vector already holds.
    if (ok && results)
        for (int i = base + 1; i <= lua_gettop(L); ++i) results->push_back(Value::FromLua(L, i));
    lua_settop(L, base);
    return ok;
}

bool LuaState::DoString(std::string_view code, const std::string& chunkName, std::vector<Value>* results) {
    lua_State* L = core_->L;
    int base = lua_gettop(L);
    if (luaL_loadbufferx(L, code.data(), code.size(), chunkName.c_str(), "t") != LUA_OK) {
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "load error";
        lua_settop(L, base);
        if (errorHandler)
            errorHandler(message);
        else
            OvraEngine::Debug::LogError(message);
        return false;
    }
    bool ok = PCall(0, LUA_MULTRET);
    if (ok && results)
        for (int i = base + 1; i <= lua_gettop(L); ++i) results->push_back(Value::FromLua(L, i));
    lua_settop(L, base);
    return ok;
}

namespace {
// Pushes the value at a dotted global path with raw lookups (nil when any step is missing).
void PushPath(lua_State* L, std::string_view path) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    size_t start = 0;
    for (;;) {
        // For OvraEngine.Time the dot is at 10, so the first part is OvraEngine and start becomes
        // 11; the next pass finds no dot, looks up Time and returns. Removing the parent table
        // each time leaves one value.
        size_t dot = path.find('.', start);
        std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (lua_type(L, -1) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        lua_pushlstring(L, part.data(), part.size());
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (dot == std::string_view::npos) return;
        start = dot + 1;
    }
}
}  // namespace

Value LuaState::GetGlobal(std::string_view path) const {
    lua_State* L = core_->L;
    PushPath(L, path);
    Value v = Value::FromLua(L, -1);
    lua_pop(L, 1);
    return v;
}

LuaFunction LuaState::GetFunction(std::string_view path) const {
    lua_State* L = core_->L;
    PushPath(L, path);
    LuaFunction f;
    // Takes its own reference before the pop. A table with __call does not qualify.
    if (lua_type(L, -1) == LUA_TFUNCTION) f = LuaFunction(L, -1);
    lua_pop(L, 1);
    return f;
}

// Swaps the list out first, so the member is empty and can take new drops while these slots are
// freed. CheckRef comes here only with something queued, so an idle frame leaves the counter
// unchanged.
void LuaState::ReleasePending() {
    std::vector<int> refs;
    refs.swap(core_->pending);
    ++core_->releases;
    for (int r : refs) luaL_unref(core_->L, LUA_REGISTRYINDEX, r);
}

size_t LuaState::pendingReleases() const { return core_->pending.size(); }

}  // namespace ovra::lua
