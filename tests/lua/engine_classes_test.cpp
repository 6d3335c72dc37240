// The engine core's script classes and the extension hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "lua/binding/call.h"
#include "lua/binding/engine_classes.h"

namespace {

using ovra::lua::Value;

// Reaches scripts only through the extension hook, so a result such as "extended a" shows that the
// hook ran.
int ExtraName(lua_State* L) {
    return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) {
        auto* go = call.Self<OvraEngine::GameObject>();
        call.Success();
        call.Push("extended " + go->name());
    });
}

int TypeArgName(lua_State* L) {
    return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) {
        // Gives null for a table that is not a registered class. A plain table with a matching
        // __name is not enough and yields "none".
        const ovra::lua::ClassInfo* cls = ovra::lua::ClassOfTable(call.L(), 2);
        call.Success();
        call.Push(cls ? cls->name : std::string("none"));
    });
}

// Has the signature AddExtension expects. It extends a class that already exists, so it can only
// run once GameObject is registered.
void ExtendGameObject(lua_State* L) {
    ovra::lua::Class<OvraEngine::GameObject>::Extend(L, "OvraEngine.GameObject").Raw("ExtraName", &ExtraName).Raw("TypeArg", &TypeArgName);
}

class EngineClassesTest : public ::testing::Test {
protected:
    // Runs once, before the first SetUp. The hook has to be in place by then, because
    // RegisterEngineClasses is what leads to its call for each new state.
    static void SetUpTestSuite() { ovra::lua::AddExtension("OvraEngine.GameObject", &ExtendGameObject); }
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        ovra::lua::RegisterEngineClasses(state.L());
        state.errorHandler = [this](const std::string& m) { errors.push_back(m); };
    }
    // Returns the first result as text, or "error: " and the first line of the message.
    std::string Eval(const std::string& code) {
        std::vector<Value> r;
        errors.clear();
        if (!state.DoString(code, "=t", &r)) return "error: " + (errors.empty() ? "" : errors.back().substr(0, errors.back().find('\n')));
        if (r.empty()) return "";
        r[0].Push(state.L());
        std::string s = luaL_tolstring(state.L(), -1, nullptr);
        // Removes both the value and the string that luaL_tolstring pushed above it.
        lua_pop(state.L(), 2);
        return s;
    }
    // Declared before the state, so the state closes while the engine still exists.
    OvraEngine::Engine engine;
    ovra::lua::LuaState state;
    std::vector<std::string> errors;
};

TEST_F(EngineClassesTest, ScriptsDriveSceneObjects) {
    struct Case {
        const char* code;
        const char* expected;
    };
    // The rows build on each other through the globals a and b. b joins a with its local position
    // kept at the origin, so moving a to (1, 2, 3) puts b at z = 3. The last row needs b destroyed
    // by the one before.
    const Case cases[] = {
        {"a = OvraEngine.GameObject.Create('a') return a.name", "a"},
        {"b = OvraEngine.GameObject.Create('b') b.transform:SetParent(a.transform, false) return a.transform.childCount", "1"},
        {"a.transform.position = Vector3.New(1, 2, 3) return b.transform.position.z", "3.0"},
        {"return tostring(b.transform.parent == a.transform)", "true"},
        {"return a.transform:Find('b').gameObject.name", "b"},
        {"return tostring(OvraEngine.GameObject.Find('b') == b)", "true"},
        {"return a:GetComponent('Transform').__name", "nil"},
        {"return getmetatable(a:GetComponent('Transform')).__name", "OvraEngine.Transform"},
        {"a:SetActive(false) return tostring(b.activeInHierarchy)", "false"},
        {"return a:ExtraName()", "extended a"},
        {"return a:TypeArg(OvraEngine.Transform)", "OvraEngine.Transform"},
        {"return a:TypeArg({__name = 'OvraEngine.Transform'})", "none"},
        {"return a.transform:GetChild(5)", "error: "},
        {"OvraEngine.Object.DestroyImmediate(b) return tostring(OvraEngine.Object.IsNull(b))", "true"},
        {"return b.transform", "error: null object: the OvraEngine.GameObject at argument #1 has been destroyed"},
    };
    for (const Case& c : cases) {
        std::string r = Eval(c.code);
        // Compares only the beginning, so the row expecting "error: " accepts any message.
        EXPECT_EQ(r.rfind(c.expected, 0), 0u) << c.code << " -> " << r;
    }
}

}  // namespace
