// Asynchronous loads and the per-frame completion: handles move in list order, each callback
// runs right before its own event 401, no event before the entry object is initialised, a
// failing callback does not cost the other handles theirs, clearing drops pending handles, and
// the deferred release of unused assets waits for the pending loads.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/scene.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "tests/framework/bundle_manager_fixture.h"

namespace ovra::AssetBundles::testing {
namespace {

using OvraEngine::TextAsset;
using OvraEngine::TypeRegistry;

// The index files are on disk before Initialize runs, and Initialize runs once per test. A test
// that needs a further bundle therefore writes its file and enters the name in valid_bundles by
// hand.
class UpdateTest : public BundleManagerTest {
protected:
    void SetUp() override {
        WriteInnerFolder({{"a.abd", {{"one", "1"}, {"two", "2"}, {"three", "3"}}, {}}}, {{"10_app", {"a.abd"}}});
        AssetBundleManager::Initialize();
        // One frame per request matches Step, which runs a single frame, so a load made after this
        // line is finished and served by the next Step.
        OvraEngine::AssetBundle::SetRequestFrames(1);
    }

    // A callback that notes the asset's text and how many events were queued before it ran.
    ABLoadOptBase::Callback Note(const std::string& label) {
        // A note reads label:text@count. "h3:3@2" says that h3 got the asset with text "3" while
        // two events were already queued. A null asset, or one that is no TextAsset, is noted as
        // "none".
        return [this, label](const std::shared_ptr<OvraEngine::Object>& asset) {
            auto* text = dynamic_cast<TextAsset*>(asset.get());
            notes.push_back(label + ":" + (text ? std::string(text->text()) : std::string("none")) + "@" +
                            std::to_string(GameEventMgr::GetInstance()->pendingCount()));
        };
    }
    std::shared_ptr<ABLoadOptBase> Load(const std::string& asset, ABLoadOptBase::Callback cb = {}) {
        return AssetBundleManager::LoadAssetAsync("a.abd", asset, TypeRegistry::Of<TextAsset>(), std::move(cb));
    }
    // One engine frame (completes the requests), then the manager's step as the entry object
    // would run it.
    void Step() {
        // The frame has to come before Update, which serves what has completed by then. In the
        // other order a one-frame request would be served a step late.
        Frames(1);
        AssetBundleManager::Update();
    }

    std::vector<std::string> notes;
};

// Callback and event alternate handle by handle. If the callbacks ran first and the events
// followed in a batch, h3 would note a count of 0 instead of 2.
TEST_F(UpdateTest, EachCallbackRunsRightBeforeItsOwnEventInCompletionOrder) {
    MakeEntry(true);
    auto h1 = Load("one", Note("h1"));
    auto h2 = Load("two");  // no callback: still an event
    auto h3 = Load("three", Note("h3"));
    ASSERT_TRUE(h1 && h2 && h3);
    EXPECT_EQ(AssetBundleManager::_sLoadingOpts.size(), 3u);
    EXPECT_TRUE(h1->MoveNext());

    Step();
    // h1 runs with an empty queue, then its event goes in. h2 has no callback but adds the second
    // event, so h3 sees two.
    EXPECT_EQ(notes, (std::vector<std::string>{"h1:1@0", "h3:3@2"}));
    EXPECT_TRUE(AssetBundleManager::_sLoadingOpts.empty());
    EXPECT_TRUE(AssetBundleManager::_sLoadOKList.empty());
    auto events = GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 3u);
    // The events are compared with the handles by address, in the order the loads were made.
    // Parameter 0 is the handle and parameter 1 its asset.
    const std::shared_ptr<ABLoadOptBase> handles[] = {h1, h2, h3};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].event_type_, GameEventMgr::ET_Resource);
        EXPECT_TRUE(events[i].event_tag_.IsNil());
        ASSERT_EQ(events[i].params_.size(), 2u);
        EXPECT_EQ(events[i].params_[0].AsObject(), handles[i].get());
        EXPECT_EQ(events[i].params_[1].AsObject(), handles[i]->asset().get());
    }
    EXPECT_FALSE(h1->MoveNext());
    EXPECT_FLOAT_EQ(h1->progress(), 1.0f);
}

// The first pass has no entry object and the second has one made with MakeEntry(false). In both
// the callback still runs, and just the event is left out.
TEST_F(UpdateTest, NoEventBeforeTheEntryObjectIsInitialised) {
    for (bool with_entry : {false, true}) {
        SCOPED_TRACE(with_entry);
        notes.clear();
        if (with_entry) MakeEntry(false);
        Load("one", Note("h"));
        Step();
        EXPECT_EQ(notes, std::vector<std::string>{"h:1@0"});
        EXPECT_EQ(GameEventMgr::GetInstance()->pendingCount(), 0u);
    }
}

