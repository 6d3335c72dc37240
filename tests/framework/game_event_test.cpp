// The game event queue: order, tags, the script drain form, the custom trigger and the pointer
// operations of the script class.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "engine/ui/event_system.h"
#include "framework/event/game_event.h"
#include "lua/binding/engine_classes.h"

namespace {

using OvraEngine::GameObject;
using OvraEngine::LogCapture;
using OvraEngine::LogType;
using ovra::GameEventMgr;
using ovra::lua::LuaState;
using ovra::lua::Value;

// Exercises the event queue from both sides: C++ code or a trigger component queues events, and a
// script or C++ code drains them. Each GetAllEvents call hands over what is pending and leaves the
// queue empty, so a test drains once and checks that result. The fixture gives every test its own
// Lua state with the engine and event classes registered. The pointer tests bypass the queue and
// call handlers on an object directly.
class GameEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        GameEventMgr::GetInstance()->GetAllEvents();  // the queue is process-wide
        ovra::lua::RegisterEngineClasses(lua.L());
        ovra::RegisterGameEventClasses(lua.L());
    }
    // Only the first result comes back, so scripts join what they want checked into one string. A
    // script error fails the expectation but does not stop the test.
    std::string Run(const std::string& code) {
        std::vector<Value> results;
        EXPECT_TRUE(lua.DoString(code, "test", &results)) << code;
        return results.empty() ? std::string() : results[0].AsString();
    }
    OvraEngine::Engine engine;
    LuaState lua;
};

TEST_F(GameEventTest, DrainFormKeepsOrderHolesAndCounts) {
    // An empty queue must still give a table, since # on nil would raise an error.
    EXPECT_EQ(Run("local e = GameEventMgr.GetInstance():GetAllEvents() return tostring(#e)"), "0");
    auto* mgr = GameEventMgr::GetInstance();
    mgr->GenerateEvent(GameEventMgr::ET_LuaReload, Value(), std::vector<Value>{Value("ui.main")});
    mgr->GenerateEvent(GameEventMgr::ET_Resource, Value(7), nullptr);                 // no parameter array
    mgr->GenerateEvent(GameEventMgr::ET_CustomEvent, Value("tag"), std::vector<Value>{});  // an empty one
    mgr->GenerateEvent(GameEventMgr::ET_ApplicationPause, Value(2.5), std::vector<Value>{Value(false)});
    mgr->GenerateEvent(GameEventMgr::ET_Timeline, Value(), std::vector<Value>{Value(), Value(3)});  // a hole
    // Each event is a table with its parameters at 1, 2 and so on, and their count in n. The count
    // is needed because # is unreliable with holes: the last event has parameters nil and 3, so n
    // is 2, e[1] is nil and e[2] is 3. tostring is there because table.concat rejects nil and
    // booleans.
    EXPECT_EQ(Run(R"(
        local out = {}
        for i, e in ipairs(GameEventMgr.GetInstance():GetAllEvents()) do
            out[#out + 1] = table.concat({e.event_type, tostring(e.event_tag), e.n,
                                          tostring(e[1]), tostring(e[2])}, ",")
        end
        return table.concat(out, ";"))"),
              "901,nil,1,ui.main,nil;401,7,0,nil,nil;201,tag,0,nil,nil;4,2.5,1,false,nil;801,nil,2,nil,3");
    EXPECT_EQ(mgr->pendingCount(), 0u);
    // The dot call passes no object, and this form works too.
    EXPECT_EQ(Run("return tostring(#GameEventMgr.GetAllEvents())"), "0");
}

TEST_F(GameEventTest, TagOfAnotherKindIsLoggedAndStillQueued) {
    LogCapture log;
    GameEventMgr::GetInstance()->GenerateEvent(1, Value(true), nullptr);
    GameEventMgr::GetInstance()->GenerateEvent(2, Value(3), nullptr);
    // One error for two events: the boolean tag is reported, the integer 3 is not.
    EXPECT_EQ(log.Count(LogType::Error), 1u);
    EXPECT_TRUE(log.Contains(LogType::Error, "GameEvent的event_tag类型必须是int或者字符串"));
    EXPECT_EQ(GameEventMgr::GetInstance()->GetAllEvents().size(), 2u);
}

