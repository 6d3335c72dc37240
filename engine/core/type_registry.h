// Registry of object types by full name ("OvraEngine.Transform", "OvraEngine.UI.Image", or a
// subsystem's own name). Each entry knows its parent type (is-a chain), how to test an object
// for membership, how to make a new instance, and carries attachments that other layers hang on
// it (the authored-data layer stores its field declarations there, the script layer its class).
//
//   TypeRegistry::Register<MyMover, ScriptBehaviour>("MyMover");
//   go->AddComponent("MyMover");
//
// The parent must be registered first. Process-wide, main thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/core/object.h"

namespace OvraEngine {

class Component;

class TypeInfo {
public:
    using Factory = std::unique_ptr<Object> (*)();
    using Test = bool (*)(const Object*);

    const std::string& fullName() const { return full_name_; }
    // The part after the last '.', e.g. "Transform".
    const std::string& name() const { return name_; }
    const TypeInfo* parent() const { return parent_; }
    std::type_index cppType() const { return cpp_type_; }

    // This type or one of its ancestors is `other`.
    bool IsA(const TypeInfo* other) const;
    // The object is of this type or of a type derived from it (C++ class test, so it also holds
    // for unregistered subclasses).
    bool IsInstance(const Object* obj) const { return obj && test_(obj); }
    bool isComponent() const { return is_component_; }
    bool isAbstract() const { return factory_ == nullptr; }

    // A new instance (null for abstract types). Components made this way are not attached yet;
    // GameObject::AddComponent(typeName) attaches them.
    std::unique_ptr<Object> Create() const { return factory_ ? factory_() : nullptr; }

    // Attachments by key; the value type is the attaching layer's business.
    template <class T>
    void SetAttachment(const std::string& key, std::shared_ptr<T> value) {
        attachments_[key] = std::static_pointer_cast<void>(std::move(value));
    }
    template <class T>
    T* GetAttachment(const std::string& key) const {
        auto it = attachments_.find(key);
        return it == attachments_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    friend class TypeRegistry;
    TypeInfo(std::string full_name, const TypeInfo* parent, std::type_index cpp_type, Factory factory,
             Test test, bool is_component);

    std::string full_name_;
    std::string name_;
    const TypeInfo* parent_;
    std::type_index cpp_type_;
    Factory factory_;
    Test test_;
    bool is_component_;
    std::unordered_map<std::string, std::shared_ptr<void>> attachments_;
};

class TypeRegistry {
public:
    // Registers T under `fullName` with `Parent` as its parent (void = a root such as Object).
    // Registering the same C++ type again answers the existing entry; a name taken by another
    // type, or an unregistered parent, is an error (logged) and answers null.
    template <class T, class Parent = void>
    static TypeInfo* Register(std::string fullName) {
        static_assert(std::is_base_of_v<Object, T>, "only Object types can be registered");
        const TypeInfo* parent = nullptr;
        if constexpr (!std::is_void_v<Parent>) {
            static_assert(std::is_base_of_v<Parent, T>, "Parent must be a base of T");
            parent = Find(typeid(Parent));
            if (!parent) return ReportMissingParent(fullName, typeid(Parent).name());
        }
        TypeInfo::Factory factory = nullptr;
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            factory = []() -> std::unique_ptr<Object> { return std::make_unique<T>(); };
        }
        TypeInfo::Test test = [](const Object* o) { return dynamic_cast<const T*>(o) != nullptr; };
        return Add(std::move(fullName), parent, typeid(T), factory, test, IsComponentType<T>());
    }

    // The same for base types that must not be instantiated by name (no factory).
    template <class T, class Parent = void>
    static TypeInfo* RegisterAbstract(std::string fullName) {
        TypeInfo* t = Register<T, Parent>(std::move(fullName));
        if (t) t->factory_ = nullptr;
        return t;
    }

    static const TypeInfo* Find(std::string_view fullName);
    // By full name, then with "OvraEngine." in front (how scripts and authored data name engine
    // types by their short name).
    static const TypeInfo* FindWithEnginePrefix(std::string_view name);
    static const TypeInfo* Find(const std::type_info& type);
    template <class T>
    static const TypeInfo* Of() {
        return Find(typeid(T));
    }
    // The registered type of an object: its own C++ type, else the nearest registered ancestor
    // the object is an instance of.
    static const TypeInfo* TypeOf(const Object* obj);
    // For the authored-data layer's hooks: mutable access.
    static TypeInfo* FindMutable(std::string_view fullName);

    static std::vector<const TypeInfo*> All();

private:
    template <class T>
    static constexpr bool IsComponentType() {
        if constexpr (requires { typename T::IsComponentTag; }) return true;
        return false;
    }
    static TypeInfo* Add(std::string fullName, const TypeInfo* parent, std::type_index type,
                         TypeInfo::Factory factory, TypeInfo::Test test, bool is_component);
    static TypeInfo* ReportMissingParent(const std::string& fullName, const char* parentName);
};

// Registers the engine core's own types; runs once, on first use of the registry.
void RegisterCoreTypes();

}  // namespace OvraEngine
