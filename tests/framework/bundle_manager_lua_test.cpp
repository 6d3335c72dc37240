// The load handles as the scripts see them: every member, the three constructors (New and the
// class call), and ownership: a handle lives while a script holds it and goes when it lets go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/text_asset.h"
#include "engine/core/core.h"
#include "framework/resources/load_operation.h"
#include "framework/resources/load_operation_lua.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"

namespace {

using namespace OvraEngine;
using ovra::AssetBundles::ABLoadOptBase;
using ovra::lua::LuaState;
using ovra::lua::Value;

// Builds a fresh Lua state per test with the engine and load-handle classes registered. Tests run
// script text through Run or Error, then judge the returned values, the logged errors, or a
// WeakRef that shows whether a handle outlived its last holder.
class LoadHandleLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        InitializeAssets();  // the asset types, so scripts can name them
        lua = std::make_unique<LuaState>();
        ovra::lua::RegisterEngineClasses(lua->L());
        ovra::AssetBundles::RegisterLoadOperationClasses(lua->L());
    }
    // A failed chunk is a non-fatal failure here, and the results come back regardless, so callers
    // assert the count before indexing. Captured errors are joined into the failure message.
    std::vector<Value> Run(const std::string& code) {
        std::vector<Value> results;
        LogCapture log;
        std::string errors;
        const bool ok = lua->DoString(code, "test", &results);
        for (const auto& m : log.Messages(LogType::Error)) errors += m + "\n";
        EXPECT_TRUE(ok) << code << "\n" << errors;
        return results;
    }
    // The reverse of Run: the chunk must fail. Messages are joined without a separator, so search
    // the text with find.
    std::string Error(const std::string& code) {
        LogCapture log;
        EXPECT_FALSE(lua->DoString(code, "test"));
        std::string all;
        for (const auto& m : log.Messages(LogType::Error)) all += m;
        return all;
    }
    // In Lua an object with a finalizer is finalized in one cycle and its memory freed in a later
    // one, hence two full collections.
    void Collect() { Run("collectgarbage() collectgarbage()"); }

    Engine engine;
    // Declared after engine, so it is destroyed first and the Lua state closes while the engine
    // still exists.
    std::unique_ptr<LuaState> lua;
};

TEST_F(LoadHandleLuaTest, SimulationHandleMembers) {
    auto asset = std::make_shared<TextAsset>("t", "x");
    // The script gets a plain pointer; the shared_ptr above keeps the asset alive through both
    // passes.
    lua->SetGlobal("asset", static_cast<Object*>(asset.get()));
    for (const char* make : {"AssetBundles.ABLoadSimulationOpt.New(asset, false)",
                             "AssetBundles.ABLoadSimulationOpt(asset, false)"}) {
        SCOPED_TRACE(make);
        // before is read ahead of the assignment, so r[4] is the initial value and r[5] shows that
        // the written one survives Reset.
        auto r = Run(std::string("local h = ") + make +
                     "\n local before = h.allowSceneActivation\n h.allowSceneActivation = true\n"
                     " h:Reset()\n"
                     " return h:IsDone(), h.isDone, h.progress, h.asset == asset, before, h.allowSceneActivation,"
                     " h:MoveNext(), h.Current");
        ASSERT_EQ(r.size(), 8u);
        EXPECT_TRUE(r[0].AsBool());
        EXPECT_TRUE(r[1].AsBool());
        EXPECT_DOUBLE_EQ(r[2].AsNumber(), 1.0);
        EXPECT_TRUE(r[3].AsBool());
        EXPECT_FALSE(r[4].AsBool());
        EXPECT_TRUE(r[5].AsBool());
        EXPECT_FALSE(r[6].AsBool());
        EXPECT_TRUE(r[7].IsNil());
    }
}

TEST_F(LoadHandleLuaTest, BaseAndSubAssetConstructors) {
    auto r = Run(
        "local b = AssetBundles.ABLoadOptBase()\n"
        "local s = AssetBundles.ABLoadSubAssetOpt.New('Icon', 'TextAsset')\n"
        "local t = AssetBundles.ABLoadSubAssetOpt('Icon', OvraEngine.Object)\n"
        "return b.isDone, b.asset, s.isDone, s.asset, t ~= nil");
    ASSERT_EQ(r.size(), 5u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_TRUE(r[1].IsNil());
    EXPECT_TRUE(r[2].AsBool());
    EXPECT_TRUE(r[3].IsNil());
    EXPECT_TRUE(r[4].AsBool());
    // A type can be given by name or as a class; an unknown name must raise a script error that
    // repeats it.
    EXPECT_NE(Error("AssetBundles.ABLoadSubAssetOpt('Icon', 'NoSuchType')").find("no type named NoSuchType"),
              std::string::npos);
}

TEST_F(LoadHandleLuaTest, AScriptMadeHandleLivesWhileTheScriptHoldsIt) {
    auto r = Run("held = AssetBundles.ABLoadOptBase() return held");
    ASSERT_EQ(r.size(), 1u);
    WeakRef<Object> ref(r[0].AsObject());
    // Drops the returned value, leaving the global as the holder under test.
    r.clear();
    ASSERT_TRUE(ref);
    Collect();
    EXPECT_TRUE(ref);
    Run("held = nil");
    Collect();
    EXPECT_FALSE(ref);
}

TEST_F(LoadHandleLuaTest, AHandleFromNativeCodeIsSharedWithTheScript) {
    auto handle = std::make_shared<ABLoadOptBase>();
    WeakRef<Object> ref(handle.get());
    ovra::AssetBundles::PushOwnedObject(lua->L(), handle);
    // Pops the pushed handle into a global, so the stack keeps no reference to it.
    lua_setglobal(lua->L(), "h");
    // Gives up the native share; if the handle survives the collection, the script's share is what
    // holds it.
    handle.reset();
    Collect();
    ASSERT_TRUE(ref);
    EXPECT_TRUE(Run("return h.isDone")[0].AsBool());
    Run("h = nil");
    Collect();
    EXPECT_FALSE(ref);
}

}  // namespace
