/*
 * Forwards name, tag and lookups to the owning game object, with fallbacks while there is none.
 * Behaviour::set_enabled stores the switch, then RefreshEnabledState weighs it with the awake,
 * destroy and hierarchy state. OnEnable or OnDisable goes out only when that result differs from
 * the stored one.
 */
#include "engine/core/component.h"

#include "engine/core/detail/engine_state.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace OvraEngine {

namespace {
// A static string, so the reference that tag() returns outlives the call.
const std::string& EmptyString() {
    static const std::string s;
    return s;
}
}  // namespace

Component::Component() = default;
Component::~Component() = default;

Transform* Component::transform() const { return game_object_ ? game_object_->transform() : nullptr; }

const std::string& Component::name() const { return game_object_ ? game_object_->name() : Object::name(); }

void Component::set_name(std::string name) {
    if (game_object_)
        game_object_->set_name(std::move(name));
    else
        Object::set_name(std::move(name));
}

const std::string& Component::tag() const { return game_object_ ? game_object_->tag() : EmptyString(); }

void Component::set_tag(std::string_view tag) {
    if (game_object_) game_object_->set_tag(tag);
}

bool Component::CompareTag(std::string_view tag) const { return game_object_ && game_object_->CompareTag(tag); }

Component* Component::GetComponent(std::string_view typeName) const {
    return game_object_ ? game_object_->GetComponent(typeName) : nullptr;
}

std::string Component::ToString() const { return name() + " (" + GetTypeName() + ")"; }

void Component::RefreshEnabledState() {
    const bool want = awoken_ && !destroy_done_ && game_object_ && game_object_->activeInHierarchy() && IsEnabledSelf();
    if (want == enabled_state_) return;
    // Stored before the messages: if OnEnable calls set_enabled(false), the nested refresh finds
    // false against true and runs OnDisable at once, inside OnEnable.
    enabled_state_ = want;
    WeakRef<Component> self(this);
    if (want) {
        detail::OnComponentEnabled(this);
        detail::Guarded(this, [&] { OnEnable(); });
    } else {
        detail::OnComponentDisabled(this);
        detail::Guarded(this, [&] { OnDisable(); });
    }
}

void Behaviour::set_enabled(bool value) {
    if (enabled_ == value) return;
    // Must precede the refresh, which reads it through IsEnabledSelf().
    enabled_ = value;
    RefreshEnabledState();
}

}  // namespace OvraEngine
