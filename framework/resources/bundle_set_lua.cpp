/*
 * Exposes bundle sets and the bundle constants to Lua scripts. A set is a native object reached
 * through properties and methods, and its maps are handed out as freshly built tables, so editing
 * such a table leaves the set unchanged. The constants mix fixed values with fields computed or
 * stored natively; a metatable on their class table sends reads and writes of those fields to the
 * static members behind them. Other keys fall through to the parent's table on a read and into the
 * class table on a write.
 */
#include "framework/resources/bundle_set_lua.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/resources/load_operation_lua.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra::AssetBundles {

namespace {

using lua::Call;
using lua::ManualCall;
using Set = AssetBundleSet;
using Str = const std::string&;

// ---- AssetBundleSet ---------------------------------------------------------------------------

void PushText(lua_State* L, std::string_view text) { lua_pushlstring(L, text.data(), text.size()); }

// t[key] = the value on top of the stack, t just below it.
void SetField(lua_State* L, std::string_view key) {
    // The stack goes from t, value to t, value, key and then t, key, value, the order lua_settable
    // pops; t ends on top again. Pushing the key by length lets it be a view with no terminator.
    PushText(L, key);
    lua_insert(L, -2);
    lua_settable(L, -3);
}

// Leaves one new table on the stack, keyed by the map's key, with each entry's own name_ repeated
// inside it. The size given to lua_createtable only reserves slots, so an empty set gives an empty
// table rather than nil.
void PushList(lua_State* L, const Set& set) {
    lua_createtable(L, 0, static_cast<int>(set.list_.size()));
    for (const auto& [name, info] : set.list_) {
        lua_createtable(L, 0, 5);
        PushText(L, info.name_);
        lua_setfield(L, -2, "name");
        PushText(L, info.md5_);
        lua_setfield(L, -2, "md5");
        lua::Push(L, info.size_);
        lua_setfield(L, -2, "size");
        lua::Push(L, info.state_);
        lua_setfield(L, -2, "state");
        if (info.hash_name_)
            PushText(L, *info.hash_name_);
        else
            lua_pushnil(L);
        // Storing nil creates no field, so a script sees an entry without a hash name as hash_name
        // == nil, and pairs() skips it.
        lua_setfield(L, -2, "hash_name");
        SetField(L, name);
    }
}

// Each subset becomes a table of bundle name = true, so a script tests membership with
// subsets[name][ab] instead of searching. The order of ab_names_ is lost and a repeated name
// collapses into one key.
void PushSubsets(lua_State* L, const Set& set) {
    lua_createtable(L, 0, static_cast<int>(set.subset_map_.size()));
    for (const auto& [name, info] : set.subset_map_) {
        lua_createtable(L, 0, static_cast<int>(info.ab_names_.size()));
        for (const auto& ab : info.ab_names_) {
            lua_pushboolean(L, 1);
            SetField(L, ab);
        }
        SetField(L, name);
    }
}

int GetList(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        Set* set = call.Self<Set>();
        call.Success();
        call.Push(true);
        PushList(call.L(), *set);
    });
}

int GetSubset(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        Set* set = call.Self<Set>();
        call.Success();
        call.Push(true);
        PushSubsets(call.L(), *set);
    });
}

// Add(name, md5, size, hash_name) and Add(name, md5, size, status) share an argument count: the
// kind of the last argument picks the form.
int Add(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        Set* set = call.Self<Set>();
        // The count includes the set itself at index 1: 4 means name, md5 and size alone, 5 adds
        // the hash name or the state.
        if (call.ArgCount() != 4 && call.ArgCount() != 5) call.NoMatch();
        const std::string name = call.Arg<std::string>(2);
        const std::string md5 = call.Arg<std::string>(3);
        const int32_t size = call.Arg<int32_t>(4);
        // Tests the Lua type, not whether the value converts: 2 is taken as a state, while "2" is
        // a string and goes in as a hash name. With four arguments index 5 holds no value, so the
        // last branch passes an empty optional, whose type also selects the hash name overload.
        if (call.TypeOf(5) == LUA_TNUMBER)
            set->Add(name, md5, size, call.Arg<int32_t>(5));
        else if (call.ArgCount() == 5)
            set->Add(name, md5, size, call.Arg<std::optional<std::string>>(5));
        else
            set->Add(name, md5, size, std::optional<std::string>());
        call.Success();
    });
}

