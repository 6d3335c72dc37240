// An authored, argument-free event whose calls each name a target object, a component kind on
// it and a method of that kind. Methods reachable this way are listed in a small registry, so
// authored data can call only what code has opened to it:
//
//   {"calls_": [{"target_": 12, "component_": "CustomEventTrigger", "method_": "TriggerEvent",
//                "argument_": "panel_done"}]}
//
//   InvocableMethods::Register<MyPanel>("MyPanel", "Close", [](MyPanel& p, const std::string&) { p.Close(); });
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/game_object.h"

namespace ovra::Tweening {

class InvocableMethods {
public:
    // Answers false when the object lacks the component.
    using Call = std::function<bool(OvraEngine::GameObject*, const std::string& argument)>;

    // Adds or replaces (component, method).
    static void Register(const std::string& component, const std::string& method, Call call);
    template <class T>
    static void Register(const std::string& component, const std::string& method,
                         std::function<void(T&, const std::string&)> fn) {
        Register(component, method, [fn = std::move(fn)](OvraEngine::GameObject* go, const std::string& arg) {
            T* c = go ? go->GetComponent<T>() : nullptr;
            if (!c) return false;
            fn(*c, arg);
            return true;
        });
    }
    static bool Has(const std::string& component, const std::string& method);
    // Runs the method; logs an error and answers false for an unknown method, a missing target
    // or a target without the component.
    static bool Invoke(OvraEngine::GameObject* target, const std::string& component, const std::string& method,
                       const std::string& argument);
    // The methods the engine layer opens by default (CustomEventTrigger.TriggerEvent); idempotent.
    static void AddBuiltins();
};

struct PersistentCall {
    OvraEngine::WeakRef<OvraEngine::GameObject> target_;
    std::string component_;
    std::string method_;
    std::string argument_;
};

struct PersistentEvent {
    std::vector<PersistentCall> calls_;
    // Also callable from code, for listeners added at run time.
    std::vector<std::function<void()>> runtime_listeners_;

    // Each call in order; a failing call is logged and the rest still run.
    void Invoke() const;
    bool empty() const { return calls_.empty() && runtime_listeners_.empty(); }
};

// Authored fields of the two records; idempotent.
void DeclarePersistentEventTypes();

}  // namespace ovra::Tweening
