// The getter and setter type: empty forms, the callables it keeps in place or on the heap, and
// that every copy, move and destruction leaves each captured object owned exactly once.
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tween_fixture.h"
#include "tween/tween_types.h"

namespace ovra::Tweening::testing {
namespace {

float Seven() { return 7.0f; }

TEST(TweenAccessorTest, EmptyFormsReadFalseAndThrowWhenCalled) {
    float (*null_fn)() = nullptr;
    const std::function<float()> empty_function;
    const DOGetter<float> forms[] = {DOGetter<float>(), DOGetter<float>(nullptr), DOGetter<float>(null_fn),
                                     DOGetter<float>(empty_function)};
    for (const auto& g : forms) {
        EXPECT_FALSE(g);
        EXPECT_TRUE(g == nullptr);
        EXPECT_THROW(g(), std::bad_function_call);
    }
    // Function pointers and non-empty std::function objects call through.
    EXPECT_FLOAT_EQ(DOGetter<float>(&Seven)(), 7.0f);
    EXPECT_FLOAT_EQ(DOGetter<float>(std::function<float()>(&Seven))(), 7.0f);
}

// A callable holding a shared_ptr is not plain bytes: each copy must add an owner and each
// destruction drop one, whether it sits in place (small) or on the heap (large).
TEST(TweenAccessorTest, CopiesMovesAndDestructionKeepCapturedOwnersExact) {
    auto owned = std::make_shared<float>(1.0f);
    struct Large {
        std::shared_ptr<float> p;
        std::array<char, 64> pad{};
        float operator()() const { return *p; }
    };
    const auto run = [&](DOGetter<float> g) {
        ASSERT_EQ(owned.use_count(), 2);
        {
            DOGetter<float> copy = g;
            EXPECT_EQ(owned.use_count(), 3);
            DOGetter<float> moved = std::move(copy);
            EXPECT_FALSE(copy);
            EXPECT_EQ(owned.use_count(), 3);
            DOGetter<float> other;
            other.swap(moved);
            EXPECT_FALSE(moved);
            EXPECT_FLOAT_EQ(other(), *owned);
            other = g;  // replaces itself with a copy of the same
            EXPECT_EQ(owned.use_count(), 3);
            other = nullptr;
            EXPECT_EQ(owned.use_count(), 2);
            other = std::move(g);
            EXPECT_EQ(owned.use_count(), 2);
            EXPECT_FLOAT_EQ(other(), 1.0f);
        }
        EXPECT_EQ(owned.use_count(), 1);
    };
    run(DOGetter<float>([p = owned] { return *p; }));
    run(DOGetter<float>(Large{owned}));
}

// Functions named directly (not through a pointer) are accepted as they are by std::function;
// an empty accessor of another signature stays empty; a small plain callable copies whole.
float g_set = 0.0f;
void SetG(float v) { g_set = v; }
DOSetter<float> MaybeSetter(bool set) {
    DOSetter<float> s;
    if (set) s = [](float v) { g_set = v + 1.0f; };
    return s;
}
TEST(TweenAccessorTest, NamedFunctionsOtherSignaturesAndSmallCallablesCopyAsStdFunctionDoes) {
    DOSetter<float> named(SetG);
    named(3.0f);
    EXPECT_FLOAT_EQ(g_set, 3.0f);
    EXPECT_FALSE(TweenAccessor<float()>(TweenAccessor<double()>()));
    DOSetter<float> small([](float v) { g_set = v * 2.0f; });
    DOSetter<float> copy = small;
    copy(2.0f);
    EXPECT_FLOAT_EQ(g_set, 4.0f);
    MaybeSetter(true)(1.0f);
    EXPECT_FLOAT_EQ(g_set, 2.0f);
    EXPECT_FALSE(MaybeSetter(false));
    copy.swap(copy);
    copy(5.0f);
    EXPECT_FLOAT_EQ(g_set, 10.0f);
}

// Assigning from an accessor the current callable owns: the new callable is taken before the
// old one (and with it the source) goes.
TEST(TweenAccessorTest, MoveAssignmentFromAnAccessorTheOldCallableOwns) {
    using G = TweenAccessor<int()>;
    auto inner = std::make_unique<G>([big = std::make_shared<int>(42)] { return *big; });
    G* raw = inner.get();
    G a([own = std::shared_ptr<G>(std::move(inner))] { return (*own)(); });
    a = std::move(*raw);
    EXPECT_EQ(a(), 42);
}

TEST(TweenAccessorTest, SetterCallsTheCallableItHoldsWithConvertedArguments) {
    double last = 0.0;
    int calls = 0;
    // A mutable lambda keeps its own state across calls, and a setter taking double accepts
    // the float it is handed.
    DOSetter<float> setter([&last, calls_seen = 0, &calls](double v) mutable {
        last = v;
        calls = ++calls_seen;
    });
    setter(2.5f);
    setter(3.5f);
    EXPECT_DOUBLE_EQ(last, 3.5);
    EXPECT_EQ(calls, 2);
    DOSetter<float> copy = setter;  // the copy carries the state so far
    copy(1.0f);
    EXPECT_EQ(calls, 3);
    setter(1.0f);
    EXPECT_EQ(calls, 3);
}


// A tween's end destroys the callables it was made with once, whichever way they are kept: a
// getter and setter holding an owner in place, and ones too large for the storage, on the heap.
// Killed outside a pass and from a callback during one.
class TweenAccessorLifetimeTest : public TweenTest {};

TEST_F(TweenAccessorLifetimeTest, ATweensEndReleasesWhatItsGetterAndSetterHold) {
    struct Big {
        std::shared_ptr<float> p;
        std::array<char, 48> pad{};
    };
    for (const bool large : {false, true}) {
        for (const bool in_pass : {false, true}) {
            SCOPED_TRACE(std::string(large ? "on the heap" : "in place") + (in_pass ? ", in a pass" : ", outside"));
            auto owned = std::make_shared<float>(0.0f);
            TweenPtr<FloatTweener> t;
            if (large) {
                Big g{owned}, s{owned};
                t = TweenManager::To([g] { return *g.p; }, [s](float v) { *s.p = v; }, 1.0f, 1.0f);
            } else {
                t = TweenManager::To([owned] { return *owned; }, [owned](float v) { *owned = v; }, 1.0f, 1.0f);
            }
            TweenSettingExtensions::SetTarget(t, target_);
            EXPECT_EQ(owned.use_count(), 3);
            Step(0.5f);
            EXPECT_FLOAT_EQ(*owned, 0.5f);
            if (in_pass) {
                TweenSettingExtensions::OnUpdate(t, [&t] { TweenSettingExtensions::Kill(t); });
                Step(0.1f);  // marks it
                Step(0.1f);  // despawns it
            } else {
                TweenSettingExtensions::Kill(t);
            }
            EXPECT_FALSE(t->is_active_);
            t.reset();
            EXPECT_EQ(owned.use_count(), 1);
        }
    }
}

}  // namespace
}  // namespace ovra::Tweening::testing