// New(path[, use_hash_name]) from `First`; the script owns the set it made.
template <int First>
int NewSet(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        const std::string path = call.Arg<std::string>(First);
        // Follows Lua truth, where only nil and false count as false: New(path, 0) turns hash
        // names on.
        const bool hash = call.TypeOf(First + 1) != LUA_TNONE && lua_toboolean(call.L(), First + 1);
        auto set = std::make_shared<Set>(path, hash);
        call.Success();
        PushOwnedObject(call.L(), set);
    });
}

// Fields bound with a getter alone, manifest_ and use_hash_name_, have no setter for scripts. The
// Write methods are bound twice, so a script may leave the path out or pass an optional one; a
// missing optional reaches the set as an empty string, whereas ReadManifest forwards its optional
// unchanged.
void RegisterSet(lua_State* L) {
    auto cls =
        lua::Class<Set>(L, "AssetBundles.AssetBundleSet", "OvraEngine.Object")
            .StaticRaw("New", &NewSet<1>)
            .Property("path_", [](Set& s) { return s.path_; }, [](Set& s, Str v) { s.path_ = v; })
            .Property("svn_version_", [](Set& s) { return s.svn_version_; }, [](Set& s, int32_t v) { s.svn_version_ = v; })
            .Property("md5_", [](Set& s) { return s.md5_; },
                      [](Set& s, std::optional<std::string> v) { s.md5_ = std::move(v); })
            .Property("time_", [](Set& s) { return s.time_; },
                      [](Set& s, std::optional<std::string> v) { s.time_ = std::move(v); })
            .Property("manifest_", [](Set& s) { return static_cast<OvraEngine::Object*>(s.manifest_.get()); })
            .Property("use_hash_name_", [](Set& s) { return s.use_hash_name_; })
            .Property("use_ab_name_", [](Set& s) { return s.use_ab_name_; }, [](Set& s, bool v) { s.use_ab_name_ = v; })
            .Property("is_zip_", [](Set& s) { return s.is_zip_; }, [](Set& s, bool v) { s.is_zip_ = v; })
            .Property("zip_path_", [](Set& s) { return s.zip_path_; }, [](Set& s, Str v) { s.zip_path_ = v; })
            .Method("ReadVersion", [](Set& s) { return s.ReadVersion(); })
            .Method("WriteVersion", [](Set& s) { s.WriteVersion(); })
            .Method("WriteVersion", [](Set& s, std::optional<std::string> p) { s.WriteVersion(p.value_or("")); })
            .Method("ReadSet", [](Set& s) { s.ReadSet(); })
            .Method("WriteSet", [](Set& s) { s.WriteSet(); })
            .Method("WriteSet", [](Set& s, std::optional<std::string> p) { s.WriteSet(p.value_or("")); })
            .Method("ReadSubset", [](Set& s) { s.ReadSubset(); })
            .Method("WriteSubset", [](Set& s) { s.WriteSubset(); })
            .Method("WriteSubset", [](Set& s, std::optional<std::string> p) { s.WriteSubset(p.value_or("")); })
            .Method("ReadState", [](Set& s) { s.ReadState(); })
            .Method("WriteState", [](Set& s) { s.WriteState(); })
            .Method("WriteState", [](Set& s, std::optional<std::string> p) { s.WriteState(p.value_or("")); })
            .Method("SetState", [](Set& s, Str name, int32_t state, bool save) { s.SetState(name, state, save); })
            .Method("CloseStateWriter", [](Set& s) { s.CloseStateWriter(); })
            .Method("ReadManifest", [](Set& s) { s.ReadManifest(); })
            .Method("ReadManifest", [](Set& s, std::optional<std::string> platform) { s.ReadManifest(platform); })
            .Method("ReadZipHead", [](Set& s) { s.ReadZipHead(); })
            .Method("LoadAssetBundle",
                    [](Set& s, Str name) { return static_cast<OvraEngine::Object*>(s.LoadAssetBundle(name)); })
            .Raw("Add", &Add)
            .Method("GetMD5", [](Set& s, Str name) { return s.GetMD5(name); })
            .Method("GetSize", [](Set& s, Str name) { return s.GetSize(name); })
            .Method("GetState", [](Set& s, Str name) { return s.GetState(name); })
            .Raw("GetList", &GetList)
            .Raw("GetSubset", &GetSubset);
    // Shares NewSet<1> with New, so a change to its argument positions affects both ways of making
    // a set.
    lua::detail::AddConstructor(L, cls.info(), {-1, &NewSet<1>});  // Class(...)
}

