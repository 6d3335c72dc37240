// Internal: the userdata that carries an engine object into Lua.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "lua/binding/class.h"

namespace ovra::lua::detail {

struct ObjectBox {
    static constexpr uint32_t kMagic = 0x0b1ec7a1u;
    uint32_t magic;
    ClassInfo* cls;
    OvraEngine::WeakRef<OvraEngine::Object> ref;
};

ObjectBox* AsBox(lua_State* L, int index);
std::string ClassNameOf(lua_State* L, const std::type_info& type);

}  // namespace ovra::lua::detail