TEST_F(UpdateTest, HandlesStillPendingStayQueuedInOrder) {
    // The frame count holds for requests made after it is set, so "one" needs two frames and
    // "two", although asked for later, needs one.
    OvraEngine::AssetBundle::SetRequestFrames(2);
    auto slow = Load("one", Note("slow"));
    OvraEngine::AssetBundle::SetRequestFrames(1);
    auto fast = Load("two", Note("fast"));
    Step();
    EXPECT_EQ(notes, std::vector<std::string>{"fast:2@0"});
    ASSERT_EQ(AssetBundleManager::_sLoadingOpts.size(), 1u);
    // Serving the second handle takes it out from behind the first without disturbing the one that
    // still waits.
    EXPECT_EQ(AssetBundleManager::_sLoadingOpts.front(), slow);
    Step();
    EXPECT_EQ(notes, (std::vector<std::string>{"fast:2@0", "slow:1@0"}));
}

// Two callbacks throw different types, so the test can tell which exception comes out of Update:
// the first one, after the remaining handles have been served.
TEST_F(UpdateTest, AFailingCallbackDoesNotCostTheOtherHandlesTheirCallbacksAndEvents) {
    MakeEntry(true);
    Load("one", Note("h1"));
    Load("two", [](const std::shared_ptr<OvraEngine::Object>&) { throw std::runtime_error("first failure"); });
    Load("three", [](const std::shared_ptr<OvraEngine::Object>&) { throw std::logic_error("second failure"); });
    Load("one", Note("h4"));
    Frames(1);
    // std::logic_error does not derive from std::runtime_error, so a rethrow of the second failure
    // would pass this handler by and fail the test.
    try {
        AssetBundleManager::Update();
        ADD_FAILURE() << "the failure must reach the frame loop";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first failure");
    }
    // The two failing handles still queue their events. With that of h1 this makes three before h4
    // runs, and h4 adds the fourth.
    EXPECT_EQ(notes, (std::vector<std::string>{"h1:1@0", "h4:1@3"}));
    EXPECT_EQ(GameEventMgr::GetInstance()->GetAllEvents().size(), 4u);
    EXPECT_TRUE(AssetBundleManager::_sLoadOKList.empty());
    // Nothing is served twice.
    AssetBundleManager::Update();
    EXPECT_EQ(notes.size(), 2u);
}

// The test keeps its own pointer to the handle, so the handle outlives ClearAll. The Step
// afterwards gives the request the frame it needed, and still nothing is reported.
TEST_F(UpdateTest, ClearAllDropsPendingHandlesWithoutCallbacks) {
    MakeEntry(true);
    auto h = Load("one", Note("h"));
    AssetBundleManager::ClearAll();
    EXPECT_TRUE(AssetBundleManager::_sLoadingOpts.empty());
    Step();
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(GameEventMgr::GetInstance()->pendingCount(), 0u);
}

TEST_F(UpdateTest, ReloadDropsPendingHandlesWithoutCallbacks) {
    Load("one", Note("h"));
    AssetBundleManager::Reload();
    Step();
    EXPECT_TRUE(notes.empty());
}

TEST_F(UpdateTest, TheDeferredReleaseWaitsForPendingLoads) {
    auto h = Load("one");
    // This call leaves a request for the release behind, and IsClearUnusedResOK answers false from
    // here until the release has finished.
    AssetBundleManager::ClearUnusedRes();
    EXPECT_FALSE(AssetBundleManager::IsClearUnusedResOK());
    AssetBundleManager::Update();  // the load is still pending: no release yet
    EXPECT_TRUE(AssetBundleManager::_need_unload);
    EXPECT_FALSE(AssetBundleManager::_unload_handle);
    // One Update does both: it serves the last pending load and then, with the list empty, turns
    // _need_unload into a running _unload_handle.
    Step();  // the load completes and is served; now the release starts
    EXPECT_FALSE(AssetBundleManager::_need_unload);
    ASSERT_TRUE(AssetBundleManager::_unload_handle);
    // The loop is bounded, so a release that does not end fails the check below instead of hanging
    // the test.
    for (int i = 0; i < 3 && !AssetBundleManager::IsClearUnusedResOK(); ++i) Step();
    EXPECT_TRUE(AssetBundleManager::IsClearUnusedResOK());
}

// The returned pointer is dropped at once, and serving empties the manager's lists. The queued
// event must still find a live object when its reader gets to it.
TEST_F(UpdateTest, ServedHandlesOutliveTheFrameTheirEventWasQueuedIn) {
    MakeEntry(true);
    Load("one");  // nobody but the manager holds it
    Step();
    auto events = GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].params_[0].AsObject(), nullptr);
}