// ---- AssetBundleConst -------------------------------------------------------------------------

using Const = AssetBundleConst;

// Builds a new table on each call. A script that edits the result changes only its copy; to change
// the dictionary it has to assign a whole table to depend_lang_dict.
void PushDependLangDict(lua_State* L) {
    lua_createtable(L, 0, static_cast<int>(Const::depend_lang_dict.size()));
    for (const auto& [code, uses] : Const::depend_lang_dict) {
        lua::Push(L, uses);
        lua_setfield(L, -2, code.c_str());
    }
}

int GetLangABName(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        call.Success();
        call.Push(true);
        call.Push(Const::lang_abname);
    });
}

int GetDependLangDict(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        call.Success();
        call.Push(true);
        PushDependLangDict(call.L());
    });
}

// The fields that are read live (folders follow the application's paths; the settable ones
// follow the scripts' assignments).
bool PushConstField(lua_State* L, std::string_view key) {
    // A match pushes exactly one value and returns true through the comma operator; a miss leaves
    // the stack untouched, which ConstIndex relies on when it goes on to the parent.
    if (key == "inner_path") return lua::Push(L, Const::inner_path()), true;
    if (key == "external_path") return lua::Push(L, Const::external_path()), true;
    if (key == "download_path") return lua::Push(L, Const::download_path()), true;
    if (key == "lang_abname") return lua::Push(L, Const::lang_abname), true;
    if (key == "builtin_white_list") return lua::Push(L, Const::builtin_white_list), true;
    if (key == "builtin_black_list") return lua::Push(L, Const::builtin_black_list), true;
    if (key == "simulation_mode") return lua::Push(L, Const::simulation_mode), true;
    if (key == "async_map_mode") return lua::Push(L, Const::async_map_mode), true;
    if (key == "depend_lang_dict") return PushDependLangDict(L), true;
    return false;
}

int ConstIndex(lua_State* L) {
    // Lua calls __index only for keys missing from the class table itself, so a live field must
    // never be stored there or this lookup would be bypassed. The type test also keeps
    // lua_tostring from converting a numeric key in place.
    if (lua_type(L, 2) == LUA_TSTRING && PushConstField(L, lua_tostring(L, 2))) return 1;
    if (lua_type(L, lua_upvalueindex(1)) != LUA_TTABLE) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    return 1;
}

