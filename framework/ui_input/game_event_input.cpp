/*
 * Forwards joystick callbacks and application focus and pause changes to the event manager as
 * events, and answers what the interface has under a position or a touch. Start fetches the
 * manager and subscribes the joystick handlers; Unsubscribe gives their tokens back on disable and
 * on destruction. The queries share no state with the forwarding and ask the current event system
 * on each call.
 */
#include "framework/ui_input/game_event_input.h"

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"
#include "engine/serialize/fields.h"
#include "engine/ui/event_system.h"
#include "framework/ui_input/ui_event_trigger.h"

namespace ovra {

using OvraEngine::EventSystem;
using OvraEngine::PointerEventData;
using OvraEngine::RaycastResult;
using OvraEngine::Vector2;

GameEventInput::GameEventInput() {
    // The static's initialiser runs once, so the first instance declares the component type and
    // later ones skip it.
    static const bool once = [] {
        OvraEngine::DeclareComponent<GameEventInput, OvraEngine::ScriptBehaviour>("ovra.GameEventInput");
        return true;
    }();
    (void)once;
}

void GameEventInput::Start() {
    _event_mgr_ = GameEventMgr::GetInstance();
    // The callbacks capture this while the joystick events are static, so the tokens must be given
    // back before the object goes, or an event would call into a destroyed object.
    start_token_ = UIJoystick::OnJoystickStart.Add([this](Vector2 d) { _OnJoysticStart(d); });
    move_token_ = UIJoystick::OnJoystickMove.Add([this](Vector2 d) { _OnJoysticMove(d); });
    end_token_ = UIJoystick::OnJoystickEnd.Add([this](Vector2 d) { _OnJoysticEnd(d); });
    click_token_ = UIJoystick::OnJoystickClick.Add([this](Vector2 d) { _OnJoysticClick(d); });
}

void GameEventInput::Unsubscribe() {
    UIJoystick::OnJoystickStart.Remove(start_token_);
    UIJoystick::OnJoystickMove.Remove(move_token_);
    UIJoystick::OnJoystickEnd.Remove(end_token_);
    UIJoystick::OnJoystickClick.Remove(click_token_);
    // Zeroed so that a second run, such as DoDestroy after OnDisable, does not pass tokens that
    // were already given back.
    start_token_ = move_token_ = end_token_ = click_token_ = 0;
}

void GameEventInput::OnDisable() {
    Unsubscribe();
    Singleton<GameEventInput>::OnDisable();
}

void GameEventInput::DoDestroy() { Unsubscribe(); }

void GameEventInput::OnApplicationFocus(bool focused) {
    if (_event_mgr_) _event_mgr_->GenerateEvent(GameEventMgr::ET_ApplicationFocus, lua::Value(), {lua::Value(focused)});
}

void GameEventInput::OnApplicationPause(bool paused) {
    if (_event_mgr_) _event_mgr_->GenerateEvent(GameEventMgr::ET_ApplicationPause, lua::Value(), {lua::Value(paused)});
}

void GameEventInput::QueueInput(int input_type, Vector2 dir) {
    // Arguments go in the order input type, direction; the focus and pause events carry a single
    // boolean instead.
    if (_event_mgr_) _event_mgr_->GenerateEvent(GameEventMgr::ET_Input, lua::Value(), {lua::Value(input_type), lua::Value(dir)});
}

void GameEventInput::_OnJoysticStart(Vector2 dir) { QueueInput(GameEventMgr::InputType_JoystickStart, dir); }
void GameEventInput::_OnJoysticMove(Vector2 dir) { QueueInput(GameEventMgr::InputType_JoystickMove, dir); }
void GameEventInput::_OnJoysticEnd(Vector2 dir) { QueueInput(GameEventMgr::InputType_JoystickEnd, dir); }
void GameEventInput::_OnJoysticClick(Vector2 dir) { QueueInput(GameEventMgr::InputType_JoystickClick, dir); }

namespace {
std::vector<RaycastResult> HitsAt(const OvraEngine::Vector3& position) {
    std::vector<RaycastResult> hits;
    // Without a current event system the list stays empty, so both position queries answer false.
    if (EventSystem* es = EventSystem::current()) {
        PointerEventData data;
        data.position = Vector2(position.x, position.y);
        es->RaycastAll(data, hits);
    }
    return hits;
}
}  // namespace

bool GameEventInput::IsPositionOnUI(const OvraEngine::Vector3& position) { return !HitsAt(position).empty(); }

bool GameEventInput::IsPositionOnGo(OvraEngine::GameObject* go, const OvraEngine::Vector3& position) {
    std::vector<RaycastResult> hits = HitsAt(position);
    // The empty test also protects front() below, which is undefined on an empty vector.
    if (hits.empty() || !go) return false;
    // Only the first hit counts: go has to be that object or one of its ancestors, and a match
    // further down the list still answers false.
    return IsContainTransform(go->transform(), hits.front().gameObject->transform());
}

bool GameEventInput::IsContainTransform(const OvraEngine::Transform* target, const OvraEngine::Transform* transform) {
    if (!target) return false;
    // The walk starts at transform itself, so an object contains itself; a null transform skips
    // the loop and gives false.
    for (const OvraEngine::Transform* t = transform; t; t = t->parent())
        if (t == target) return true;
    return false;
}

bool GameEventInput::IsTouchOnUI(const OvraEngine::Touch& touch) {
    EventSystem* es = EventSystem::current();
    return es && es->IsPointerOverGameObject(touch.fingerId);
}

bool GameEventInput::IsSelectInputField(const OvraEngine::Transform*, const OvraEngine::Transform*) {
    EventSystem* es = EventSystem::current();
    // No event system and no selection both end as null, which answers false.
    OvraEngine::GameObject* selected = es ? es->currentSelectedGameObject() : nullptr;
    return selected && HasComponentNamed(selected, "InputField");
}

}  // namespace ovra
