// Shared fixture: a fresh engine world and an empty tween manager per test, a live target
// object, and a recorder that logs the callbacks of a tween in firing order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "tween/tween_all.h"

namespace ovra::Tweening::testing {

class TweenTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        ResetManager();
        target_ = OvraEngine::GameObject::Create("target");
    }
    void TearDown() override {
        // Callbacks of tweens still registered may refer to locals of the finished test body.
        for (auto& t : TweenManager::active_tweens_)
            if (t && t->rare_) t->rare_->onKill = nullptr;
        ResetManager();
    }

    // Empty registry at its initial capacity.
    static void ResetManager() {
        TweenManager::ClearAll();
        TweenManager::MAX_TWEENERS = 50;
        TweenManager::MAX_SEQUENCES = 10;
        TweenManager::active_tweens_.assign(60, nullptr);
    }

    // A float tween from `from` to `to` over `duration`, writing value_, targeting target_.
    TweenPtr<FloatTweener> FloatTween(float from, float to, float duration) {
        value_ = from;
        auto t = TweenManager::To([this] { return value_; }, [this](float v) { value_ = v; }, to, duration);
        return TweenSettingExtensions::SetTarget(t, target_);
    }

    // Records every callback of t as its name.
    template <class T>
    void Record(const TweenPtr<T>& t, const std::string& prefix = "") {
        using S = TweenSettingExtensions;
        S::OnStart(t, [this, prefix] { events_.push_back(prefix + "Start"); });
        S::OnPlay(t, [this, prefix] { events_.push_back(prefix + "Play"); });
        S::OnPause(t, [this, prefix] { events_.push_back(prefix + "Pause"); });
        S::OnRewind(t, [this, prefix] { events_.push_back(prefix + "Rewind"); });
        S::OnUpdate(t, [this, prefix] { events_.push_back(prefix + "Update"); });
        S::OnStepComplete(t, [this, prefix] { events_.push_back(prefix + "StepComplete"); });
        S::OnComplete(t, [this, prefix] { events_.push_back(prefix + "Complete"); });
        S::OnKill(t, [this, prefix] { events_.push_back(prefix + "Kill"); });
    }

    std::string Events() const {
        std::string out;
        for (const auto& e : events_) out += (out.empty() ? "" : " ") + e;
        return out;
    }

    static void Step(float dt) { TweenManager::UpdateTweens(UpdateType::Normal, dt); }

    OvraEngine::Engine engine_;
    OvraEngine::GameObject* target_ = nullptr;
    float value_ = 0.0f;
    std::vector<std::string> events_;
};

}  // namespace ovra::Tweening::testing
