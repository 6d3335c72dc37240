// The binding layer: class registration, objects, values, references, exceptions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"
#include "lua/binding/state.h"

namespace {

using OvraEngine::Vector3;
using ovra::lua::Class;
using ovra::lua::LuaFunction;
using ovra::lua::LuaState;
using ovra::lua::Value;

// Counts live instances, to show that C++ frames were unwound before a script error.
struct Sentinel {
    static int& Live() {
        // One counter for the whole process, so it outlives a test and SetUp has to reset it.
        static int n = 0;
        return n;
    }
    // Only this constructor counts up. A copy would count down without having counted up, so the
    // total holds only while sentinels are not copied.
    Sentinel() { ++Live(); }
    ~Sentinel() { --Live(); }
    std::string payload = std::string(64, 'x');  // on the heap: a skipped destructor leaks
};

class Gadget : public OvraEngine::Component {
public:
    // Busy is 3 rather than 1, so a binding that passed the position in the list instead of the
    // value would be noticed.
    enum class Mode { Idle = 0, Busy = 3 };
    // Returns the running total, not the sum of its arguments, so the expected numbers in the
    // tests depend on the calls made before.
    int Add(int a) { return total += a; }
    int Add2(int a, int b) { return total += a + b; }
    Vector3 position() const { return position_; }
    void set_position(Vector3 p) { position_ = p; }
    int Fail(const std::string& why) {
        // Alive at the throw: Live() returns to 0 only if this frame is really unwound.
        Sentinel s;
        throw std::runtime_error(why);
    }
    std::string Echo(const std::string& s) const { return s; }
    static int Twice(int v) { return v * 2; }
    int total = 0;
    Vector3 position_;
    Mode mode = Mode::Idle;
    // Refers to a function inside a Lua state but is owned by the component, so it can outlive
    // that state.
    LuaFunction callback;
};

class SuperGadget : public Gadget {
public:
    int Boost() { return total *= 10; }
};

// Shares only the Component base with Gadget, which makes it the object that casts to Gadget must
// reject.
class Other : public OvraEngine::Component {};

// Chooses an overload by hand. ArgCount includes the object itself, so g:Sum(4) arrives with 2
// arguments and g:Sum(1, 2) with 3. Values pushed after Success() become the results: one in the
// first case, two in the second.
int ManualSum(lua_State* L) {
    return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) {
        // Lives through the conversion failures and the NoMatch path too, so the tests can check
        // that those also unwind this frame.
        Sentinel s;
        auto* g = call.Self<Gadget>();
        if (call.ArgCount() == 2) {
            int a = call.Arg<int>(2);
            call.Success();
            call.Push(g->Add(a));
        } else if (call.ArgCount() == 3) {
            int a = call.Arg<int>(2), b = call.Arg<int>(3);
            call.Success();
            call.Push(a);
            call.Push(g->Add2(a, b));
        } else {
            // Ends up in the script as "No matched override function to call", the same text a
            // bound method gives for a wrong count.
            call.NoMatch();
        }
    });
}

// Serves as getter for both label and fixedLabel; the two differ only in whether a setter is
// registered beside it.
int ManualGetLabel(lua_State* L) {
    return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) {
        auto* g = call.Self<Gadget>();
        call.Success();
        call.Push("total=" + std::to_string(g->total));
    });
}

// Stores the length of the assigned string in total, so writing 'four' reads back as "total=4".
// Argument 2 is the new value, and it is checked and converted before total changes, so a failed
// write leaves the gadget as it was.
int ManualSetLabel(lua_State* L) {
    return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) {
        auto* g = call.Self<Gadget>();
        if (call.TypeOf(2) == LUA_TNIL) throw ovra::lua::Error("null object: label");
        g->total = static_cast<int>(call.Arg<std::string>(2).size());
        call.Success();
    });
}

// Returns without calling Success() or NoMatch(), to provoke the error "function did not report
// success".
int ManualForgets(lua_State* L) {
    return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) { call.Self<Gadget>(); });
}

