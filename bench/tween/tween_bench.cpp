// Speed goals of the tween engine: one manager pass over many playing float tweens, and the
// same pass with kill-and-create churn.
//
// Baseline of the pass goals (Float10k, OutElastic10k, Float100k): the same tweens stepped by
// the tweeny library, used the way its users do (from/to/during/via, one step per frame, the
// value written straight into the target). It is a peer for measurement only.
//
// Extra pairs, not goals (the ...Floor names): the same pass against a hand-written stepper, the leanest
// honest form of the work (advance time, wrap the loop, evaluate the ease, write through a
// setter) without a life cycle, callbacks or a registry.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>  // tweeny's headers use the fixed-width types without including this
#include <functional>
#include <memory>
#include <vector>

#include <tweeny/tweeny.h>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "tween/tween_all.h"

namespace {

using namespace ovra::Tweening;

constexpr float kFrame = 1.0f / 60.0f;

// A live world with n endless float tweens over n values.
struct OurTweens {
    OvraEngine::Engine engine;
    OvraEngine::GameObject* target = nullptr;
    std::vector<float> values;
    std::vector<TweenPtr<FloatTweener>> tweens;

    OurTweens(int n, Ease ease) : values(static_cast<size_t>(n)) {
        OvraEngine::Debug::SetConsoleOutput(false);
        TweenManager::ClearAll();
        target = OvraEngine::GameObject::Create("target");
        tweens.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) tweens.push_back(Make(i, ease));
        TweenManager::UpdateTweens(UpdateType::Normal, kFrame);  // start-up out of the timing
    }
    ~OurTweens() { TweenManager::ClearAll(); }

    TweenPtr<FloatTweener> Make(int i, Ease ease) {
        float* v = &values[static_cast<size_t>(i)];
        auto t = TweenManager::To([v] { return *v; }, [v](float x) { *v = x; }, 100.0f + static_cast<float>(i % 7),
                                  1.0f + static_cast<float>(i % 5) * 0.25f);
        TweenSettingExtensions::SetLoops(t, -1);
        TweenSettingExtensions::SetEase(t, ease);
        return TweenSettingExtensions::SetTarget(t, target);
    }
};

// The hand-written stepper.
struct PlainTweens {
    struct Item {
        float start, change, duration, elapsed;
        float (*ease)(float, float);
        std::function<void(float)> setter;
    };
    std::vector<float> values;
    std::vector<Item> items;

    static float Linear(float t, float d) { return t / d; }
    static float OutElastic(float t, float d) {
        if (t == 0) return 0;
        const float x = t / d;
        if (x == 1) return 1;
        const float p = d * 0.3f, a = 1.70158f;
        const float s = p / 6.2831855f * static_cast<float>(std::asin(1.0 / a));
        return a * static_cast<float>(std::pow(2.0, -10.0 * x)) *
                   static_cast<float>(std::sin((x * d - s) * 6.2831855f / p)) +
               1;
    }

    PlainTweens(int n, Ease ease) : values(static_cast<size_t>(n)) {
        items.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            float* v = &values[static_cast<size_t>(i)];
            items.push_back({0.0f, 100.0f + static_cast<float>(i % 7), 1.0f + static_cast<float>(i % 5) * 0.25f, 0.0f,
                             ease == Ease::OutElastic ? &OutElastic : &Linear, [v](float x) { *v = x; }});
        }
    }

    void Step(float dt) {
        for (Item& it : items) {
            it.elapsed += dt;
            if (it.elapsed >= it.duration) it.elapsed = std::fmod(it.elapsed, it.duration);
            it.setter(it.start + it.change * it.ease(it.elapsed, it.duration));
        }
    }
};

// The peer: the same n tweens (start 0, same ends and lengths, endless) as tweeny tweens. Its
// durations are whole units that must stay below 65536, so the unit is 1/30000 s: a frame is
// exactly 500 units and the longest tween (2 s) 60000. An ended tween is sought back to its
// start, the user's way to loop it.
struct PeerTweens {
    static constexpr float kUnitsPerSecond = 30000.0f;
    static constexpr int32_t kFrameUnits = 500;
    std::vector<float> values;
    std::vector<tweeny::tween<float>> tweens;

    PeerTweens(int n, Ease ease) : values(static_cast<size_t>(n)) {
        tweens.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const float end = 100.0f + static_cast<float>(i % 7);
            const auto units = static_cast<uint32_t>((1.0f + static_cast<float>(i % 5) * 0.25f) * kUnitsPerSecond);
            auto t = tweeny::from(0.0f).to(end).during(units);
            if (ease == Ease::OutElastic) {
                t.via(tweeny::easing::elasticOut);
            } else {
                t.via(tweeny::easing::linear);
            }
            tweens.push_back(t);
        }
    }

    void Step() {
        const size_t n = tweens.size();
        for (size_t i = 0; i < n; ++i) {
            tweeny::tween<float>& t = tweens[i];
            values[i] = t.step(kFrameUnits);
            if (t.progress() >= 1.0f) t.seek(0.0f, true);
        }
    }
};

