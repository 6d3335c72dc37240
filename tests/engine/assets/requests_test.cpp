// Asynchronous requests and scenes from bundles, completed by the frame driver.
#include <gtest/gtest.h>

#include "engine/assets/text_asset.h"
#include "engine/core/core.h"
#include "engine/core/scene.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "engine/serialize/fields.h"
#include "engine/render/texture.h"
#include "tests/engine/assets/assets_test_util.h"

namespace OvraEngine::testing {
namespace {

using RequestTest = AssetTest;

// Starts bundle and scene loads, advances the engine with Frames, and compares each request before
// and after the frame that should finish it. Bundles are built inside the tests, then loaded from
// memory or from a file, and results are polled or awaited through a handler or a coroutine. A
// request stays pending until a frame runs, so a test has to tick before it reads a result. Scene
// tests go through SceneManager, which finds scenes in the bundles loaded at that moment, so the
// bundle has to be loaded before the scene is asked for.
TEST_F(RequestTest, AssetRequestsCompleteAfterTheConfiguredNumberOfFrames) {
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("r.abd", {Text("a", "async text")}));
    for (int frames : {1, 3}) {
        AssetBundle::SetRequestFrames(frames);
        auto req = b->LoadAssetAsync("a", TypeRegistry::Of<TextAsset>());
        ASSERT_TRUE(req);
        int completed_in = -1;
        req->AddCompletedHandler([&](AsyncOperation&) { completed_in = Time::frameCount(); });
        const int start = Time::frameCount();
        for (int f = 1; f < frames; ++f) {
            Frames(1);
            EXPECT_FALSE(req->isDone()) << "frames " << frames << " after " << f;
            EXPECT_FALSE(req->asset());
            EXPECT_LT(req->progress(), 1.0f);
        }
        Frames(1);
        EXPECT_TRUE(req->isDone()) << "frames " << frames;
        EXPECT_EQ(completed_in, start + frames);
        EXPECT_FLOAT_EQ(req->progress(), 1.0f);
        auto t = std::dynamic_pointer_cast<TextAsset>(req->asset());
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text(), "async text");
        EXPECT_EQ(req->allAssets().size(), 1u);
    }
}

TEST_F(RequestTest, SubAssetAndAllAssetRequests) {
    Texture2D tex(4, 4);
    auto png = tex.EncodeToPNG();
    // The trailing 0 on both sprites is the position of "sheet" in this list and ties them to it
    // as sub-assets. "note" passes no such index and stays apart.
    AssetBundle* b = AssetBundle::LoadFromMemory(
        Build("s.abd", {Entry("sheet", "OvraEngine.Texture2D", std::string(png.begin(), png.end())),
                        Entry("one", "OvraEngine.Sprite", "{}", 0), Entry("two", "OvraEngine.Sprite", "{}", 0),
                        Text("note", "n")}));
    // With Sprite as the type, the result holds the two sprites and not the sheet texture. Both
    // requests start before the tick, so one frame has to finish the two of them.
    auto subs = b->LoadAssetWithSubAssetsAsync("sheet", TypeRegistry::Of<Sprite>());
    auto all = b->LoadAllAssetsAsync(TypeRegistry::Of<TextAsset>());
    Frames(1);
    ASSERT_TRUE(subs->isDone());
    EXPECT_EQ(subs->allAssets().size(), 2u);
    // asset() is the first of the results, and these follow the order of the entries.
    EXPECT_EQ(subs->asset()->name(), "one");
    ASSERT_EQ(all->allAssets().size(), 1u);
    EXPECT_EQ(all->asset()->name(), "note");
}

