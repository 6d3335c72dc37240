// Shared fixture of the interface animation tests: the tween fixture plus an element with an
// interface transform, the widget rows of the tween components, a drained event queue and a
// capture of the error log.
#pragma once

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/ui/rect_transform.h"
#include "framework/event/game_event.h"
#include "framework/ui_input/ui_event_registration.h"
#include "tween/ui/ui_anim.h"
#include "tween/ui/ui_tween.h"
#include "tween/ui/ui_tween_animation.h"
#include "tween_fixture.h"

namespace ovra::Tweening::testing {

class UIAnimTest : public TweenTest {
protected:
    void SetUp() override {
        TweenTest::SetUp();
        DeclareUITweenTypes();
        RegisterUITweenEventRows();
        DeclareUIAnimTypes();
        ovra::GameEventMgr::GetInstance()->GetAllEvents();
        log_id_ = OvraEngine::Debug::AddHandler([this](const OvraEngine::LogEntry& e) {
            if (e.type == OvraEngine::LogType::Error) errors_.push_back(e.message);
        });
    }
    void TearDown() override {
        OvraEngine::Debug::RemoveHandler(log_id_);
        ovra::GameEventMgr::GetInstance()->GetAllEvents();
        TweenTest::TearDown();
    }

    // A new inactive element (so that components can be set up before they enable).
    OvraEngine::GameObject* Element(const char* name = "element") {
        auto* go = OvraEngine::GameObject::Create(name);
        OvraEngine::RectTransform::Ensure(go);
        go->SetActive(false);
        return go;
    }
    static OvraEngine::RectTransform* Rect(OvraEngine::GameObject* go) {
        return OvraEngine::RectTransform::Ensure(go);
    }

    // "code:tag:params" for each queued event, params joined by commas.
    std::vector<std::string> DrainEvents() {
        std::vector<std::string> out;
        for (auto& e : ovra::GameEventMgr::GetInstance()->GetAllEvents()) {
            std::string s = std::to_string(e.event_type_) + ":" + std::to_string(e.event_tag_.AsInt()) + ":";
            for (size_t i = 0; i < e.params_.size(); ++i) s += (i ? "," : "") + std::to_string(e.params_[i].AsInt());
            out.push_back(s);
        }
        return out;
    }
    static std::string Tag(OvraEngine::GameObject* go) { return std::to_string(go->GetInstanceID()); }

    bool ErrorLogged(const std::string& text) const {
        for (const auto& e : errors_)
            if (e.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> errors_;
    int log_id_ = 0;
};

inline void ExpectVec3(const Vector3& v, float x, float y, float z, float eps = 1e-3f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

}  // namespace ovra::Tweening::testing
