/*
 * Reads controllers, clips and an Animator component from JSON documents and checks that they play
 * as written. The fixture registers the animation types and installs a resolver that turns paths
 * into clips held in memory, and both have to be in place before a document is read. A document is
 * parsed first, then read into an object, and only then handed to an animator.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/animation/animator.h"
#include "engine/core/core.h"
#include "engine/serialize/serialize.h"

namespace OvraEngine::testing {
namespace {

// Clips by path for the documents' asset references.
class AuthoredAnimation : public ::testing::Test {
protected:
    AuthoredAnimation() {
        Debug::SetConsoleOutput(false);
        RegisterAnimationTypes();
        clips_["anim/idle.json"] = std::make_shared<AnimationClip>("idle", 2.0f, true);
        clips_["anim/hit.json"] = std::make_shared<AnimationClip>("hit", 0.5f, false);
        AssetResolver r;
        // An unknown path answers null. The requested type is ignored, as the map holds nothing
        // but clips.
        r.load = [this](std::string_view path, const std::type_info&) -> std::shared_ptr<Object> {
            auto it = clips_.find(std::string(path));
            return it == clips_.end() ? nullptr : it->second;
        };
        r.path_of = [this](const Object* o) -> std::string {
            for (const auto& [p, c] : clips_)
                if (c.get() == o) return p;
            return {};
        };
        SetAssetResolver(r);
    }
    ~AuthoredAnimation() override {
        // The resolver is global and its lambdas hold this fixture's address, so it must not stay
        // installed once the fixture is gone.
        SetAssetResolver({});
        Debug::SetConsoleOutput(true);
    }
    Engine engine;
    LogCapture log;
    std::map<std::string, std::shared_ptr<Object>> clips_;
};

TEST_F(AuthoredAnimation, ControllerDocumentsGiveLayersStatesAndParameters) {
    auto doc = ParseDocument(R"({"type": "OvraEngine.RuntimeAnimatorController", "name": "hero", "fields": {
        "layers": [{"name": "Base Layer", "defaultState": 1, "states": [
            {"name": "Hit", "motion": "anim/hit.json", "speedParameter": "HitSpeed"},
            {"name": "Idle", "motion": "anim/idle.json", "speed": 0.5}]}],
        "parameters": [{"name": "HitSpeed", "type": "Float", "defaultFloat": 2}]}})",
                             "controller 'hero'");
    ASSERT_TRUE(doc);
    std::unique_ptr<Object> asset = ReadDataAsset(*doc, "controller 'hero'");
    auto* raw = dynamic_cast<RuntimeAnimatorController*>(asset.get());
    ASSERT_NE(raw, nullptr);
    // Ownership moves from the unique_ptr to a shared_ptr of the concrete type. Without the
    // release both would delete the same controller.
    asset.release();
    std::shared_ptr<RuntimeAnimatorController> controller(raw);
    EXPECT_EQ(log.Count(LogType::Error), 0u);
    ASSERT_EQ(controller->layers().size(), 1u);
    EXPECT_EQ(controller->animationClips().size(), 2u);

    Animator* animator = GameObject::Create("hero")->AddComponent<Animator>();
    animator->set_runtimeAnimatorController(controller);
    // defaultState is an index into the states array, so 1 picks Idle although Hit is listed
    // first.
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
    animator->Update(1.0f);
    // Idle runs at speed 0.5: one second advances it 0.5 s, a quarter of the 2 s clip.
    EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.25f);
    animator->Play("Hit");
    // The queued Play takes hold before the time step is applied, so the whole 0.1 s counts for
    // Hit: doubled by HitSpeed, 0.2 s of 0.5 s.
    animator->Update(0.1f);
    EXPECT_FLOAT_EQ(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.2f / 0.5f) << "runs at HitSpeed 2";
}

TEST_F(AuthoredAnimation, ClipDocumentsAndAnimatorComponentsReadTheirFields) {
    auto clip_doc = ParseDocument(R"({"type": "OvraEngine.AnimationClip", "name": "run", "fields": {"length": 0.8, "isLooping": true}})",
                                  "clip 'run'");
    ASSERT_TRUE(clip_doc);
    std::unique_ptr<Object> clip = ReadDataAsset(*clip_doc, "clip 'run'");
    auto* c = dynamic_cast<AnimationClip*>(clip.get());
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->length(), 0.8f);
    EXPECT_TRUE(c->isLooping());

    // The component is named by its short type name here, whereas the asset documents above spell
    // out the namespace.
    auto scene = ParseDocument(R"({"roots": [{"name": "npc", "components": [{"type": "Animator", "fields": {"speed": 1.5}}]}]})",
                               "scene 's'");
    ASSERT_TRUE(scene);
    const LoadReport report = ReadScene(*scene, nullptr, "scene 's'");
    ASSERT_EQ(report.roots.size(), 1u);
    auto* animator = report.roots[0]->GetComponent<Animator>();
    ASSERT_NE(animator, nullptr);
    EXPECT_FLOAT_EQ(animator->speed(), 1.5f);
}

}  // namespace
}  // namespace OvraEngine::testing