void Ours(benchmark::State& state, Ease ease, int n) {
    OurTweens world(n, ease);
    for (auto _ : state) {
        TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
        benchmark::DoNotOptimize(world.values.data());
    }
}

void Peer(benchmark::State& state, Ease ease, int n) {
    PeerTweens peer(n, ease);
    for (auto _ : state) {
        peer.Step();
        benchmark::DoNotOptimize(peer.values.data());
    }
}

void Floor(benchmark::State& state, Ease ease, int n) {
    PlainTweens plain(n, ease);
    for (auto _ : state) {
        plain.Step(kFrame);
        benchmark::DoNotOptimize(plain.values.data());
    }
}

BENCHMARK_CAPTURE(Ours, Float10k, Ease::Linear, 10000)->Name("Float10k/ours");
BENCHMARK_CAPTURE(Peer, Float10k, Ease::Linear, 10000)->Name("Float10k/baseline");
BENCHMARK_CAPTURE(Ours, OutElastic10k, Ease::OutElastic, 10000)->Name("OutElastic10k/ours");
BENCHMARK_CAPTURE(Peer, OutElastic10k, Ease::OutElastic, 10000)->Name("OutElastic10k/baseline");
BENCHMARK_CAPTURE(Ours, Float100k, Ease::Linear, 100000)->Name("Float100k/ours");
BENCHMARK_CAPTURE(Peer, Float100k, Ease::Linear, 100000)->Name("Float100k/baseline");

BENCHMARK_CAPTURE(Ours, Float10kFloor, Ease::Linear, 10000)->Name("Float10kFloor/ours");
BENCHMARK_CAPTURE(Floor, Float10kFloor, Ease::Linear, 10000)->Name("Float10kFloor/baseline");
BENCHMARK_CAPTURE(Ours, OutElastic10kFloor, Ease::OutElastic, 10000)->Name("OutElastic10kFloor/ours");
BENCHMARK_CAPTURE(Floor, OutElastic10kFloor, Ease::OutElastic, 10000)->Name("OutElastic10kFloor/baseline");
BENCHMARK_CAPTURE(Ours, Float100kFloor, Ease::Linear, 100000)->Name("Float100kFloor/ours");
BENCHMARK_CAPTURE(Floor, Float100kFloor, Ease::Linear, 100000)->Name("Float100kFloor/baseline");
BENCHMARK_CAPTURE(Ours, Float1kFloor, Ease::Linear, 1000)->Name("Float1kFloor/ours");
BENCHMARK_CAPTURE(Floor, Float1kFloor, Ease::Linear, 1000)->Name("Float1kFloor/baseline");

// Churn: each pass over 10k live tweens also sees 1k kills and 1k creations, made from a
// callback during the pass as game code does (kills are deferred to the pass's end, new tweens
// wait for the next pass); against the 10k pass alone.
void ChurnOurs(benchmark::State& state) {
    auto driver_value = std::make_shared<float>(0.0f);
    OurTweens world(10000, Ease::Linear);
    size_t next = 0;
    auto driver = TweenManager::To([driver_value] { return *driver_value; },
                                   [driver_value](float v) { *driver_value = v; }, 1.0f, 1.0f);
    TweenSettingExtensions::SetTarget(TweenSettingExtensions::SetLoops(driver, -1), world.target);
    TweenSettingExtensions::OnUpdate(driver, [&] {
        for (int k = 0; k < 1000; ++k) {
            const size_t i = (next + static_cast<size_t>(k) * 10) % world.tweens.size();
            TweenSettingExtensions::Kill(world.tweens[i]);
            world.tweens[i] = world.Make(static_cast<int>(i), Ease::Linear);
        }
        next = (next + 1) % 10;
    });
    TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
    for (auto _ : state) {
        TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
        benchmark::DoNotOptimize(world.values.data());
    }
    TweenSettingExtensions::OnUpdate(driver, nullptr);
}

void ChurnBaseline(benchmark::State& state) {
    OurTweens world(10000, Ease::Linear);
    for (auto _ : state) {
        TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
        benchmark::DoNotOptimize(world.values.data());
    }
}

