/*
 * Keeps one process-wide table of engine types, searchable by full name and by C++ type, plus the
 * order of registration. Lookups and insertions go through Reg(), which registers the core types
 * on first use, so a game type can name ScriptBehaviour as its parent without a setup call.
 * Entries are not removed, so TypeInfo pointers stay valid.
 */
#include "engine/core/type_registry.h"

#include <map>

#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_behaviour.h"
#include "engine/core/transform.h"

namespace OvraEngine {

namespace {

// by_name owns the entries; by_type and order only point at them. std::less<> lets the map be
// searched with a string_view without building a string.
struct Registry {
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> by_name;
    std::unordered_map<std::type_index, TypeInfo*> by_type;
    std::vector<TypeInfo*> order;
};

Registry& Raw() {
    static Registry* r = new Registry();  // types outlive every static that might look them up
    return *r;
}

Registry& Reg() {
    static bool core_done = false;
    if (!core_done) {
        // Set before the call, because RegisterCoreTypes comes back here through Find and Add; set
        // afterwards, the first lookup would recurse without end.
        core_done = true;
        RegisterCoreTypes();
    }
    return Raw();
}

std::string ShortName(const std::string& full) {
    auto dot = full.rfind('.');
    return dot == std::string::npos ? full : full.substr(dot + 1);
}

}  // namespace

// name_ is built from the member full_name_, since the parameter has been moved from by then; this
// relies on full_name_ being declared before name_.
TypeInfo::TypeInfo(std::string full_name, const TypeInfo* parent, std::type_index cpp_type, Factory factory,
                   Test test, bool is_component)
    : full_name_(std::move(full_name)),
      name_(ShortName(full_name_)),
      parent_(parent),
      cpp_type_(cpp_type),
      factory_(factory),
      test_(test),
      is_component_(is_component) {}

bool TypeInfo::IsA(const TypeInfo* other) const {
    for (const TypeInfo* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

TypeInfo* TypeRegistry::Add(std::string fullName, const TypeInfo* parent, std::type_index type,
                            TypeInfo::Factory factory, TypeInfo::Test test, bool is_component) {
    Registry& r = Reg();
    // The C++ type is checked before the name, so a repeated registration gets the first entry
    // back, even when it passes a different name or parent.
    if (auto it = r.by_type.find(type); it != r.by_type.end()) return it->second;
    if (fullName.empty()) {
        Debug::LogError("TypeRegistry: a type needs a non-empty full name");
        return nullptr;
    }
    if (r.by_name.count(fullName)) {
        Debug::LogError(Format("TypeRegistry: the name '{0}' is already taken by another type", fullName));
        return nullptr;
    }
    // fullName is copied here because it is moved into the map key below.
    auto info = std::unique_ptr<TypeInfo>(new TypeInfo(fullName, parent, type, factory, test, is_component));
    TypeInfo* raw = info.get();
    r.by_name.emplace(std::move(fullName), std::move(info));
    r.by_type.emplace(type, raw);
    r.order.push_back(raw);
    return raw;
}

TypeInfo* TypeRegistry::ReportMissingParent(const std::string& fullName, const char* parentName) {
    Debug::LogError(Format("TypeRegistry: '{0}' cannot be registered before its parent type ({1})", fullName, parentName));
    return nullptr;
}

const TypeInfo* TypeRegistry::Find(std::string_view fullName) { return FindMutable(fullName); }

TypeInfo* TypeRegistry::FindMutable(std::string_view fullName) {
    Registry& r = Reg();
    auto it = r.by_name.find(fullName);
    return it == r.by_name.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::FindWithEnginePrefix(std::string_view name) {
    if (const TypeInfo* t = Find(name)) return t;
    std::string prefixed = "OvraEngine.";
    prefixed += name;
    return Find(prefixed);
}

const TypeInfo* TypeRegistry::Find(const std::type_info& type) {
    Registry& r = Reg();
    auto it = r.by_type.find(std::type_index(type));
    return it == r.by_type.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::TypeOf(const Object* obj) {
    if (!obj) return nullptr;
    if (const TypeInfo* t = Find(typeid(*obj))) return t;
    // Nearest registered ancestor: the most derived registered type the object is an instance of.
    const TypeInfo* best = nullptr;
    // For an unregistered subclass of ScriptBehaviour, best moves from Object to Component,
    // Behaviour and ScriptBehaviour, while GameObject and Transform fail the instance test.
    for (const TypeInfo* t : Reg().order)
        if (t->IsInstance(obj) && (!best || t->IsA(best))) best = t;
    return best;
}

std::vector<const TypeInfo*> TypeRegistry::All() {
    Registry& r = Reg();
    return {r.order.begin(), r.order.end()};
}

void RegisterCoreTypes() {
    // Bases come before derived types, because Register looks the parent up and fails when it is
    // not there yet.
    TypeRegistry::RegisterAbstract<Object>("OvraEngine.Object");
    TypeRegistry::RegisterAbstract<GameObject, Object>("OvraEngine.GameObject");
    TypeRegistry::RegisterAbstract<Component, Object>("OvraEngine.Component");
    TypeRegistry::RegisterAbstract<Transform, Component>("OvraEngine.Transform");
    TypeRegistry::RegisterAbstract<Behaviour, Component>("OvraEngine.Behaviour");
    TypeRegistry::RegisterAbstract<ScriptBehaviour, Behaviour>("OvraEngine.ScriptBehaviour");
}

}  // namespace OvraEngine
