// Script classes of the bundle sets: AssetBundles.AssetBundleSet (every reader and writer, the
// fields, construction by New(path[, use_hash_name]) or a call of the class, and GetList /
// GetSubset answering true and a new table) and AssetBundles.AssetBundleConst (the constants, the
// folders, GetPlatformName, GetLangABName / GetDependLangDict answering true and the value, and
// the settable lang_abname, depend_lang_dict, builtin_white_list and builtin_black_list).
#pragma once

#include <lua.hpp>

namespace ovra::AssetBundles {

void RegisterBundleSetClasses(lua_State* L);

}  // namespace ovra::AssetBundles
