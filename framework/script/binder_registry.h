// The list of script binding registration functions, in binder order.
//
// Each part of the program that exposes classes to the scripts adds one binder, explicitly, from
// its own set-up code (no static-initialisation tricks, so the linker cannot drop one):
//
//   ovra::LuaBinderRegistry::Add({"ovra.ui", 20, [] { return std::vector<ovra::BindFunction>{
//       &RegisterImage, &RegisterButton}; }});
//
// The script host collects the functions of all binders sorted by order (ascending; equal
// orders keep the order they were added in) and calls them with the new state, in that order.
// Parents must come before their children, so a binder's list is ordered parent-first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <lua.hpp>

namespace ovra {

using BindFunction = void (*)(lua_State* L);

struct LuaBinder {
    std::string name;
    int order = 0;
    // The binder's registration functions; an empty function adds nothing.
    std::function<std::vector<BindFunction>()> getBindList;
};

class LuaBinderRegistry {
public:
    static void Add(LuaBinder binder);
    // Adds the binder unless one of that name is there already; answers whether it was added.
    static bool AddOnce(LuaBinder binder);
    static void Remove(const std::string& name);
    static void Clear();
    static const std::vector<LuaBinder>& binders();
    // The registration functions of every binder, in binder order.
    static std::vector<BindFunction> CollectBindInfo();
};

}  // namespace ovra
