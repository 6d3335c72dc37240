// A fresh engine and Lua state with the engine classes and the script extensions registered.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/math/format.h"
#include "engine/physics/physics.h"
#include "framework/extensions/manual_wraps.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"

namespace ovra::testing {

// Checks each axis by itself, so a failure names the axis and prints both vectors. `eps` is the
// allowed difference per axis, not a distance.
inline void ExpectNear(const OvraEngine::Vector3& a, const OvraEngine::Vector3& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps) << "x of " << OvraEngine::ToString(a) << " vs " << OvraEngine::ToString(b);
    EXPECT_NEAR(a.y, b.y, eps) << "y of " << OvraEngine::ToString(a) << " vs " << OvraEngine::ToString(b);
    EXPECT_NEAR(a.z, b.z, eps) << "z of " << OvraEngine::ToString(a) << " vs " << OvraEngine::ToString(b);
}

class ExtensionsTest : public ::testing::Test {
protected:
    // Layer names, console output and the trigger setting are static in the engine, so they are
    // set here rather than inherited from an earlier test.
    ExtensionsTest() {
        OvraEngine::Debug::SetConsoleOutput(false);
        OvraEngine::LayerMask::ResetLayers();
        OvraEngine::Physics::set_queriesHitTriggers(true);
        InstallScriptExtensions();
        lua::RegisterEngineClasses(state.L());
        for (BindFunction fn : ExtensionClassBindList()) fn(state.L());
        // Collects script errors for Eval and Run. The handler captures `this`, so the fixture
        // must outlive its use.
        state.errorHandler = [this](const std::string& m) { errors.push_back(m); };
    }
    ~ExtensionsTest() override {
        OvraEngine::LayerMask::ResetLayers();
        OvraEngine::Debug::SetConsoleOutput(true);
    }

    // Runs a chunk; its first result as text (tostring), or "error: <first line of the message>".
    std::string Eval(const std::string& code) {
        std::vector<lua::Value> r;
        // Emptied first, so that back() below can only be a message of this chunk.
        errors.clear();
        if (!state.DoString(code, "=t", &r)) {
            std::string m = errors.empty() ? "" : errors.back();
            m = m.substr(0, m.find('\n'));
            // The chunk is named "t", so "t:1: null object" becomes "null object"; a message
            // without that prefix is kept whole.
            if (m.rfind("t:", 0) == 0) m = m.substr(m.find(' ') + 1);  // drop "t:<line>: "
            return "error: " + m;
        }
        if (r.empty()) return "";
        r[0].Push(state.L());
        // luaL_tolstring pushes the text on top of the value, hence the pop of two. The text is
        // copied into `s` before the pop, after which Lua may free it.
        std::string s = luaL_tolstring(state.L(), -1, nullptr);
        lua_pop(state.L(), 2);
        return s;
    }
    // All results of a chunk.
    std::vector<lua::Value> Run(const std::string& code) {
        std::vector<lua::Value> r;
        errors.clear();
        // A failed chunk is recorded but does not stop the test, so callers assert the result
        // count before indexing.
        EXPECT_TRUE(state.DoString(code, "=t", &r)) << (errors.empty() ? "" : errors.back());
        return r;
    }
    static OvraEngine::Vector3 Vec(const lua::Value& v) {
        const auto* p = v.As<OvraEngine::Vector3>();
        EXPECT_NE(p, nullptr) << "not a vector";
        // Falls back to a default vector, so a wrong type fails the test without a null read.
        return p ? *p : OvraEngine::Vector3();
    }

    // Declared before `state`, so the engine is built first and destroyed after the Lua state.
    OvraEngine::Engine engine;
    lua::LuaState state;
    std::vector<std::string> errors;
};

}  // namespace ovra::testing