// Gadget has to be registered before SuperGadget, which names it as its parent: an unknown parent
// makes registration throw.
void RegisterGadgets(lua_State* L) {
    // The two members named Add form one overload set, told apart by argument count. Fail is bound
    // twice, as a runtime pointer and as a template argument, to cover both routes an exception
    // can take. Length accepts a call without its last argument: the lambda then sees a null extra
    // and counts only v.
    Class<Gadget>(L, "test.Gadget")
        .Method("Add", &Gadget::Add)
        .Method("Add", &Gadget::Add2)
        .Method("Fail", &Gadget::Fail)
        .Method<&Gadget::Fail>("FailDirect")
        .Method("Echo", &Gadget::Echo)
        .Method("Length", [](Gadget&, std::string_view v, const char* extra) {
            return static_cast<int>(v.size() + (extra ? std::string_view(extra).size() : 0));
        })
        .Method("SetCallback", [](Gadget& g, LuaFunction f) { g.callback = std::move(f); })
        .Method("Fire", [](Gadget& g, int v) { return g.callback.Call(v).ok; })
        .Method("Take", [](Gadget&, Gadget* other) { return other ? other->total : -1; })
        .Method("TakeOther", [](Gadget&, Other* other) { return other != nullptr; })
        .Property("position", &Gadget::position, &Gadget::set_position)
        .Property("total", [](const Gadget& g) { return g.total; })
        .Property("mode", [](Gadget& g) { return g.mode; }, [](Gadget& g, Gadget::Mode m) { g.mode = m; })
        .Static("Twice", &Gadget::Twice)
        .Constant("kLimit", 99)
        .Raw("Sum", &ManualSum)
        .Raw("Forgets", &ManualForgets)
        .RawProperty("label", &ManualGetLabel, &ManualSetLabel)
        .RawProperty("fixedLabel", &ManualGetLabel);
    Class<SuperGadget>(L, "test.SuperGadget", "test.Gadget").Method("Boost", &SuperGadget::Boost);
    Class<Other>(L, "test.Other");
    ovra::lua::Enum<Gadget::Mode>(L, "test.GadgetMode", {{"Idle", Gadget::Mode::Idle}, {"Busy", Gadget::Mode::Busy}});
}

class BindingTest : public ::testing::Test {
protected:
    // Classes are registered before objects are handed to Lua, since a pushed object takes its
    // class from the registry. The gadget and the Other component share one GameObject while super
    // has its own, so destroying go leaves super alive.
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        Sentinel::Live() = 0;
        // Held by pointer so that a test can close the state while the components still exist.
        state = std::make_unique<LuaState>();
        state->errorHandler = [this](const std::string& m) { errors.push_back(m); };
        RegisterGadgets(state->L());
        go = OvraEngine::GameObject::Create("thing");
        gadget = go->AddComponent<Gadget>();
        super = OvraEngine::GameObject::Create("super")->AddComponent<SuperGadget>();
        other = go->AddComponent<Other>();
        state->SetGlobal("g", gadget);
        state->SetGlobal("s", super);
        state->SetGlobal("o", other);
    }
    // Runs code and answers its first result as text, or "error: <first line of the message>".
    std::string Eval(const std::string& code) {
        std::vector<Value> r;
        // Drops messages of earlier runs, so back() below belongs to this code.
        errors.clear();
        // The leading '=' makes Lua use the rest of the chunk name as it is, hence "test:1:" in
        // the expected messages.
        if (!state->DoString(code, "=test", &r)) {
            std::string m = errors.empty() ? "" : errors.back();
            // The handler's message may carry a traceback after the first newline. Without a
            // newline, find gives npos and the whole text is kept.
            return "error: " + m.substr(0, m.find('\n'));
        }
        if (r.empty()) return "";
        lua_State* L = state->L();
        r[0].Push(L);
        size_t n = 0;
        // Pushes its own string above the value, so two slots are popped below. The text is copied
        // with its length first: that keeps embedded zero bytes, and the pointer is not valid for
        // certain once the string is off the stack.
        const char* p = luaL_tolstring(L, -1, &n);
        std::string s(p, n);
        lua_pop(L, 2);
        return s;
    }

    // Declared first, so it is constructed before the state and destroyed after it.
    OvraEngine::Engine engine;
    std::unique_ptr<LuaState> state;
    std::vector<std::string> errors;
    OvraEngine::GameObject* go = nullptr;
    Gadget* gadget = nullptr;
    SuperGadget* super = nullptr;
    Other* other = nullptr;
};

