// Script bindings: settings and fields from Lua, read-only index fields, callbacks as Lua
// functions, and handles that outlive their tween.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "lua/binding/state.h"
#include "tween/tween_lua.h"
#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using S = TweenSettingExtensions;

class TweenLuaTest : public TweenTest {
protected:
    void SetUp() override {
        TweenTest::SetUp();
        RegisterTweenLua(lua_.L());
    }
    void TearDown() override {
        // Lua callbacks of live tweens belong to the state closed with the fixture.
        for (auto& t : TweenManager::active_tweens_)
            if (t) t->Reset();
        TweenTest::TearDown();
    }
    bool Run(const std::string& code) { return lua_.DoString(code); }
    bool Global(const char* name) { return lua_.GetGlobal(name).AsBool(); }

    ovra::lua::LuaState lua_;
};

TEST_F(TweenLuaTest, SettingsChainAndFieldsRead) {
    auto t = FloatTween(0, 10, 1);
    lua_.SetGlobal("t", t.get());
    ASSERT_TRUE(Run(R"(
        local r = t:SetLoops(2, Tweening.LoopType.Yoyo):SetEase(Tweening.Ease.InQuad):SetDelay(0.5)
        assert(r == t)
        assert(t.loops_ == 2 and t.loop_type_ == Tweening.LoopType.Yoyo)
        assert(t.ease_type_ == Tweening.Ease.InQuad and t.delay_time_ == 0.5)
        assert(t.duration_ == 1 and t.active_id_ == 0 and t.update_type_ == Tweening.UpdateType.Normal)
        assert(t.onComplete == nil)
        assert(t.target_ ~= nil)
        t:OnComplete(function() done = true end)
    )"));
    Step(0.5f);
    Step(2.0f);
    EXPECT_TRUE(Global("done"));
    EXPECT_FLOAT_EQ(value_, 0.0f);  // yoyo back at the start
}

TEST_F(TweenLuaTest, ArrayIndexFieldsAreReadOnly) {
    auto t = FloatTween(0, 10, 1);
    lua_.SetGlobal("t", t.get());
    OvraEngine::LogCapture log;
    for (const char* field : {"active_id_", "duration_", "update_type_"}) {
        EXPECT_TRUE(Run(std::string("ok = pcall(function() t.") + field + " = 3 end)")) << field;
        EXPECT_FALSE(Global("ok")) << field;
    }
    EXPECT_EQ(t->active_id_, 0);
    EXPECT_EQ(t->duration_, 1.0f);
    EXPECT_EQ(t->update_type_, UpdateType::Normal);
    EXPECT_TRUE(Run("t.position_ = 0.25; t.is_auto_kill_ = false"));
    EXPECT_FALSE(t->is_auto_kill_);
}

// A pass that opens with a compaction leaves the moved tweens' ids to its walk; a script reading
// one from a callback before the walk reaches it still gets the tween's slot.
TEST_F(TweenLuaTest, AnIdReadFromACallbackIsTheSlotAlsoBeforeTheWalkReachesIt) {
    auto first = FloatTween(0, 10, 1);
    auto gone = FloatTween(0, 10, 1);
    auto last = FloatTween(0, 10, 1);
    Step(0.1f);
    ASSERT_EQ(last->active_id_, 2);
    TweenSettingExtensions::Kill(gone);  // outside a pass: the next one compacts first
    lua_.SetGlobal("first", first.get());
    lua_.SetGlobal("last", last.get());
    ASSERT_TRUE(Run("first:OnUpdate(function() if not seen then seen = last.active_id_ end end)"));
    Step(0.1f);
    EXPECT_EQ(lua_.GetGlobal("seen").AsInt(), 1);
    EXPECT_EQ(last->active_id_, 1);
}

TEST_F(TweenLuaTest, FromAndCustomEaseFromScripts) {
    auto t = FloatTween(4, 10, 1);
    lua_.SetGlobal("t", t.get());
    ASSERT_TRUE(Run(R"(
        t:From()
        assert(t.is_from_ and t.has_manually_set_value)
        t.custom_ease_ = function(time, duration, s, p) return 0.25 end
        t:SetEase(Tweening.Ease.CustomEase)
    )"));
    EXPECT_FLOAT_EQ(value_, 10.0f);  // written at once
    Step(0.5f);
    EXPECT_FLOAT_EQ(value_, 10.0f + (4.0f - 10.0f) * 0.25f);
}

// A script ease may replace its own tween's ease while it runs: the running one ends first.
TEST_F(TweenLuaTest, AScriptEaseReplacingItselfWhileItRunsFinishesItsStep) {
    auto t = FloatTween(0, 10, 1);
    lua_.SetGlobal("t", t.get());
    ASSERT_TRUE(Run(R"(
        t.custom_ease_ = function(time, duration, s, p)
            t.custom_ease_ = function() return 0.75 end
            collectgarbage()
            return 0.5
        end
        t:SetEase(Tweening.Ease.CustomEase)
    )"));
    Step(0.25f);
    EXPECT_FLOAT_EQ(value_, 5.0f);
    Step(0.25f);
    EXPECT_FLOAT_EQ(value_, 7.5f);
}

TEST_F(TweenLuaTest, KillFromScriptsAndInsideOnKill) {
    auto t = FloatTween(0, 10, 1);
    lua_.SetGlobal("t", t.get());
    ASSERT_TRUE(Run(R"(
        kills = 0
        t:OnKill(function() kills = kills + 1; t:Kill() end)
        t:Kill()
        t:Kill()
    )"));
    EXPECT_EQ(lua_.GetGlobal("kills").AsInt(), 1);
    EXPECT_LT(t->active_id_, 0);
}

TEST_F(TweenLuaTest, HandleOfAFreedTweenIsAScriptErrorNotACrash) {
    auto t = FloatTween(0, 10, 1);
    lua_.SetGlobal("t", t.get());
    // The last owner goes inside the kill: the chained answer is nil.
    OvraEngine::WeakRef<FloatTweener> watch(t.get());
    t.reset();
    ASSERT_TRUE(Run("r = t:Kill(); assert(r == nil)"));
    EXPECT_FALSE(watch);
    OvraEngine::LogCapture log;
    EXPECT_TRUE(Run("ok, err = pcall(function() t:Pause() end)"));
    EXPECT_FALSE(Global("ok"));
    EXPECT_NE(lua_.GetGlobal("err").AsString().find("destroyed"), std::string::npos);
}

// A tween out of the registry but still held by C++: a script call on it keeps it alive while
// its callbacks run, even when one of them drops the last of those handles.
TEST_F(TweenLuaTest, ScriptCallOnAKilledTweenKeepsItAliveThroughItsCallbacks) {
    auto t = FloatTween(0, 10, 1);
    TweenPtr<FloatTweener> holder = t;
    int updates = 0;
    S::OnUpdate(t, [&holder, &updates] {
        ++updates;
        holder.reset();
    });
    S::Kill(t);
    ASSERT_LT(t->active_id_, 0);
    lua_.SetGlobal("t", t.get());
    OvraEngine::WeakRef<FloatTweener> watch(t.get());
    t.reset();
    ASSERT_TRUE(Run("t:DoGoto(0.5, 0, Tweening.UpdateMode.Update)"));
    EXPECT_EQ(updates, 1);
    EXPECT_FLOAT_EQ(value_, 5.0f);
    EXPECT_FALSE(watch);
    // The handle of the freed tween is a script error.
    EXPECT_TRUE(Run("ok = pcall(function() t:DoGoto(0, 0, Tweening.UpdateMode.Goto) end)"));
    EXPECT_FALSE(Global("ok"));
}

// The scripts' keep-alive is a new handle from the tween itself, also for a tween whose only
// owner is the registry's unit on its way out (a script call from its onKill).
TEST_F(TweenLuaTest, ScriptCallFromOnKillOfATweenOnlyTheRegistryHeld) {
    auto t = FloatTween(0, 10, 1);
    OvraEngine::WeakRef<FloatTweener> watch(t.get());
    lua_.SetGlobal("t", t.get());
    bool ran = false;
    S::OnKill(t, [&] { ran = Run("r = t:Pause(); assert(r == t and not t.is_active_)"); });
    t.reset();
    S::Kill(TweenPtr<FloatTweener>(watch));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(watch);
}

// Every script call that runs the tween's getter or setter holds the tween across it: a getter
// or setter that kills the tween and drops its last handle leaves the call a whole tween, which
// goes when the call returns.
struct ScriptCallCase {
    const char* name;
    const char* code;
    bool getter_kills;  // else the setter does
};

class ScriptCallLifetimeTest : public TweenLuaTest, public ::testing::WithParamInterface<ScriptCallCase> {};

TEST_P(ScriptCallLifetimeTest, AccessorDroppingTheLastHandleLeavesTheCallATween) {
    const ScriptCallCase& c = GetParam();
    TweenPtr<FloatTweener> holder;
    float v = 3.0f;
    int fired = 0;
    auto drop = [&] {
        if (!holder) return;
        ++fired;
        S::Kill(holder);  // no pass is running: out of the registry now
        holder.reset();   // and the last handle
    };
    holder = S::SetTarget(TweenManager::To(
                              [&] {
                                  if (c.getter_kills) drop();
                                  return v;
                              },
                              [&](float x) {
                                  v = x;
                                  if (!c.getter_kills) drop();
                              },
                              10.0f, 1.0f),
                          target_);
    OvraEngine::WeakRef<FloatTweener> watch(holder.get());
    lua_.SetGlobal("t", holder.get());
    EXPECT_TRUE(Run(c.code)) << c.code;
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(holder);
    EXPECT_FALSE(watch);
    EXPECT_TRUE(Run("ok = pcall(function() return t.position_ end)"));
    EXPECT_FALSE(Global("ok"));  // the script's handle reads the freed tween as an error
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ScriptCallLifetimeTest,
    ::testing::Values(ScriptCallCase{"StartupGetter", "t:Startup()", true},
                      ScriptCallCase{"DoGotoSetter", "t:DoGoto(0.5, 0, Tweening.UpdateMode.Goto)", false},
                      ScriptCallCase{"SetFromGetter", "t:SetFrom(false)", true},
                      ScriptCallCase{"SetFromSetter", "t:SetFrom(false)", false},
                      ScriptCallCase{"FromSetter", "t:From()", false}),
    [](const ::testing::TestParamInfo<ScriptCallCase>& info) { return std::string(info.param.name); });

TEST_F(TweenLuaTest, EnumsCarryTheirNumbers) {
    ASSERT_TRUE(Run(R"(
        assert(Tweening.Ease.Linear == 0 and Tweening.Ease.InOutBounce == 30 and Tweening.Ease.CustomEase == 31)
        assert(Tweening.LoopType.Yoyo == 1 and Tweening.RotateMode.LocalAxisAdd == 3)
        assert(Tweening.AxisConstraint.ROT == 5 and Tweening.UpdateMode.IgnoreOnComplete == 3)
    )"));
}

}  // namespace
}  // namespace ovra::Tweening::testing
