// Shared fixture for the canvas tests: a fresh engine with a fixed screen and a fake clock.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/core.h"
#include "engine/input/input.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_update.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine::testing {

class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<Engine>();
        Screen::SetResolution(800, 600, false);
        Input::Reset();
    }
    void TearDown() override {
        Input::Reset();
        engine_.reset();
    }

    // A game object with a rectangle, under `parent` (a root when null).
    static RectTransform* MakeRect(const std::string& name, RectTransform* parent = nullptr,
                                   Vector2 size = Vector2(100, 100)) {
        GameObject* go = GameObject::Create(name);
        RectTransform* rt = RectTransform::Ensure(go);
        if (parent) rt->SetParent(parent, false);
        rt->set_sizeDelta(size);
        rt->set_anchoredPosition(Vector2::zero);
        return rt;
    }

    // An overlay canvas covering the 800 x 600 screen.
    static Canvas* MakeCanvas(const std::string& name = "Canvas") {
        GameObject* go = GameObject::Create(name);
        RectTransform::Ensure(go);
        return go->AddComponent<Canvas>();
    }

    void Frame(double dt = 1.0 / 60.0) { engine_->Tick(dt); }

    std::unique_ptr<Engine> engine_;
};

inline void ExpectNear(const Vector2& a, const Vector2& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
}
inline void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

}  // namespace OvraEngine::testing
