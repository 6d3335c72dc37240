/*
 * Keeps one process-wide list of script binders and flattens it into the ordered functions that
 * the script host calls. Collecting takes a snapshot, so a binder added afterwards appears only in
 * the next collection.
 */
#include "framework/script/binder_registry.h"

#include <algorithm>

namespace ovra {
namespace {
std::vector<LuaBinder>& List() {
    // Built on first use, so set-up code in other source files can add binders whatever the order
    // of static initialisation.
    static std::vector<LuaBinder> list;
    return list;
}
}  // namespace

void LuaBinderRegistry::Add(LuaBinder binder) { List().push_back(std::move(binder)); }

bool LuaBinderRegistry::AddOnce(LuaBinder binder) {
    auto& list = List();
    if (std::any_of(list.begin(), list.end(), [&](const LuaBinder& b) { return b.name == binder.name; }))
        return false;
    list.push_back(std::move(binder));
    return true;
}

void LuaBinderRegistry::Remove(const std::string& name) {
    auto& list = List();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const LuaBinder& b) { return b.name == name; }),
               list.end());
}

void LuaBinderRegistry::Clear() { List().clear(); }

const std::vector<LuaBinder>& LuaBinderRegistry::binders() { return List(); }

std::vector<BindFunction> LuaBinderRegistry::CollectBindInfo() {
    std::vector<const LuaBinder*> sorted;
    for (const LuaBinder& b : List()) sorted.push_back(&b);
    // Sorting pointers leaves the stored list in its order of adding; orders 20, 10, 20 come out
    // as 10, then both 20s as added.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LuaBinder* a, const LuaBinder* b) { return a->order < b->order; });
    std::vector<BindFunction> out;
    for (const LuaBinder* b : sorted) {
        if (!b->getBindList) continue;
        for (BindFunction f : b->getBindList())
            if (f) out.push_back(f);
    }
    return out;
}

}  // namespace ovra
