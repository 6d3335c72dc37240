// Objects owned only by the scripts that hold them: shared_ptr values across the binding layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "lua/binding/class.h"
#include "lua/binding/state.h"

namespace {

using ovra::lua::Class;
using ovra::lua::LuaFunction;
using ovra::lua::LuaState;
using ovra::lua::Value;

// A plain engine object nobody but its shared owners keeps; counts live instances.
class Handle : public OvraEngine::Object {
public:
    // The constructor and the virtual destructor keep the instance count, so a SubHandle is
    // counted through its base as well. The count drops only when the C++ object is really freed,
    // not when the engine marks it destroyed.
    explicit Handle(std::string name) : Object(std::move(name)) { ++Live(); }
    ~Handle() override { --Live(); }
    // The function-local static is one counter shared by Handle and SubHandle, handed out by
    // reference so that SetUp can zero it.
    static int& Live() {
        static int n = 0;
        return n;
    }
    std::string Name() const { return name(); }
    // Shares ownership of the child, so a handle stored as its own child never frees itself until
    // this pointer is reset.
    std::shared_ptr<Handle> child;
    // Keeps a Lua function alive for as long as the handle lives; a closure that captures the
    // handle's own userdata therefore closes a cycle.
    LuaFunction callback;
};

class SubHandle : public Handle {
public:
    using Handle::Handle;
};

void RegisterHandles(lua_State* L) {
    // Both the static and the constructors return a shared_ptr, which is what makes the script's
    // userdata an owner. The two constructors differ only in their parameters, so a call picks one
    // by its arguments.
    Class<Handle>(L, "test.Handle")
        .Method("Name", &Handle::Name)
        .Method("Child", [](Handle& h) { return h.child; })
        .Method("SetChild", [](Handle& h, std::shared_ptr<Handle> c) { h.child = std::move(c); })
        .Method("SetCallback", [](Handle& h, LuaFunction f) { h.callback = std::move(f); })
        .Static("New", [](std::string name) { return std::make_shared<Handle>(name); })
        .Constructor([] { return std::make_shared<Handle>("anonymous"); })
        .Constructor([](std::string name) { return std::make_shared<Handle>(name); });
    // Naming test.Handle as the base is what lets a SubHandle answer Name. No constructor is
    // registered here, so scripts can create one through New only.
    Class<SubHandle>(L, "test.SubHandle", "test.Handle")
        .Static("New", [](std::string name) { return std::make_shared<SubHandle>(name); });
}

class OwnedObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        // Zeroed before the state exists, so the count covers just the objects of the current
        // test.
        Handle::Live() = 0;
        state = std::make_unique<LuaState>();
        state->errorHandler = [this](const std::string& m) { errors.push_back(m); };
        RegisterHandles(state->L());
    }
    void TearDown() override {
        // The state has to close before the count is checked, since its userdata may be the last
        // owners. A test that has already reset the state is fine, because resetting an empty
        // unique_ptr does nothing.
        state.reset();
        EXPECT_EQ(Handle::Live(), 0) << "closing the state must release every script-owned object";
    }
    // Runs code; answers its first result as text, or "error: <first line of the message>".
    std::string Eval(const std::string& code) {
        std::vector<Value> r;
        // Emptied first so that errors.back() below can only be a message of this run.
        errors.clear();
        if (!state->DoString(code, "=test", &r)) {
            std::string m = errors.empty() ? "" : errors.back();
            // The handler's message may carry a traceback after the first newline; without a
            // newline, find answers npos and substr keeps the whole text.
            return "error: " + m.substr(0, m.find('\n'));
        }
        return r.empty() ? "" : r[0].AsString();
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void FullGc() { ASSERT_TRUE(state->DoString("collectgarbage('collect')")); }
    // Looks at a script global without becoming an owner: the result is a weak reference, and the
    // stack slot is popped because a value on the Lua stack would keep the userdata from being
    // collected.
    OvraEngine::WeakRef<Handle> Global(const char* name) {
        lua_State* L = state->L();
        lua_getglobal(L, name);
        OvraEngine::WeakRef<Handle> ref(ovra::lua::Get<Handle*>(L, -1));
        lua_pop(L, 1);
        return ref;
    }

    // Members are destroyed in reverse order, so the engine outlives the state. The errors vector
    // would go before the state, but TearDown has closed the state by then, so the handler never
    // writes to a dead vector.
    OvraEngine::Engine engine;
    std::unique_ptr<LuaState> state;
    std::vector<std::string> errors;
};