TEST_F(GameEventTest, CustomTriggerQueuesItsObjectIdUntilUnregistered) {
    GameObject* go = GameObject::Create("button");
    auto* trigger = go->AddComponent<ovra::CustomEventTrigger>();
    auto* mgr = GameEventMgr::GetInstance();
    trigger->TriggerEvent("before");  // no listener yet: nothing
    mgr->RegisterCustomEvent(go);
    trigger->TriggerEvent("open");
    mgr->UnRegisterCustomEvent(go);
    trigger->TriggerEvent("after");
    mgr->RegisterCustomEvent(GameObject::Create("plain"));  // without the component: nothing

    auto events = mgr->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type_, GameEventMgr::ET_CustomEvent);
    // The tag identifies the sender by instance ID, while the triggered text travels as the first
    // parameter.
    EXPECT_EQ(events[0].event_tag_.AsInt(), go->GetInstanceID());
    ASSERT_EQ(events[0].params_.size(), 1u);
    EXPECT_EQ(events[0].params_[0].AsString(), "open");
}

// Counts the calls that reach its own object and keeps the last position, so a test can tell which
// object was hit and with what data.
class ClickProbe : public OvraEngine::ScriptBehaviour, public OvraEngine::IPointerClickHandler,
                   public OvraEngine::IDragHandler {
public:
    int clicks = 0;
    int drags = 0;
    OvraEngine::Vector2 last;
    void OnPointerClick(OvraEngine::PointerEventData* d) override {
        ++clicks;
        last = d->position;
    }
    void OnDrag(OvraEngine::PointerEventData* d) override {
        ++drags;
        last = d->position;
    }
};

TEST_F(GameEventTest, PointerOperationsReachOnlyTheObjectItself) {
    GameObject* parent = GameObject::Create("parent");
    auto* parentProbe = parent->AddComponent<ClickProbe>();
    GameObject* child = GameObject::Create("child");
    child->transform()->SetParent(parent->transform());
    auto* probe = child->AddComponent<ClickProbe>();
    lua.SetGlobal("child", child);
    lua.SetGlobal("parent", parent);

    Run("GameEventMgr.PointerClick(child)");
    EXPECT_EQ(probe->clicks, 1);
    // No point was passed, so the handler sees the origin.
    EXPECT_EQ(probe->last, OvraEngine::Vector2(0, 0));
    // A plain table with x and y is accepted as the position.
    Run("GameEventMgr.Drag(child, {x = 3, y = 4})");
    EXPECT_EQ(probe->drags, 1);
    EXPECT_EQ(probe->last, OvraEngine::Vector2(3, 4));
    // The parent has the same handlers, so an event passed up the hierarchy would show in its
    // counts.
    EXPECT_EQ(parentProbe->clicks + parentProbe->drags, 0);

    // One call has too few arguments and the other too many. pcall turns the error into a returned
    // string, so Run itself still succeeds.
    for (const char* bad : {"GameEventMgr.PointerClick()", "GameEventMgr.PointerUp(child, {x=1,y=1}, 3)"}) {
        std::string code = std::string("local ok, err = pcall(function() ") + bad + " end) return tostring(err)";
        EXPECT_NE(Run(code).find("No matched override function to call"), std::string::npos) << bad;
    }
}

TEST_F(GameEventTest, ConstantsAreReadableByScripts) {
    // ET_LuaReload is 901, as the drained text above shows, so the sum 924 also pins
    // InputType_JoystickClick to 23.
    EXPECT_EQ(Run("return tostring(GameEventMgr.ET_LuaReload + GameEventMgr.InputType_JoystickClick)"), "924");
}

}  // namespace
