// Tweens made in a file built under AddressSanitizer while the tween library may be built
// without it (the plain build links this against the plain libraries): tweens made by inline code
// here and by the library share the library's one way of taking and giving back memory, so a
// block from one side is never handed to the other's pool.
#include <cstdint>

#include <gtest/gtest.h>

#include "../tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using S = TweenSettingExtensions;

TEST_F(TweenTest, TweensMadeHereAndInTheLibraryShareOneWayOfTakingMemory) {
    float a_value = 0, b_value = 0, c_value = 0, d_value = 0;
    // A callable getter takes the inline creation: the block is taken here.
    auto a = TweenManager::To([&] { return a_value; }, [&](float v) { a_value = v; }, 1.0f, 1.0f);
    // The function-object overload is the library's own creation.
    auto b = TweenManager::To(DOGetter<float>([&] { return b_value; }), DOSetter<float>([&](float v) { b_value = v; }),
                              2.0f, 1.0f);
    const auto a_block = reinterpret_cast<uintptr_t>(a.get());
    S::Kill(a);
    a.reset();  // given back by the library
    auto c = TweenManager::To(DOGetter<float>([&] { return c_value; }), DOSetter<float>([&](float v) { c_value = v; }),
                              4.0f, 1.0f);
    EXPECT_NE(c.get(), b.get()) << "a new tween was built over a live one";
    auto d = TweenManager::To([&] { return d_value; }, [&](float v) { d_value = v; }, 8.0f, 1.0f);
    EXPECT_NE(d.get(), b.get());
    EXPECT_NE(d.get(), c.get());
    // Where the library recycles, the block a left serves the next tween made, on either side.
    if (TweenBlocksRecycled()) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.get()), a_block);
    }
    for (const auto* t : {b.get(), c.get(), d.get()}) const_cast<FloatTweener*>(t)->target_ = target_;
    Step(0.5f);
    EXPECT_FLOAT_EQ(b_value, 1.0f);
    EXPECT_FLOAT_EQ(c_value, 2.0f);
    EXPECT_FLOAT_EQ(d_value, 4.0f);
    S::Kill(b);
    S::Kill(c);
    S::Kill(d);
}

}  // namespace
}  // namespace ovra::Tweening::testing