TEST_F(UpdateTest, SubAssetHandlesPickByExactTypeAndLowerCasedName) {
    OvraEngine::Texture2D tex(2, 2);
    auto png = tex.EncodeToPNG();
    const auto bytes = Build("s.abd", {OvraEngine::testing::Entry("sheet", "OvraEngine.Texture2D", std::string(png.begin(), png.end())),
                                       OvraEngine::testing::Entry("Idle", "OvraEngine.Sprite", "{}", 0),
                                       OvraEngine::testing::Entry("Run", "OvraEngine.Sprite", "{}", 0)});
    WriteAll(Inner() + "s.abd", std::string(bytes.begin(), bytes.end()));
    // The file was written after Initialize, so the manager has to be told of the bundle before it
    // is asked to load from it.
    AssetBundleManager::valid_bundles["s.abd"] = 1;
    auto h = AssetBundleManager::LoadSubAssetAsync("s.abd", "sheet", "RUN", TypeRegistry::Of<OvraEngine::Sprite>());
    // The name fits "Run" as well, but the type asked for is the base class Object. The match is
    // on the exact type, so the handle completes with a null asset.
    auto wrong_type = AssetBundleManager::LoadSubAssetAsync("s.abd", "sheet", "run", TypeRegistry::Of<OvraEngine::Object>());
    ASSERT_TRUE(h && wrong_type);
    Step();
    ASSERT_TRUE(h->asset());
    EXPECT_EQ(h->asset()->name(), "Run");
    EXPECT_EQ(wrong_type->asset(), nullptr);
    // The synchronous form follows the same name rule and returns the asset directly, without a
    // handle or a Step.
    auto idle = AssetBundleManager::LoadSubAssetSync("s.abd", "sheet", "IDLE", TypeRegistry::Of<OvraEngine::Sprite>());
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->name(), "Idle");
}

TEST_F(UpdateTest, SceneLoadsOpenTheSceneBundleAndReportWithoutAnAsset) {
    MakeEntry(true);
    const auto bytes = Build("_map.town.abd", {OvraEngine::testing::SceneEntry("Town", R"({"roots":[{"name":"Inn"}]})"),
                                               OvraEngine::testing::SceneEntry("Field", R"({"roots":[]})")});
    WriteAll(Inner() + "_map.town.abd", std::string(bytes.begin(), bytes.end()));
    AssetBundleManager::valid_bundles["_map.town.abd"] = 1;

    bool called = false;
    // The marker makes the later null check mean something: got can become null just by the
    // callback being handed a null asset.
    std::shared_ptr<OvraEngine::Object> got = std::make_shared<TextAsset>("marker", "");
    auto h = AssetBundleManager::LoadSceneAsync("_map.town.abd", "Town", true,
                                                [&](const std::shared_ptr<OvraEngine::Object>& asset) {
                                                    called = true;
                                                    got = asset;
                                                });
    ASSERT_TRUE(h);
    // Activation is held back before the first Step, because a one-frame request could otherwise
    // complete in it.
    h->set_allowSceneActivation(false);
    Step();
    Step();
    EXPECT_FALSE(called);  // held back until activation is allowed
    h->set_allowSceneActivation(true);
    Step();
    EXPECT_TRUE(called);
    EXPECT_EQ(got, nullptr);
    EXPECT_NE(OvraEngine::SceneManager::GetSceneByName("Town"), nullptr);
    auto events = GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params_[0].AsObject(), h.get());
    // A scene load has no asset to hand out, so the second parameter is nil, while the first still
    // names the handle.
    EXPECT_TRUE(events[0].params_[1].IsNil());

    AssetBundleManager::LoadSceneSync("_map.town.abd", "Field", true);
    EXPECT_NE(OvraEngine::SceneManager::GetSceneByName("Field"), nullptr);
}

TEST(LoadHandles, SimulationAndBareHandles) {
    OvraEngine::Engine engine;
    auto asset = std::make_shared<TextAsset>("t", "x");
    // The simulation handle wraps an asset that is already there. It is done from the start, even
    // with activation set to false, and the flag is merely stored and given back.
    ABLoadSimulationOpt sim(asset, false);
    EXPECT_TRUE(sim.IsDone());
    EXPECT_TRUE(sim.isDone());
    EXPECT_FALSE(sim.MoveNext());
    EXPECT_FLOAT_EQ(sim.progress(), 1.0f);
    EXPECT_EQ(sim.asset(), asset);
    EXPECT_FALSE(sim.allowSceneActivation());
    sim.set_allowSceneActivation(true);
    EXPECT_TRUE(sim.allowSceneActivation());

    // Without any request behind it a handle counts as done, so code waiting for it is not held
    // up.
    ABLoadOptBase bare;
    EXPECT_TRUE(bare.IsDone());
    EXPECT_EQ(bare.asset(), nullptr);
    EXPECT_EQ(bare.Current(), nullptr);

    // The scene-load form forwards activation to the operation and answers no asset.
    auto op = std::make_shared<OvraEngine::AsyncOperation>();
    ABLoadOptBase scene(op, {});
    scene.set_allowSceneActivation(false);
    EXPECT_FALSE(op->allowSceneActivation());
    EXPECT_FALSE(scene.IsDone());
    // The handle has no state of its own here: IsDone turns true with the operation, although
    // activation was switched off above.
    op->Complete();
    EXPECT_TRUE(scene.IsDone());
    EXPECT_EQ(scene.asset(), nullptr);
}

}  // namespace
}  // namespace ovra::AssetBundles::testing