TEST_F(RequestTest, ARequestOfAnUnloadedBundleCompletesWithoutAnAsset) {
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("gone.abd", {Text("a", "x")}));
    auto req = b->LoadAssetAsync("a");
    // Unloading before the first tick takes the asset away while the request is pending. The
    // request must still finish, or code waiting for it would hang.
    b->Unload(true);
    Frames(1);
    EXPECT_TRUE(req->isDone());
    EXPECT_FALSE(req->asset());
    // A missing asset completes too, with the error logged when it runs.
    AssetBundle* c = AssetBundle::LoadFromMemory(Build("here.abd", {Text("a", "x")}));
    auto missing = c->LoadAssetAsync("nothing");
    Frames(1);
    EXPECT_TRUE(missing->isDone());
    EXPECT_FALSE(missing->asset());
    EXPECT_TRUE(log_.Contains(LogType::Error, "'here.abd' has no asset 'nothing'"));
}

TEST_F(RequestTest, BundleCreateRequestsOpenInALaterFrame) {
    const auto path = dir_.Write("later.abd", Build("later.abd", {Text("a", "x")}));
    auto req = AssetBundle::LoadFromFileAsync(path);
    EXPECT_FALSE(req->isDone());
    // A pending request answers null, so callers have to wait for isDone before they use the
    // bundle.
    EXPECT_EQ(req->assetBundle(), nullptr);
    Frames(1);
    ASSERT_TRUE(req->isDone());
    ASSERT_NE(req->assetBundle(), nullptr);
    EXPECT_EQ(req->assetBundle()->name(), "later.abd");
    auto bad = AssetBundle::LoadFromFileAsync((dir_.path() / "missing.abd").string());
    Frames(1);
    EXPECT_TRUE(bad->isDone());
    // Done does not mean opened: a missing file also completes, with a null bundle, so the pointer
    // needs its own check.
    EXPECT_EQ(bad->assetBundle(), nullptr);
}

TEST_F(RequestTest, CoroutinesCanWaitForRequests) {
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("co.abd", {Text("a", "x")}));
    AssetBundle::SetRequestFrames(2);
    auto req = b->LoadAssetAsync("a");
    bool resumed = false;
    struct Waiter : ScriptBehaviour {};
    auto* w = GameObject::Create("waiter")->AddComponent<Waiter>();
    // The request and the flag are passed as parameters because a coroutine copies its parameters
    // into its own frame. Captures would live in this temporary lambda, which is gone by the end
    // of the statement, before the coroutine resumes.
    w->StartCoroutine([](std::shared_ptr<AssetBundleRequest> r, bool* flag) -> Coroutine {
        co_await r;
        *flag = r->asset() != nullptr;
    }(req, &resumed));
    Frames(1);
    EXPECT_FALSE(resumed);
    // The request takes two frames, so the first tick must not resume the waiter. The second of
    // these ticks leaves room for a resume one frame after completion.
    Frames(2);
    EXPECT_TRUE(resumed);
}

// Door is a child of Inn, so the scene has two roots although it holds three objects.
const char* kTownScene = R"({"name":"Town","roots":[{"name":"Well"},{"name":"Inn","children":[{"name":"Door"}]}]})";

TEST_F(RequestTest, ScenesOfLoadedBundlesLoadByNameOrPath) {
    AssetBundle* b = AssetBundle::LoadFromMemory(
        Build("_map.town.abd", {SceneEntry("Assets/Scenes/Town.json", kTownScene), SceneEntry("Field", R"({"roots":[]})")}));
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isStreamedSceneAssetBundle());
    EXPECT_EQ(b->GetAllScenePaths(), (std::vector<std::string>{"Assets/Scenes/Town.json", "Field"}));
    EXPECT_TRUE(b->GetAllAssetNames().empty());
    // The entry is stored under a full path with an extension, yet the short name finds it.
    Scene* town = SceneManager::LoadScene("Town");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->name(), "Town");
    EXPECT_EQ(SceneManager::GetActiveScene(), town);
    ASSERT_EQ(town->rootCount(), 2);
    EXPECT_EQ(town->GetRootGameObjects()[1]->name(), "Inn");
    Scene* field = SceneManager::LoadScene("Field", LoadSceneMode::Additive);
    ASSERT_NE(field, nullptr);
    // An additive load leaves the earlier scene active, whereas the plain load above made its
    // scene the active one.
    EXPECT_EQ(SceneManager::GetActiveScene(), town);
    EXPECT_EQ(SceneManager::LoadScene("Nowhere"), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Nowhere"));
}

