// The extensions reach a state made by the script host once installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "framework/extensions/manual_wraps.h"
#include "framework/script/binder_registry.h"
#include "framework/script/lua_svr.h"
#include "lua/binding/engine_classes.h"

namespace {

// Checks that what is put in the binder registry reaches the Lua state a script host makes in
// Init. The order counts: the registry is filled first, then the host is started, then a script
// run in its state reports what it finds. The registry is shared by the process, so the fixture
// empties it before and after the test.
class ExtensionsInstall : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        ovra::LuaBinderRegistry::Clear();
    }
    void TearDown() override {
        ovra::LuaBinderRegistry::Clear();
        OvraEngine::Debug::SetConsoleOutput(true);
    }
    OvraEngine::Engine engine;
};

TEST_F(ExtensionsInstall, ScriptHostStateHasTheMembersOnTheirClasses) {
    ovra::LuaBinderRegistry::Add({"engine", 0, [] { return ovra::lua::EngineClassBindList(); }});
    ovra::InstallScriptExtensions();
    ovra::InstallScriptExtensions();  // a second call adds nothing twice
    int binders = 0;
    // Each comparison adds 0 or 1, so the sum is the number of binders with that name.
    for (const ovra::LuaBinder& b : ovra::LuaBinderRegistry::binders()) binders += b.name == "ovra.extensions";
    EXPECT_EQ(binders, 1);

    ovra::LuaSvr svr;
    svr.Init(nullptr, nullptr, ovra::LSF_BASIC);
    ASSERT_TRUE(svr.inited);
    std::vector<ovra::lua::Value> r;
    ASSERT_TRUE(svr.luaState->DoString(
        "local g = OvraEngine.GameObject.New('probe') "
        "return type(g.SetActiveRecursive), type(OvraEngine.Physics.MoveNewPos), "
        "type(OvraEngine.Animator.PlayLayerAnim), type(OvraEngine.CharacterController.MoveOffset), "
        "g.layerName, type(OvraEngine.Physics.RaycastAllOrderByDistance)",
        "=t", &r));
    ASSERT_EQ(r.size(), 6u);
    // Index 4 is left out because g.layerName yields a string, not a method; it is compared on its
    // own below.
    for (size_t i : {0u, 1u, 2u, 3u, 5u}) EXPECT_EQ(r[i].AsString(), "function") << i;
    EXPECT_EQ(r[4].AsString(), "Default");
    svr.Destroy();
}

}  // namespace
