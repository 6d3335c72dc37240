// Internal: the userdata that carries an engine object into Lua.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "lua/binding/class.h"

namespace ovra::lua::detail {

struct ObjectBox {
    static constexpr uint32_t kMagic = 0x0b1ec7a1u;
    uint32_t magic;
    ClassInfo* cls;
    OvraEngine::WeakRef<OvraEngine::Object> ref;
    // Set for objects the script owns (pushed as shared_ptr); released by __gc.
    std::shared_ptr<OvraEngine::Object> owner;
};

ObjectBox* AsBox(lua_State* L, int index);
std::string ClassNameOf(lua_State* L, const std::type_info& type);

}  // namespace ovra::lua::detail
