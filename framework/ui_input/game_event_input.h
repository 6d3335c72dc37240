// Turns the virtual joystick's notifications and the application's focus and pause changes into
// game events for the scripts (701, 3 and 4), and answers where a screen point or touch lies with
// respect to the interface. One instance per run; it survives scene loads.
#pragma once

#include "engine/input/input.h"
#include "engine/math/vector.h"
#include "framework/core/singleton.h"
#include "framework/event/game_event.h"
#include "framework/ui_input/ui_joystick.h"

namespace OvraEngine {
class GameObject;
class Transform;
}  // namespace OvraEngine

namespace ovra {

class GameEventInput : public Singleton<GameEventInput> {
public:
    GameEventInput();

    void Start() override;
    void OnDisable() override;
    // Also drops the subscriptions: an instance destroyed without being disabled first must not
    // leave handlers behind on the process-wide notifications.
    void DoDestroy() override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationPause(bool paused) override;

    static bool IsPositionOnUI(const OvraEngine::Vector3& position);
    static bool IsPositionOnGo(OvraEngine::GameObject* go, const OvraEngine::Vector3& position);
    static bool IsContainTransform(const OvraEngine::Transform* target, const OvraEngine::Transform* transform);
    static bool IsTouchOnUI(const OvraEngine::Touch& touch);
    static bool IsSelectInputField(const OvraEngine::Transform* target, const OvraEngine::Transform* transform);

    GameEventMgr* eventMgr() const { return _event_mgr_; }

private:
    void _OnJoysticStart(OvraEngine::Vector2 dir);
    void _OnJoysticMove(OvraEngine::Vector2 dir);
    void _OnJoysticEnd(OvraEngine::Vector2 dir);
    void _OnJoysticClick(OvraEngine::Vector2 dir);
    void QueueInput(int input_type, OvraEngine::Vector2 dir);
    void Unsubscribe();

    GameEventMgr* _event_mgr_ = nullptr;
    // This instance's own subscriptions, so it removes exactly its handlers.
    JoystickNotification::Token start_token_ = 0, move_token_ = 0, end_token_ = 0, click_token_ = 0;
};

}  // namespace ovra
