// Exceptions thrown by bound C++ code, run under AddressSanitizer with leak checking: every heap
// object made by the failing code must be freed, because the script error is raised only after
// the C++ frames were unwound.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace {

// Drives failing C++ code through three kinds of binding: a member pointer passed as an argument,
// one given at compile time, and a hand-written function that throws by itself. Each is called
// repeatedly under pcall and then once unprotected, which ends the chunk and hands one message to
// the error handler. Heap objects are alive at every throw, so a skipped destructor shows up as a
// leak.
class Widget : public OvraEngine::Component {
public:
    int Explode(const std::string& why) {
        auto held = std::make_unique<std::vector<std::string>>(8, std::string(100, 'h'));
        std::string message = "exploded: " + why + std::string(200, '!');
        throw std::runtime_error(message);
    }
};

int ManualExplode(lua_State* L) {
    return ovra::lua::ManualCall(L, [](ovra::lua::Call& call) {
        auto held = std::make_shared<std::string>(300, 'm');
        call.Self<Widget>();
        std::string why = call.Arg<std::string>(2);
        // The string 'convert' is no integer, so Arg throws here while held and why are alive, and
        // the throw below is not reached.
        if (why == "convert") call.Arg<int>(2);  // a conversion failure
        throw std::logic_error("manual " + why + *held);
    });
}

TEST(ExceptionLeak, BoundAndHandWrittenFailuresFreeEverything) {
    OvraEngine::Debug::SetConsoleOutput(false);
    OvraEngine::Engine engine;
    {
        // The inner block closes the state before the engine is destroyed.
        ovra::lua::LuaState state;
        std::vector<std::string> errors;
        state.errorHandler = [&](const std::string& m) { errors.push_back(m); };
        ovra::lua::Class<Widget>(state.L(), "test.Widget").Method("Explode", &Widget::Explode).Raw("Manual", &ManualExplode);
        ovra::lua::Class<Widget>::Extend(state.L(), "test.Widget").Method<&Widget::Explode>("ExplodeDirect");
        auto* w = OvraEngine::GameObject::Create("w")->AddComponent<Widget>();
        state.SetGlobal("w", w);
        EXPECT_FALSE(state.DoString("for i = 1, 200 do pcall(w.Explode, w, 'x') end w:Explode('final')"));
        // Errors caught by pcall never reach the handler, and the list is not cleared between
        // chunks, so the count grows by one per chunk: 1, 2, 3.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("exploded: final", 0), 0u);
        EXPECT_FALSE(state.DoString("for i = 1, 200 do pcall(w.Manual, w, 'convert') pcall(w.Manual, w, 'y') end "
                                    "w:Manual('last')"));
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[1].rfind("manual last", 0), 0u);
        EXPECT_FALSE(state.DoString("for i = 1, 200 do pcall(w.ExplodeDirect, w, 'z') end w:ExplodeDirect('direct')"));
        ASSERT_EQ(errors.size(), 3u);
        EXPECT_EQ(errors[2].rfind("exploded: direct", 0), 0u);
        EXPECT_EQ(lua_gettop(state.L()), 0);
    }
}

}  // namespace