// Not a goal, for the record: the same churn outside a pass, where every kill despawns at once
// and every creation compacts the array first (one compaction per pair).
void ChurnOutsidePass(benchmark::State& state) {
    OurTweens world(10000, Ease::Linear);
    size_t next = 0;
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) {
            const size_t i = (next + static_cast<size_t>(k) * 10) % world.tweens.size();
            TweenSettingExtensions::Kill(world.tweens[i]);
            world.tweens[i] = world.Make(static_cast<int>(i), Ease::Linear);
        }
        next = (next + 1) % 10;
        TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
        benchmark::DoNotOptimize(world.values.data());
    }
}
BENCHMARK(ChurnOutsidePass)->Name("ChurnOutsidePass");

// Not goals: pairs that break Churn's cost down, each against the same 10k pass alone.
// ChurnCompaction: one kill-and-create pair per pass, made from a callback near the front of the
// registry, so each pass compacts (and renumbers) nearly all 10k slots and little else.
void ChurnCompactionOurs(benchmark::State& state) {
    OurTweens world(10000, Ease::Linear);
    auto* front = &world.tweens[0];
    // The tweens after the front one are killed in creation order, so the one killed always
    // stands right behind the front one (the new ones go to the end).
    size_t next = 1;
    TweenSettingExtensions::OnUpdate(*front, [&world, &next] {
        auto& victim = world.tweens[next];
        TweenSettingExtensions::Kill(victim);
        victim = world.Make(static_cast<int>(next), Ease::Linear);
        next = next + 1 < world.tweens.size() ? next + 1 : 1;
    });
    TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
    for (auto _ : state) {
        TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
        benchmark::DoNotOptimize(world.values.data());
    }
    TweenSettingExtensions::OnUpdate(*front, nullptr);
}
// ChurnLifecycle: 1k tweens made and killed at once outside the pass (creation, despawn and
// destruction only: the killed tween holds the last slot, so nothing is compacted), then the pass.
void ChurnLifecycleOurs(benchmark::State& state) {
    OurTweens world(10000, Ease::Linear);
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) TweenSettingExtensions::Kill(world.Make(k, Ease::Linear));
        TweenManager::UpdateTweens(UpdateType::Normal, kFrame);
        benchmark::DoNotOptimize(world.values.data());
    }
}
BENCHMARK(ChurnCompactionOurs)->Name("ChurnCompaction/ours");
BENCHMARK(ChurnBaseline)->Name("ChurnCompaction/baseline");
BENCHMARK(ChurnLifecycleOurs)->Name("ChurnLifecycle/ours");
BENCHMARK(ChurnBaseline)->Name("ChurnLifecycle/baseline");

BENCHMARK(ChurnOurs)->Name("Churn/ours");
BENCHMARK(ChurnBaseline)->Name("Churn/baseline");

// Not a goal, for the record: the OutElastic ease alone over the (time, duration) pairs of 10k
// tweens, through EaseManager::Evaluate against the same float formula with libm's exp2 and sin
// in double and the default amplitude's arcsine computed once. The values are equal; the
// difference is the double-precision kernels of the elastic eases.
struct EaseSamples {
    std::vector<float> t, d;
    EaseSamples() {
        for (int i = 0; i < 10000; ++i) {
            const float dur = 1.0f + static_cast<float>(i % 5) * 0.25f;
            d.push_back(dur);
            t.push_back(std::fmod(static_cast<float>(i) * 0.0137f, dur));
        }
    }
};

float LibmOutElastic(float t, float d) {
    static const float asin_default = static_cast<float>(std::asin(static_cast<double>(1.0f / 1.70158f)));
    if (t == 0.0f) return 0.0f;
    const float x = t / d;
    if (x == 1.0f) return 1.0f;
    const float p = d * 0.3f;
    const float sh = p / 6.2831855f * asin_default;
    return 1.70158f * static_cast<float>(std::exp2(static_cast<double>(-10.0f * x))) *
               static_cast<float>(std::sin(static_cast<double>((x * d - sh) * 6.2831855f / p))) +
           1.0f;
}

void OutElasticEaseOurs(benchmark::State& state) {
    const EaseSamples samples;
    const EaseFunction none;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < samples.t.size(); ++i)
            sum += EaseManager::Evaluate(Ease::OutElastic, samples.t[i], samples.d[i], 1.70158f, 0.0f, none);
        benchmark::DoNotOptimize(sum);
    }
}

void OutElasticEaseLibm(benchmark::State& state) {
    const EaseSamples samples;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t i = 0; i < samples.t.size(); ++i) sum += LibmOutElastic(samples.t[i], samples.d[i]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(OutElasticEaseOurs)->Name("OutElasticEase/ours");
BENCHMARK(OutElasticEaseLibm)->Name("OutElasticEase/baseline");

}  // namespace