// A script table of code -> code, kept in code order (a table has none of its own).
std::vector<std::pair<std::string, std::string>> DictArg(Call& call, int index) {
    if (call.TypeOf(index) != LUA_TTABLE) throw lua::Error("depend_lang_dict takes a table of code = code");
    std::vector<std::pair<std::string, std::string>> dict;
    lua_State* L = call.L();
    lua_pushnil(L);
    // Index must be absolute, since the key and value pushed here would shift a relative one. Each
    // round pops the value and keeps the key, from which lua_next finds the following pair.
    while (lua_next(L, index) != 0) {
        // Checked before lua_tostring, which would turn a numeric key into a string in place and
        // confuse lua_next. Throwing here also comes before the caller's assignment, so a bad
        // table leaves the previous dictionary whole.
        if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
            lua_pop(L, 2);
            throw lua::Error("depend_lang_dict takes a table of code = code");
        }
        dict.emplace_back(lua_tostring(L, -2), lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // Traversal order is unspecified, so sorting makes the result repeatable: th = "en", ja = "en"
    // is stored as ja, then th. Table keys are unique, so the code alone decides the order.
    std::sort(dict.begin(), dict.end());
    return dict;
}

int ConstNewIndex(lua_State* L) {
    const std::string_view key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    if (key == "lang_abname" || key == "builtin_white_list" || key == "builtin_black_list" ||
        key == "depend_lang_dict") {
        // The captured key is a view into the Lua string at index 2, valid while that argument
        // stays on the stack during this call.
        return ManualCall(L, [key](Call& call) {
            if (key == "lang_abname")
                Const::lang_abname = call.Arg<std::string>(3);
            else if (key == "builtin_white_list")
                Const::builtin_white_list = call.Arg<std::vector<std::string>>(3);
            else if (key == "builtin_black_list")
                Const::builtin_black_list = call.Arg<std::vector<std::string>>(3);
            else
                Const::depend_lang_dict = DictArg(call, 3);
            call.Success();
        });
    }
    // Without this branch the raw store below would put a plain value in the class table, and
    // later reads would find it instead of the live field.
    if (key == "inner_path" || key == "external_path" || key == "download_path" || key == "simulation_mode" ||
        key == "async_map_mode") {
        return luaL_error(L, "AssetBundleConst.%s is read-only", lua_tostring(L, 2));
    }
    // Trims extra arguments so that key and value are on top, as lua_rawset expects. The raw store
    // skips __newindex; an ordinary one would call this function again without end.
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

void RegisterConst(lua_State* L) {
    auto cls = lua::Class<Const>(L, "AssetBundles.AssetBundleConst")
                   .Constant("build_path", Const::build_path)
                   .Constant("export_path", Const::export_path)
                   .Constant("set_filename", Const::set_filename)
                   .Constant("state_filename", Const::state_filename)
                   .Constant("subset_filename", Const::subset_filename)
                   .Constant("set_version_filename", Const::set_version_filename)
                   .Constant("inner_md5_filename", Const::inner_md5_filename)
                   .Constant("app_version_filename", Const::app_version_filename)
                   .Constant("subset_rule_path", Const::subset_rule_path)
                   .Constant("subset_app_name", Const::subset_app_name)
                   .Constant("subset_all_name", Const::subset_all_name)
                   .Constant("asset_delivery_path", Const::asset_delivery_path)
                   .Constant("asset_delivery_pack_name", Const::asset_delivery_pack_name)
                   .Constant("asset_delivery_pack_folder", Const::asset_delivery_pack_folder)
                   .Constant("encrypt", Const::encrypt)
                   .Constant("simulation_mode_key", Const::simulation_mode_key)
                   .Constant("async_map_mode_key", Const::async_map_mode_key)
                   .Static("GetPlatformName", [] { return Const::GetPlatformName(); })
                   .StaticRaw("GetLangABName", &GetLangABName)
                   .StaticRaw("GetDependLangDict", &GetDependLangDict);
    lua::detail::PushClassTable(L, cls.info());
    // An existing metatable is extended in place. Otherwise a new one is made, and duplicated
    // first because lua_setmetatable pops its copy; both paths leave the class table with the
    // metatable above it.
    if (!lua_getmetatable(L, -1)) {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -3);
    }
    // Fetched before __index is replaced, and then kept as the closure's upvalue, so inherited
    // names still resolve. On a new metatable it is nil, and ConstIndex answers unknown names with
    // nil.
    lua_getfield(L, -1, "__index");  // the parent's table, if any
    lua_pushcclosure(L, &ConstIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &ConstNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_pop(L, 2);
}

}  // namespace

// The class tables belong to the given state, so another Lua state needs its own call, while the
// static Const fields behind them are shared between states.
void RegisterBundleSetClasses(lua_State* L) {
    RegisterSet(L);
    RegisterConst(L);
}

}  // namespace ovra::AssetBundles
