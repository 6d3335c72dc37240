/*
 * Runs calls that are named in authored data. A process-wide table maps a component name and a
 * method name to a function; a PersistentEvent walks its authored calls, resolves each target and
 * looks the pair up in that table, then runs the listeners added from code. A method has to be
 * registered before an event that names it fires, otherwise the call is only logged. The
 * declaration function at the end registers the built-in method and describes the records to the
 * serializer.
 */
#include "tween/ui/persistent_event.h"

#include <map>
#include <utility>

#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/serialize/serialize.h"
#include "framework/event/game_event.h"

namespace ovra::Tweening {

namespace {

// A function-local static is built on first use, so code that registers methods from its own
// static initialiser still finds a constructed table.
std::map<std::pair<std::string, std::string>, InvocableMethods::Call>& Table() {
    static std::map<std::pair<std::string, std::string>, InvocableMethods::Call> table;
    return table;
}

}  // namespace

void InvocableMethods::Register(const std::string& component, const std::string& method, Call call) {
    // An empty function is dropped and an existing entry stays as it was. Invoke relies on this:
    // it calls what it finds without testing it.
    if (!call) return;
    Table()[{component, method}] = std::move(call);
}

bool InvocableMethods::Has(const std::string& component, const std::string& method) {
    return Table().count({component, method}) != 0;
}

bool InvocableMethods::Invoke(OvraEngine::GameObject* target, const std::string& component, const std::string& method,
                              const std::string& argument) {
    // The name is checked before the target, so a call with both wrong is reported as an unknown
    // method.
    auto it = Table().find({component, method});
    if (it == Table().end()) {
        OvraEngine::Debug::LogError(
            OvraEngine::Format("Persistent call: {0}.{1} is not an invocable method", component, method));
        return false;
    }
    if (!target) {
        OvraEngine::Debug::LogError(
            OvraEngine::Format("Persistent call: {0}.{1} has no target object", component, method));
        return false;
    }
    // Copied: the method may replace the table entry it runs from.
    const Call call = it->second;
    // For methods added through the template form, false means that GetComponent found nothing,
    // which is what the message below says. A Call registered directly must keep to the same
    // meaning.
    if (!call(target, argument)) {
        OvraEngine::Debug::LogError(
            OvraEngine::Format("Persistent call: {0} has no {1} component for {2}", target->name(), component, method),
            target);
        return false;
    }
    return true;
}

void InvocableMethods::AddBuiltins() {
    // The initialiser runs once per process, so a later Register that replaces this entry is not
    // undone when AddBuiltins is called again.
    static const bool once = [] {
        Register<ovra::CustomEventTrigger>("CustomEventTrigger", "TriggerEvent",
                                           [](ovra::CustomEventTrigger& t, const std::string& name) {
                                               t.TriggerEvent(name);
                                           });
        return true;
    }();
    (void)once;
}

void PersistentEvent::Invoke() const {
    // Copies: a call may change the event it belongs to (re-authoring, destroying its owner).
    const std::vector<PersistentCall> calls = calls_;
    // Listeners added while the event runs are first heard at the next Invoke, and those removed
    // meanwhile still run this time.
    const auto listeners = runtime_listeners_;
    // Each weak target is resolved just before its own call. If the first call destroys the target
    // of the second, the second gets null and is logged, and the loop goes on because the result
    // is ignored.
    for (const auto& c : calls) InvocableMethods::Invoke(c.target_.Get(), c.component_, c.method_, c.argument_);
    for (const auto& l : listeners)
        if (l) l();
}

void DeclarePersistentEventTypes() {
    static const bool once = [] {
        InvocableMethods::AddBuiltins();
        // Authored panels name the trigger by type before any script has run (the script host
        // registers it under the same name; registering twice is harmless).
        OvraEngine::TypeRegistry::Register<ovra::CustomEventTrigger, OvraEngine::ScriptBehaviour>(
            "ovra.CustomEventTrigger");
        OvraEngine::DeclareRecord<PersistentCall>()
            .Field("target_", &PersistentCall::target_)
            .Field("component_", &PersistentCall::component_)
            .Field("method_", &PersistentCall::method_)
            .Field("argument_", &PersistentCall::argument_);
        // Only calls_ is an authored field; runtime_listeners_ holds code and cannot come from
        // data.
        OvraEngine::DeclareRecord<PersistentEvent>().Field("calls_", &PersistentEvent::calls_);
        return true;
    }();
    (void)once;
}

}  // namespace ovra::Tweening