TEST_F(BindingTest, MembersOfARegisteredClass) {
    struct Case {
        const char* code;
        const char* expected;
    };
    // The rows run in order on the same gadget. Its total goes 5, then 5 + 2 + 3 = 10, then 11,
    // and the call with three numbers fails without changing it, so g.total still reads 11.
    // Argument numbers in the messages count the object as #1, which makes the first written
    // argument #2.
    const Case cases[] = {
        {"return g:Add(5)", "5"},
        {"return g:Add(2, 3)", "10"},                            // overload by count
        {"return test.Gadget.Add(g, 1)", "11"},                  // through the class table
        {"return g:Add(1, 2, 3)", "error: No matched override function to call"},
        {"g.position = Vector3.New(1, 2, 3) return g.position.y", "2.0"},
        {"return tostring(getmetatable(g.position) == Vector3)", "true"},
        {"return g.total", "11"},
        {"g.total = 3", "error: test:1: property 'total' is read-only"},
        {"g.nothing = 3", "error: test:1: test.Gadget has no property 'nothing'"},
        {"return tostring(g.nothing)", "nil"},
        {"g.mode = test.GadgetMode.Busy return g.mode", "3"},
        {"return test.Gadget.Twice(21)", "42"},
        {"return test.SuperGadget.Twice(4)", "8"},                // statics inherited
        {"return test.Gadget.kLimit", "99"},
        {"return g:Echo(12)", "12"},
        {"return g:Length('abc')", "3"},
        {"return g:Length('a\\0c', 'zz')", "5"},
        {"return g:Echo({})", "error: bad argument #2 (string expected, got table)"},
        {"return g:Add('x')", "error: bad argument #2 (integer expected, got string)"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
    // Kept out of the table because a const char* expectation would end at the zero byte.
    EXPECT_EQ(Eval("return g:Echo('a\\0b')"), std::string("a\0b", 3));
}

TEST_F(BindingTest, SubclassesInheritAndCastAlongTheParentChain) {
    // The inherited Add makes the total 2 and Boost multiplies it to 20, which Take then reads
    // through a Gadget pointer in the next check.
    EXPECT_EQ(Eval("s:Add(2) return s:Boost()"), "20");
    EXPECT_EQ(Eval("return g:Take(s)"), "20");          // a SuperGadget where a Gadget is expected
    EXPECT_EQ(Eval("return s:Take(g)"), "0");
    EXPECT_EQ(Eval("return g:Take(nil)"), "-1");
    // Both components sit on the same GameObject, but the cast looks only at the class.
    EXPECT_EQ(Eval("return g:Take(o)"), "error: cannot cast test.Other to test.Gadget");
    EXPECT_EQ(Eval("return g.Boost"), "nil");          // no derived members on the base
    // Calling with a dot puts o in the place of the object, so the check on self is tested as well
    // as the one on ordinary arguments.
    EXPECT_EQ(Eval("return test.Gadget.Add(o, 1)"), "error: cannot cast test.Other to test.Gadget");
    EXPECT_EQ(Eval("return g:TakeOther(o)"), "true");
}

TEST_F(BindingTest, ExtensionFunctionsReachExistingSubclasses) {
    // SuperGadget was registered in SetUp, before this member existed, and must still find it: 2 *
    // 3 = 6 on the gadget and 5 * 3 = 15 on super.
    Class<Gadget>::Extend(state->L(), "test.Gadget").Method("Triple", [](Gadget& g) { return g.total * 3; });
    gadget->total = 2;
    super->total = 5;
    EXPECT_EQ(Eval("return g:Triple()"), "6");
    EXPECT_EQ(Eval("return s:Triple()"), "15");
    // A subclass that defines the member itself keeps its own.
    Class<SuperGadget>::Extend(state->L(), "test.SuperGadget").Method("Echo", [](SuperGadget&, int) { return std::string("own"); });
    // Added after the subclass has its own Echo, so passing the new base member down must not
    // overwrite it.
    Class<Gadget>::Extend(state->L(), "test.Gadget").Method("Echo", [](Gadget&, int) { return std::string("base"); });
    EXPECT_EQ(Eval("return s:Echo(1)"), "own");
}

TEST_F(BindingTest, RegistrationErrors) {
    lua_State* L = state->L();
    OvraEngine::LogCapture log;
    EXPECT_THROW(Class<Other>(L, "test.Orphan", "test.Missing"), ovra::lua::Error);
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Error, "parent class test.Missing of test.Orphan is not registered"));
    // The name is taken by SetUp, and a second registration must throw rather than replace the
    // class.
    EXPECT_THROW(Class<Other>(L, "test.Gadget"), ovra::lua::Error);  // twice
    EXPECT_THROW(Class<Other>::Extend(L, "test.Nowhere"), ovra::lua::Error);
    // A registration that throws midway must also take its half-built tables off the stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, OneUserdataPerObject) {
    lua_State* L = state->L();
    ovra::lua::Push(L, gadget);
    // The static type of the pointer must not matter: the same object gives the same userdata.
    // lua_rawequal compares identity, so an __eq metamethod cannot hide a second one.
    ovra::lua::Push(L, static_cast<OvraEngine::Component*>(gadget));
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    EXPECT_EQ(Eval("return tostring(g == g and g ~= s)"), "true");
    // Pushed first through a base type, the userdata still has the most derived registered class.
    ovra::lua::Push(L, static_cast<OvraEngine::Object*>(super));
    lua_setglobal(L, "s2");
    // Boost is reachable only through SuperGadget's class. The total is still 0, and 0 * 10 gives
    // the expected 0.
    EXPECT_EQ(Eval("return tostring(rawequal(s, s2)) .. ' ' .. s2:Boost()"), "true 0");
    EXPECT_EQ(Eval("return tostring(g)"), "thing (test.Gadget)");
}

