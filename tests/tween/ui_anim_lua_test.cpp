// Script reach of the interface tween and animation components: members, overloads by argument
// count, callback fields holding script functions, and the enumerations.
#include <memory>

#include <gtest/gtest.h>

#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"
#include "tween/tween_lua.h"
#include "tween/ui/ui_anim_lua.h"
#include "ui_anim_fixture.h"

namespace ovra::Tweening::testing {
namespace {

// The base fixture is set up before the Lua state and torn down after it, so the state closes
// first, while the base fixture is still up. Each test gets a fresh state, and no global leaks
// from one test to the next.
class UIAnimLuaTest : public UIAnimTest {
protected:
    void SetUp() override {
        UIAnimTest::SetUp();
        lua_ = std::make_unique<lua::LuaState>();
        lua::RegisterEngineClasses(lua_->L());
        RegisterTweenLua(lua_->L());
        RegisterUIAnimLua(lua_->L());
    }
    void TearDown() override {
        lua_.reset();
        UIAnimTest::TearDown();
    }
    bool Run(const std::string& code) { return lua_->DoString(code); }

    std::unique_ptr<lua::LuaState> lua_;
};

TEST_F(UIAnimLuaTest, AnimationListIsBuiltAndSteeredFromScript) {
    auto* go = Element();
    auto* anim = go->AddComponent<UITweenAnimation>();
    go->SetActive(true);
    lua_->SetGlobal("anim", anim);
    // Entries count from 0, so SetToVector3 with index 1 changes the move, not the fade. The
    // callback receives the same index: the fade ends at 0.2 s and stores 0, the move ends at 0.4
    // s and stores 1.
    ASSERT_TRUE(Run(R"(
        anim:AddFadeAnim(0.2, 0, 1, Tweening.LoopType.Restart, Tweening.Ease.Linear, 0, 1)
        anim:AddAnchorPosAnim(0.4, 0, 1, Tweening.LoopType.Restart, Tweening.Ease.Linear,
                              Vector3.New(0, 0, 0), Vector3.New(10, 0, 0))
        anim:SetToVector3(Vector3.New(20, 0, 0), 1)
        got = {}
        anim.CompleteCallBack = function(i) got[#got + 1] = i end
        anim:Restart(false)
        assert(anim:GetCompleteTime() > 0.39 and anim:CheckAwake())
    )"));
    Step(0.2f);
    Step(0.2f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 20.0f, 1e-3);
    ASSERT_TRUE(Run("assert(#got == 2 and got[1] == 0 and got[2] == 1)"));
    // The no-argument form keeps the tweens; both forms are reachable by count.
    ASSERT_TRUE(Run("anim:SetToVector3(Vector3.New(90, 0, 0), 1) anim:Restart()"));
    // The x value ends at 20 and not at 90, because a kept tween runs to the end value it was
    // built with.
    Step(0.4f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 20.0f, 1e-3);
    // A wrong argument count is a script error, not a crash.
    EXPECT_FALSE(Run("anim:Restart(true, 1, 2)"));
}

TEST_F(UIAnimLuaTest, TweenComponentsFromScript) {
    auto* go = Element();
    auto* pos = go->AddComponent<UITweenPosition>();
    auto* rot = go->AddComponent<UITweenRotation>();
    // Auto-play has to be off before activation, or enabling the element would play both tweens
    // before the script has set their values.
    pos->is_auto_play_ = false;
    rot->is_auto_play_ = false;
    go->SetActive(true);
    lua_->SetGlobal("pos", pos);
    lua_->SetGlobal("rot", rot);
    ASSERT_TRUE(Run(R"(
        pos.from_ = Vector3.New(0, 0, 0)
        pos.to_ = Vector3.New(0, 30, 0)
        pos:SetDurationTime(0.5)
        assert(pos:GetDurationTime() == 0.5)
        done = false
        pos.CompleteCallBack = function() done = true end
        pos:Play()
        rot.eulerAnglesTo = Vector3.New(0, 0, 45)
        assert(rot.eulerAnglesTo.z == 45)
        assert(pos.rect_ ~= nil and pos.rect_ == rot.rect_)
    )"));
    Step(0.5f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().y, 30.0f, 1e-3);
    EXPECT_TRUE(lua_->GetGlobal("done").AsBool());
    // Assigning nil from script empties the C++ field, which then tests false.
    ASSERT_TRUE(Run("pos.CompleteCallBack = nil"));
    EXPECT_FALSE(static_cast<bool>(pos->CompleteCallBack));
}

TEST_F(UIAnimLuaTest, ParallelGroupAndArcAnimationFromScript) {
    auto* go = Element();
    auto* group = go->AddComponent<UITweenParallel>();
    auto* arc = go->AddComponent<UIAnimPosition>();
    arc->time_ = 1.0f;
    go->SetActive(true);
    lua_->SetGlobal("group", group);
    lua_->SetGlobal("arc", arc);
    // The group was given no entries, so index 5 is out of range and only logs. The arc is sampled
    // half-way: the straight path gives (0, 50), and the height of -10, reached at fraction 0.5,
    // shifts that point sideways to x = -10.
    ASSERT_TRUE(Run(R"(
        group:PlayTargetGroup(5)
        arc.arc_height_ = -10
        arc.arc_pct_ = 0.5
        arc:SetStartPos(Vector3.New(0, 0, 0))
        arc:SetEndPos(Vector3.New(0, 100, 0))
        arc:UpdateAnim(0.5)
    )"));
    EXPECT_TRUE(ErrorLogged(" Play Tween Group index is null "));
    // A path pointing up arcs to its left.
    ExpectVec3(Rect(go)->anchoredPosition3D(), -10, 50, 0);
}

}  // namespace
}  // namespace ovra::Tweening::testing