// Drops the two references one at a time, with a full collection after each: the global h first,
// then the table keep. Only the second collection may free the object.
TEST_F(OwnedObjectTest, AnObjectOwnedOnlyByTheScriptLivesWhileReachableAndGoesAfterCollection) {
    ASSERT_EQ(Eval("h = test.Handle.New('one') keep = { h } return h:Name()"), "one");
    OvraEngine::WeakRef<Handle> ref = Global("h");
    ASSERT_TRUE(ref);
    FullGc();
    EXPECT_TRUE(ref) << "still referenced by two globals";
    ASSERT_TRUE(state->DoString("h = nil"));
    FullGc();
    EXPECT_TRUE(ref) << "still referenced by a table";
    EXPECT_EQ(Eval("return keep[1]:Name()"), "one");
    ASSERT_TRUE(state->DoString("keep = nil"));
    FullGc();
    EXPECT_FALSE(ref);
    EXPECT_EQ(Handle::Live(), 0);
}

TEST_F(OwnedObjectTest, ConstructorsAndStaticsHandTheNewObjectToTheScript) {
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return test.Handle():Name()", "anonymous"},
        {"return test.Handle('called'):Name()", "called"},  // the class table is not an argument
        {"return test.Handle.New('static'):Name()", "static"},
        {"return test.SubHandle.New('sub'):Name()", "sub"},  // inherited members on the new object
        {"return test.Handle(1, 2, 3)", "error: No matched override function to call"},
        {"return test.Handle({})", "error: bad argument #1 (string expected, got table)"},
        {"return test.SubHandle('x')", "error: test:1: attempt to call a table value (field 'SubHandle')"},
        {"return tostring(test.Handle.Name == test.Handle('m').Name)", "true"},
    };
    // Every case leaves its object unreachable, so the collection after the loop must bring the
    // count to zero, including the cases that end in an error.
    for (const auto& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
    FullGc();
    EXPECT_EQ(Handle::Live(), 0);
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

// Pushes the same object as a derived shared_ptr, a base shared_ptr and a raw Object pointer.
// Scripts use userdata as table keys and compare them, so all three must give one identity rather
// than three wrappers.
TEST_F(OwnedObjectTest, OneUserdataPerObjectWhicheverWayItIsPushed) {
    lua_State* L = state->L();
    auto owned = std::make_shared<SubHandle>("shared");
    ovra::lua::Push(L, owned);
    ovra::lua::Push(L, std::static_pointer_cast<Handle>(owned));
    ovra::lua::Push(L, static_cast<OvraEngine::Object*>(owned.get()));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_TRUE(lua_rawequal(L, -2, -3));
    // lua_setglobal pops its value: the raw push becomes a, the base push becomes b, and the first
    // push is dropped by the pop.
    lua_setglobal(L, "a");
    lua_setglobal(L, "b");
    lua_pop(L, 1);
    owned->child = owned;  // the object hands itself out again through a method
    EXPECT_EQ(Eval("return tostring(rawequal(a, b) and rawequal(a:Child(), b) and a == a:Child())"), "true");
    // Breaks the self-reference made above; otherwise the object would outlive the test and
    // TearDown would count it.
    owned->child.reset();
    ovra::lua::Push(L, std::shared_ptr<Handle>());
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(OwnedObjectTest, AWeaklyPushedObjectGainsOwnershipWhenPushedShared) {
    lua_State* L = state->L();
    auto owned = std::make_shared<Handle>("late");
    OvraEngine::WeakRef<Handle> ref(owned.get());
    ovra::lua::Push(L, owned.get());  // weak: the C++ owner still decides
    lua_setglobal(L, "w");
    ovra::lua::Push(L, owned);  // same userdata, which now shares the ownership
    lua_getglobal(L, "w");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // Both stack slots must go, so that the global w is the only thing left holding the userdata
    // once the C++ owner is reset.
    lua_pop(L, 2);
    owned.reset();
    FullGc();
    ASSERT_TRUE(ref) << "the userdata keeps it alive";
    EXPECT_EQ(Eval("return w:Name()"), "late");
    ASSERT_TRUE(state->DoString("w = nil"));
    FullGc();
    EXPECT_FALSE(ref);
    EXPECT_EQ(Handle::Live(), 0);
}

TEST_F(OwnedObjectTest, GettingASharedPointerSharesTheScriptsOwnershipOrNone) {
    lua_State* L = state->L();
    ASSERT_TRUE(state->DoString("h = test.Handle('mine')"));
    lua_getglobal(L, "h");
    std::shared_ptr<Handle> kept = ovra::lua::Get<std::shared_ptr<Handle>>(L, -1);
    // The slot is released before the collection below, which would otherwise still find the
    // userdata on the stack.
    lua_pop(L, 1);
    ASSERT_TRUE(kept);
    EXPECT_GE(kept.use_count(), 2);  // the userdata's and ours
    ASSERT_TRUE(state->DoString("h = nil"));
    FullGc();
    EXPECT_EQ(Handle::Live(), 1) << "C++ still shares it";
    EXPECT_EQ(kept->Name(), "mine");
    kept.reset();
    EXPECT_EQ(Handle::Live(), 0);

    // An object the script does not own answers a pointer without ownership.
    auto cppOwned = std::make_unique<Handle>("engine");
    // A raw pointer is pushed without ownership, so Get can only build a shared_ptr that points at
    // the object but has no control block; its use count is 0 and resetting it deletes nothing.
    ovra::lua::Push(L, cppOwned.get());
    std::shared_ptr<Handle> alias = ovra::lua::Get<std::shared_ptr<Handle>>(L, -1);
    EXPECT_EQ(alias.get(), cppOwned.get());
    EXPECT_EQ(alias.use_count(), 0);
    lua_pop(L, 1);
    alias.reset();
    EXPECT_EQ(Handle::Live(), 1) << "releasing the alias frees nothing";

    // Nil converts to a null pointer, while a value of the wrong type throws. The nil and the
    // integer are the two slots popped at the end.
    lua_pushnil(L);
    EXPECT_EQ(ovra::lua::Get<std::shared_ptr<Handle>>(L, -1), nullptr);
    lua_pushinteger(L, 3);
    EXPECT_THROW(ovra::lua::Get<std::shared_ptr<Handle>>(L, -1), ovra::lua::Error);
    lua_pop(L, 2);
}

TEST_F(OwnedObjectTest, OwnershipPassedBackToCppThroughAnArgument) {
    ASSERT_TRUE(state->DoString("parent = test.Handle('parent') parent:SetChild(test.Handle('child'))"));
    FullGc();  // the child's userdata is unreachable now; the parent shares its ownership
    EXPECT_EQ(Eval("return parent:Child():Name()"), "child");
    // Parent and child are both alive although no script variable names the child.
    EXPECT_EQ(Handle::Live(), 2);
    ASSERT_TRUE(state->DoString("parent = nil"));
    FullGc();
    FullGc();  // the child's new userdata goes in the next cycle
    EXPECT_EQ(Handle::Live(), 0);
}

TEST_F(OwnedObjectTest, ADestroyedOwnedObjectIsAScriptErrorAndIsFreedOnCollection) {
    ASSERT_TRUE(state->DoString("h = test.Handle('doomed')"));
    OvraEngine::WeakRef<Handle> ref = Global("h");
    OvraEngine::Object::DestroyImmediate(ref.Get());
    // Destroying clears weak references at once, but the C++ destructor has not run, which is why
    // the count below is still 1 and the script gets a named error instead of touching the object.
    EXPECT_FALSE(ref);
    EXPECT_EQ(Eval("return h:Name()"), "error: null object: the test.Handle at argument #1 has been destroyed");
    EXPECT_EQ(Handle::Live(), 1) << "the memory stays with its owner, the userdata";
    ASSERT_TRUE(state->DoString("h = nil"));
    FullGc();
    EXPECT_EQ(Handle::Live(), 0);
}

TEST_F(OwnedObjectTest, ClosingTheStateReleasesEverythingAlsoCycles) {
    // A handle whose callback refers back to the handle: a cycle through the registry that no
    // collection breaks while the state runs.
    ASSERT_TRUE(state->DoString(R"(
        for i = 1, 50 do
            local h = test.Handle('cycle' .. i)
            h:SetCallback(function() return h:Name() end)
        end
        kept = {}
        for i = 1, 50 do kept[i] = test.Handle('kept' .. i) end
        kept[1]:SetChild(kept[2])
    )"));
    FullGc();
    // The 50 cyclic handles have lost their local variable and still survive, and the 50 in kept
    // are plainly reachable, which makes 100. SetChild only shares an existing handle and adds
    // none.
    EXPECT_EQ(Handle::Live(), 100);
    state.reset();  // TearDown checks that nothing is left
    EXPECT_EQ(Handle::Live(), 0);
}

}  // namespace
