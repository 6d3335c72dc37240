// Speed goals of the engine core: cached world transforms and the Update dispatch.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/core/core.h"

namespace {

using namespace OvraEngine;

// Times two engine paths against hand-written loops over the same data: reading the world
// positions of a transform tree after its root moves, and running Update on a crowd of scripts.
// Each pair of benchmarks shares one fixture, built at first use before the timed loop and kept
// for the rest of the process. The baselines skip the engine's bookkeeping but do the same
// arithmetic or make the same virtual calls, and both sides of a pair report the same item count,
// so their rates compare directly.
constexpr int kChains = 1000;
constexpr int kDepth = 10;  // 10 000 transforms under one root

// 1000 chains of 10 transforms under one root, with varied local values.
struct Hierarchy {
    Engine engine;
    Transform* root = nullptr;
    std::vector<Transform*> nodes;  // creation order: every parent comes before its children

    // The same data in flat arrays for the baseline.
    std::vector<int> parent;
    // Index 0 holds the root, so nodes[i] has its data at index i + 1 here.
    std::vector<Vector3> pos, scale;
    std::vector<Quaternion> rot;
    std::vector<Matrix4x4> world;

    Hierarchy() {
        Debug::SetConsoleOutput(false);
        // A fixed seed gives the same tree on each run.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        root = GameObject::Create("root")->transform();
        // The root's parent of -1 is never used as an index, because the baseline computes entry 0
        // on its own and loops from 1.
        AddFlat(-1, root);
        for (int c = 0; c < kChains; ++c) {
            Transform* p = root;
            // Flat index of p, starting again at the root for each chain: chain 0 fills 1 to 10,
            // and chain 1 starts at 11 with parent 0.
            int pi = 0;
            for (int d = 0; d < kDepth; ++d) {
                Transform* t = GameObject::Create("n")->transform();
                t->SetParent(p, false);
                t->set_localPosition({u(rng), u(rng), u(rng)});
                t->set_localRotation(Quaternion::Euler(u(rng) * 180, u(rng) * 180, u(rng) * 180));
                // Scales stay between 0.9 and 1.1, so even ten levels multiplied together stay
                // within about 0.35 to 2.6.
                t->set_localScale({1 + 0.1f * u(rng), 1 + 0.1f * u(rng), 1 + 0.1f * u(rng)});
                nodes.push_back(t);
                // Must come after the setters, since AddFlat copies the local values as they are
                // now.
                pi = AddFlat(pi, t);
                p = t;
            }
        }
        world.resize(parent.size());
    }

    int AddFlat(int p, Transform* t) {
        parent.push_back(p);
        pos.push_back(t->localPosition());
        rot.push_back(t->localRotation());
        scale.push_back(t->localScale());
        return static_cast<int>(parent.size()) - 1;
    }
};

Hierarchy& SharedHierarchy() {
    static Hierarchy* h = new Hierarchy();
    return *h;
}

void TransformWorldRead_ours(benchmark::State& state) {
    Hierarchy& h = SharedHierarchy();
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.001f;
        // A new root position on each pass changes the world position of all 10 000 nodes, so
        // results from the previous pass cannot be reused.
        h.root->set_localPosition({x, 0, 0});
        float sum = 0.0f;
        for (Transform* t : h.nodes) sum += t->position().x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(h.nodes.size()));
}
BENCHMARK(TransformWorldRead_ours)->Name("TransformWorldRead/ours");

void TransformWorldRead_baseline(benchmark::State& state) {
    Hierarchy& h = SharedHierarchy();
    float x = 0.0f;
    const size_t n = h.parent.size();
    for (auto _ : state) {
        x += 0.001f;
        h.pos[0] = {x, 0, 0};
        h.world[0] = Matrix4x4::TRS(h.pos[0], h.rot[0], h.scale[0]);
        // Parents have smaller indices than their children, so the parent's matrix is already this
        // pass's when it is read.
        for (size_t i = 1; i < n; ++i)
            h.world[i] = h.world[static_cast<size_t>(h.parent[i])] * Matrix4x4::TRS(h.pos[i], h.rot[i], h.scale[i]);
        float sum = 0.0f;
        for (size_t i = 1; i < n; ++i) sum += h.world[i].GetPosition().x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n - 1));
}
BENCHMARK(TransformWorldRead_baseline)->Name("TransformWorldRead/baseline");

// ---- Update dispatch -------------------------------------------------------------------------
struct Ticker : ScriptBehaviour {
    int64_t count = 0;
    void Update() override { ++count; }
};

constexpr int kBehaviours = 10000;

struct Crowd {
    Engine engine;
    std::vector<ScriptBehaviour*> behaviours;
    Crowd() {
        Debug::SetConsoleOutput(false);
        // At 0.016 s a tick it takes 62 500 ticks to cover one such step.
        Time::set_fixedDeltaTime(1000.0f);  // no fixed steps: this measures the frame's Update
        for (int i = 0; i < kBehaviours; ++i) behaviours.push_back(GameObject::Create("b")->AddComponent<Ticker>());
        engine.Tick(0.016);  // Start runs; messages not overridden leave their lists
    }
};

Crowd& SharedCrowd() {
    static Crowd* c = new Crowd();
    return *c;
}

void UpdateDispatch_ours(benchmark::State& state) {
    Crowd& c = SharedCrowd();
    for (auto _ : state) c.engine.Tick(0.016);
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(UpdateDispatch_ours)->Name("UpdateDispatch/ours");

void UpdateDispatch_baseline(benchmark::State& state) {
    Crowd& c = SharedCrowd();
    for (auto _ : state) {
        for (ScriptBehaviour* b : c.behaviours) b->Update();
        // Makes the compiler treat the counters as read, so it cannot drop or merge increments
        // across passes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(UpdateDispatch_baseline)->Name("UpdateDispatch/baseline");

}  // namespace