TEST_F(BindingTest, CollectedUserdataIsRemadeForTheSameObject) {
    lua_State* L = state->L();
    // Clears the globals that keep the userdata alive. Lua needs a second cycle to free userdata
    // whose finalizer ran in the first.
    ASSERT_TRUE(state->DoString("g = nil s = nil o = nil collectgarbage() collectgarbage()"));
    ovra::lua::Push(L, gadget);  // a new userdata: the old one was collected
    lua_setglobal(L, "g");
    EXPECT_EQ(Eval("return g:Add(3)"), "3");
    // While the global g keeps the new userdata alive, another push must find it instead of making
    // a third.
    ovra::lua::Push(L, gadget);
    lua_getglobal(L, "g");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    // A userdata that outlives its object and is collected afterwards is harmless.
    OvraEngine::Object::DestroyImmediate(go);
    ASSERT_TRUE(state->DoString("g = nil collectgarbage() collectgarbage()"));
}

TEST_F(BindingTest, TableReferences) {
    ASSERT_TRUE(state->DoString("t = { 10, 20, name = 'tbl' }"));
    Value v = state->GetGlobal("t");
    const auto* t = v.As<ovra::lua::LuaTable>();
    ASSERT_NE(t, nullptr);
    // Counts only the sequence 10, 20; the entry under 'name' is not part of it.
    EXPECT_EQ(t->Length(), 2u);
    EXPECT_EQ(t->Get(2).AsInt(), 20);
    EXPECT_EQ(t->Get("name").AsString(), "tbl");
    t->Set("added", Vector3(0, 0, 5));
    EXPECT_EQ(Eval("return t.added.z"), "5.0");
    // Two references taken separately are equal when they lead to the same table.
    EXPECT_TRUE(*t == *state->GetGlobal("t").As<ovra::lua::LuaTable>());
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

TEST_F(BindingTest, DestroyedObjectsAreScriptErrorsNotCrashes) {
    OvraEngine::Object::DestroyImmediate(go);  // takes the gadget and the other component with it
    // Each row reaches the dead gadget by another route: method, getter, setter, argument, class
    // table and hand-written function.
    const char* cases[] = {"g:Add(1)", "return g.position", "g.position = Vector3.New()", "s:Take(g)",
                           "test.Gadget.Add(g, 1)", "g:Sum(1)"};
    for (const char* code : cases) {
        std::string r = Eval(code);
        EXPECT_EQ(r.rfind("error: ", 0), 0u) << code;
        EXPECT_NE(r.find("destroyed"), std::string::npos) << code << " -> " << r;
    }
    // tostring and == must keep working on a destroyed object, so that scripts can still print and
    // compare it.
    EXPECT_EQ(Eval("return tostring(g)"), "null");
    EXPECT_EQ(Eval("return tostring(g == g)"), "true");
    EXPECT_EQ(Eval("return s:Add(1)"), "1");  // others unaffected
}

TEST_F(BindingTest, ExceptionInABoundMethodBecomesALuaErrorAfterUnwinding) {
    lua_State* L = state->L();
    // The text arrives exactly as thrown, with no "test:1:" in front, unlike the errors for
    // read-only properties.
    EXPECT_EQ(Eval("g:Fail('bad thing')"), "error: bad thing");
    EXPECT_EQ(Sentinel::Live(), 0);
    EXPECT_EQ(Eval("local ok, e = pcall(g.Fail, g, 'inner') return e"), "inner");
    EXPECT_EQ(Sentinel::Live(), 0);
    // The same through a member bound at compile time, twice: no message is carried over.
    EXPECT_EQ(Eval("g:FailDirect('direct')"), "error: direct");
    EXPECT_EQ(Eval("local ok, e = pcall(g.FailDirect, g, 'again') return e"), "again");
    EXPECT_EQ(Eval("local ok, e = pcall(g.FailDirect, g, '') return '[' .. e .. ']'"), "[]");
    EXPECT_EQ(Sentinel::Live(), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // Fail never touches total, so the first Add gives 1.
    EXPECT_EQ(Eval("return g:Add(1)"), "1");  // the state is fine afterwards
}

TEST_F(BindingTest, HandWrittenCallConvention) {
    EXPECT_EQ(Eval("return g:Sum(4)"), "4");
    // Adds 1 + 2 to the 4 left by the line above, making 7. The next line adds 3 again, which is
    // why it expects 10.
    EXPECT_EQ(Eval("return select('#', g:Sum(1, 2))"), "2");  // results only, no success value
    EXPECT_EQ(Eval("local a, b = g:Sum(1, 2) return a .. ',' .. b"), "1,10");
    EXPECT_EQ(Eval("return g:Sum()"), "error: No matched override function to call");
    // The conversion throws before Success() and before Add, so total is unchanged.
    EXPECT_EQ(Eval("return g:Sum('x')"), "error: bad argument #2 (integer expected, got string)");
    EXPECT_EQ(Eval("return test.Gadget.Sum(o, 1)"), "error: cannot cast test.Other to test.Gadget");
    EXPECT_EQ(Eval("return test.Gadget.Sum(nil, 1)"), "error: null object: test.Gadget expected at argument #1");
    EXPECT_EQ(Eval("return g:Forgets()"), "error: function did not report success");
    EXPECT_EQ(Sentinel::Live(), 0);
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

TEST_F(BindingTest, HandWrittenProperties) {
    EXPECT_EQ(Eval("g.label = 'four' return g.label"), "total=4");
    EXPECT_EQ(Eval("return s.label"), "total=0");  // inherited
    EXPECT_EQ(Eval("g.label = nil"), "error: null object: label");
    EXPECT_EQ(Eval("return g.label"), "total=4");  // unchanged by the failed write
    // Registered with a getter alone, so the write is refused before any C++ function of the
    // gadget runs.
    EXPECT_EQ(Eval("g.fixedLabel = 'x'"), "error: test:1: property 'fixedLabel' is read-only");
    EXPECT_EQ(Sentinel::Live(), 0);
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

TEST_F(BindingTest, ValuesRoundTripByRuntimeType) {
    lua_State* L = state->L();
    OvraEngine::Matrix4x4 m;
    m.m00 = 1;
    // An element off the diagonal, so exchanged rows and columns would make the comparison fail.
    m.m23 = 7;
    // One value for each kind that can be compared by content. The binary string has 7 bytes with
    // a zero in the middle, so a conversion that stops at the zero would lose "ary".
    const std::vector<Value> values = {
        Value(),
        Value(true),
        Value(42),
        Value(2.5),
        Value(std::string("bin\0ary", 7)),
        Value(OvraEngine::Vector2(1, 2)),
        Value(Vector3(1, 2, 3)),
        Value(OvraEngine::Vector4(1, 2, 3, 4)),
        Value(OvraEngine::Quaternion(0, 0, 0, 1)),
        Value(OvraEngine::Color(1, 0.5f, 0, 1)),
        Value(m),
        Value(static_cast<OvraEngine::Object*>(gadget)),
    };
    for (const Value& v : values) {
        v.Push(L);
        Value back = Value::FromLua(L, -1);
        lua_pop(L, 1);
        // The kind is compared as well as the content, and as an int so that a failure prints a
        // readable number.
        EXPECT_EQ(static_cast<int>(back.kind()), static_cast<int>(v.kind()));
        EXPECT_TRUE(back.variant() == v.variant()) << static_cast<int>(v.kind());
    }
    Value(ovra::lua::Array{Value(1), Value("two"), Value(Vector3(0, 1, 0))}).Push(L);
    lua_setglobal(L, "arr");
    // Joins the length 3, the second element and the y of the third: "3" .. "two" .. "1.0".
    EXPECT_EQ(Eval("return #arr .. arr[2] .. arr[3].y"), "3two1.0");
    // 2.5 has an exact float form, so widening it to double loses nothing and plain equality
    // holds.
    EXPECT_EQ(Value(2.5f).AsNumber(), 2.5);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, TypedArraysAndOptionals) {
    lua_State* L = state->L();
    ovra::lua::Push(L, std::vector<int>{3, 1, 2});
    EXPECT_EQ(ovra::lua::Get<std::vector<int>>(L, -1), (std::vector<int>{3, 1, 2}));
    lua_pop(L, 1);
    lua_pushstring(L, "x");
    EXPECT_THROW(ovra::lua::Get<std::vector<int>>(L, -1), ovra::lua::Error);
    lua_pop(L, 1);
    // Leaves the returned table on top of the stack. Its first element converts and the second
    // does not, so one bad element must fail the whole array.
    luaL_dostring(L, "return {1, 'no'}");
    EXPECT_THROW(ovra::lua::Get<std::vector<int>>(L, -1), ovra::lua::Error);
    lua_settop(L, 0);
    lua_pushnil(L);
    EXPECT_FALSE(ovra::lua::Get<std::optional<int>>(L, -1).has_value());
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(BindingTest, LuaCallbacksAreCalledProtectedAndDroppedWithTheirState) {
    EXPECT_EQ(Eval("got = 0 g:SetCallback(function(v) got = v end) return tostring(g:Fire(7))"), "true");
    EXPECT_EQ(state->GetGlobal("got").AsInt(), 7);
    // The callback's error makes Fire answer false but does not fail the chunk around it. The
    // message still reaches the handler, so errors is not empty although Eval succeeded.
    EXPECT_EQ(Eval("g:SetCallback(function(v) error('cb failed') end) return tostring(g:Fire(1))"), "false");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("cb failed"), std::string::npos);
    EXPECT_NE(errors.back().find("stack traceback"), std::string::npos);
    // Closing the state must invalidate references held elsewhere: the calls below have to report
    // failure without touching the closed state.
    state.reset();  // the gadget still holds the function
    EXPECT_FALSE(gadget->callback.valid());
    EXPECT_FALSE(gadget->callback.Call(1).ok);
    EXPECT_FALSE(gadget->callback.Invoke(1));
}

TEST_F(BindingTest, GlobalsFunctionsAndDeferredRelease) {
    ASSERT_TRUE(state->DoString("cfg = { ui = { scale = 2 } } function Add(a, b) return a + b end"));
    EXPECT_EQ(state->GetGlobal("cfg.ui.scale").AsInt(), 2);
    // A missing step in the middle of the path gives nil instead of an indexing error.
    EXPECT_TRUE(state->GetGlobal("cfg.nothing.deeper").IsNil());
    EXPECT_FALSE(state->GetFunction("NoSuch").valid());
    // The name exists but holds a table, so it does not count as a function.
    EXPECT_FALSE(state->GetFunction("cfg").valid());
    LuaFunction add = state->GetFunction("Add");
    auto r = add.Call(2, 3.5);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.values.at(0).AsNumber(), 5.5);
    // Each LuaFunction gives up its own reference, and only queues the release. The copy leaving
    // its block and the Reset make two, which stay pending until CheckRef runs.
    size_t before = state->pendingReleases();
    { LuaFunction copy = add; }
    add.Reset();
    EXPECT_EQ(state->pendingReleases(), before + 2);
    state->CheckRef();
    EXPECT_EQ(state->pendingReleases(), 0u);
    EXPECT_EQ(lua_gettop(state->L()), 0);
}

TEST_F(BindingTest, ErrorsInCalledFunctionsAreLoggedWithTraceback) {
    // With no handler set, errors go to the engine log, where the capture can count them.
    state->errorHandler = nullptr;
    OvraEngine::LogCapture log;
    ASSERT_TRUE(state->DoString("function Bad() local t = nil return t.x end"));
    EXPECT_FALSE(state->GetFunction("Bad").Invoke());
    ASSERT_EQ(log.Count(OvraEngine::LogType::Error), 1u);
    std::string m = log.Messages(OvraEngine::LogType::Error)[0];
    EXPECT_NE(m.find("attempt to index"), std::string::npos) << m;
    EXPECT_NE(m.find("stack traceback"), std::string::npos) << m;
    EXPECT_NE(m.find("in function 'Bad'"), std::string::npos) << m;
}

}  // namespace
