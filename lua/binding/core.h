// Internal: what a LuaState keeps besides the VM. Not for use outside the binding layer.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "lua/binding/class.h"

namespace ovra::lua {

struct StateCore : StateCoreHead {
    int mathMeta[static_cast<int>(MathKind::Count)] = {};
    int cacheRef = LUA_NOREF;  // control block -> userdata, weak values

    std::deque<std::unique_ptr<ClassInfo>> classes;
    std::deque<std::unique_ptr<FunctionInfo>> functions;
    std::deque<std::unique_ptr<Accessor>> accessors;
    std::unordered_map<std::string, ClassInfo*> byName;
    std::unordered_map<std::type_index, ClassInfo*> byType;
    std::unordered_map<std::string, FunctionInfo*> functionsByKey;
    ClassInfo* rootClass = nullptr;  // objects of no registered class
};

namespace detail {
// The state's core; throws for a state not made by LuaState.
StateCore& CoreOf(lua_State* L);
StateCore* TryCoreOf(lua_State* L);
}  // namespace detail

}  // namespace ovra::lua