TEST_F(RequestTest, AsyncSceneLoadsWaitForActivation) {
    AssetBundle::LoadFromMemory(Build("_map.town.abd", {SceneEntry("Town", kTownScene)}));
    auto op = SceneManager::LoadSceneAsync("Town", LoadSceneMode::Additive);
    op->set_allowSceneActivation(false);
    // Without the flag the load could finish within these frames. While it is held back, the scene
    // cannot be found by name either, so no half-loaded scene shows.
    Frames(3);
    EXPECT_FALSE(op->isDone());
    EXPECT_EQ(SceneManager::GetSceneByName("Town"), nullptr);
    op->set_allowSceneActivation(true);
    Frames(1);
    EXPECT_TRUE(op->isDone());
    Scene* town = SceneManager::GetSceneByName("Town");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->rootCount(), 2);
}

TEST_F(RequestTest, ScenesOfAnUnloadedBundleAreGone) {
    AssetBundle* b = AssetBundle::LoadFromMemory(Build("_map.town.abd", {SceneEntry("Town", kTownScene)}));
    // Scenes go with the bundle even when Unload is passed false.
    b->Unload(false);
    EXPECT_EQ(SceneManager::LoadScene("Town"), nullptr);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

// Authored scenes name assets by their entry names; the asset layer resolves them.
TEST_F(RequestTest, SceneReferencesToAssetsResolveThroughLoadedBundles) {
    const char* material = R"({"colors":{"_Color":[0,1,0,1]}})";
    // Nine numbers make three vertices of three coordinates, the count checked at the end.
    const char* mesh = R"({"vertices":[0,0,0,1,0,0,0,1,0],"submeshes":[{"topology":0,"indices":[0,1,2]}]})";
    AssetBundle::LoadFromMemory(Build("shared.abd", {Entry("mats/green", "OvraEngine.Material", material),
                                                     Entry("meshes/tri", "OvraEngine.Mesh", mesh)}));
    // The strings in sharedMesh and sharedMaterials are entry names from the other bundle, which
    // has to be loaded before the scene so that they resolve. sortingOrder is a plain value read
    // in the same pass.
    const char* scene = R"({"roots":[{"name":"Tri","components":[
        {"type":"MeshFilter","fields":{"sharedMesh":"meshes/tri"}},
        {"type":"MeshRenderer","fields":{"sharedMaterials":["mats/green"],"sortingOrder":3}}]}]})";
    AssetBundle::LoadFromMemory(Build("_map.tri.abd", {SceneEntry("Tri", scene)}));
    Scene* s = SceneManager::LoadScene("Tri");
    ASSERT_NE(s, nullptr);
    GameObject* tri = s->GetRootGameObjects().at(0);
    auto* r = tri->GetComponent<MeshRenderer>();
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->sharedMaterial());
    EXPECT_EQ(r->sharedMaterial()->GetColor("_Color"), Color(0, 1, 0, 1));
    EXPECT_EQ(r->sortingOrder(), 3);
    ASSERT_NE(tri->GetComponent<MeshFilter>(), nullptr);
    ASSERT_TRUE(tri->GetComponent<MeshFilter>()->sharedMesh());
    EXPECT_EQ(tri->GetComponent<MeshFilter>()->sharedMesh()->vertexCount(), 3);
    // The resolver also works backwards, from a loaded object to the entry name it came from.
    EXPECT_EQ(GetAssetResolver().path_of(r->sharedMaterial().get()), "mats/green");
}

}  // namespace
}  // namespace OvraEngine::testing
