// Raycast: 10k closest-hit rays against a static scene of 1000 box colliders, through the
// physics layer (sync check, layer and trigger filter, hit record) against the same rays on a
// bare Bullet collision world holding the same boxes.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"

namespace {

using namespace OvraEngine;

// Casts the same 10 000 rays at the same 1000 boxes through the engine's physics and through plain
// Bullet. Boxes and Rays generate the shared data once; BuildScene turns the boxes into
// GameObjects, while BareWorld turns them into Bullet collision objects. Both benchmarks report
// the average hits per pass, which shows whether the two sides agree on the geometry.
constexpr int kBoxes = 1000;
constexpr int kRays = 10000;
constexpr float kRayLength = 200.0f;

// The size is the full edge length on each axis, not the half extent.
struct BoxSpec {
    Vector3 position, size;
    Quaternion rotation;
};
struct RaySpec {
    Vector3 origin, direction;
};

const std::vector<BoxSpec>& Boxes() {
    static const std::vector<BoxSpec> boxes = [] {
        std::mt19937 rng(7);
        // Heights are scaled by 0.2 below, so the boxes fill a flat slab: 200 units wide and deep,
        // but only from -20 to 20 in y.
        std::uniform_real_distribution<float> pos(-100.0f, 100.0f), size(0.5f, 4.0f), angle(0.0f, 360.0f);
        std::vector<BoxSpec> out;
        for (int i = 0; i < kBoxes; ++i)
            out.push_back({Vector3(pos(rng), pos(rng) * 0.2f, pos(rng)), Vector3(size(rng), size(rng), size(rng)),
                           Quaternion::Euler(0, angle(rng), 0)});
        return out;
    }();
    return boxes;
}

const std::vector<RaySpec>& Rays() {
    static const std::vector<RaySpec> rays = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(-100.0f, 100.0f), dir(-1.0f, 1.0f);
        std::vector<RaySpec> out;
        for (int i = 0; i < kRays; ++i) {
            Vector3 d(dir(rng), dir(rng) * 0.2f, dir(rng));
            // A vector shorter than 0.01 gives no dependable direction to normalize, so the x axis
            // replaces it.
            if (d.sqrMagnitude() < 1e-4f) d = Vector3(1, 0, 0);
            out.push_back({Vector3(pos(rng), pos(rng) * 0.2f, pos(rng)), d.normalized()});
        }
        return out;
    }();
    return rays;
}

void BuildScene() {
    // Google Benchmark may call a benchmark function several times while it settles on an
    // iteration count; the flag keeps a later call from adding another 1000 boxes.
    static bool built = false;
    if (built) return;
    built = true;
    for (const BoxSpec& b : Boxes()) {
        GameObject* go = GameObject::Create("box");
        go->transform()->SetPositionAndRotation(b.position, b.rotation);
        go->AddComponent<BoxCollider>()->set_size(b.size);
    }
}

void Raycast_ours(benchmark::State& state) {
    BuildScene();
    const auto& rays = Rays();
    // Done before timing, so the first pass does not pay for bringing in the newly placed boxes.
    Physics::SyncTransforms();
    long hits = 0;
    for (auto _ : state) {
        for (const RaySpec& r : rays) {
            RaycastHit hit;
            if (Physics::Raycast(r.origin, r.direction, hit, kRayLength)) {
                ++hits;
                benchmark::DoNotOptimize(hit.distance);
            }
        }
    }
    // Hits add up over all iterations, so the division gives the count for one pass over the rays.
    state.counters["hits_per_pass"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

struct BareWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    // Takes pointers to the three members above, which therefore have to be declared, and so
    // constructed, first.
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    BareWorld() {
        for (const BoxSpec& b : Boxes()) {
            // Bullet's box shape takes half extents: an edge of 4 becomes 2.
            auto shape = std::make_unique<btBoxShape>(btVector3(b.size.x, b.size.y, b.size.z) * 0.5f);
            auto obj = std::make_unique<btCollisionObject>();
            btTransform t;
            t.setOrigin(btVector3(b.position.x, b.position.y, b.position.z));
            t.setRotation(btQuaternion(b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w));
            obj->setWorldTransform(t);
            obj->setCollisionShape(shape.get());
            // Adding the object computes its broadphase bounds from its transform and shape, so
            // both must be set before this.
            world.addCollisionObject(obj.get());
            // Moving the unique_ptr leaves the shape at the same address, so the pointer given to
            // Bullet still holds.
            shapes.push_back(std::move(shape));
            objects.push_back(std::move(obj));
        }
    }
};

void Raycast_baseline(benchmark::State& state) {
    static BareWorld bare;
    const auto& rays = Rays();
    long hits = 0;
    for (auto _ : state) {
        for (const RaySpec& r : rays) {
            const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            // Bullet wants end points; as the direction has unit length, this one lies 200 units
            // from the start.
            const btVector3 to = from + btVector3(r.direction.x, r.direction.y, r.direction.z) * kRayLength;
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            bare.world.rayTest(from, to, cb);
            if (cb.hasHit()) {
                ++hits;
                // The fraction runs from 0 to 1 along the ray, so 0.25 means a hit 50 units away.
                benchmark::DoNotOptimize(cb.m_closestHitFraction);
            }
        }
    }
    state.counters["hits_per_pass"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

}  // namespace

// One iteration is a whole pass of 10 000 rays, so 1 ms here means 100 ns a ray.
BENCHMARK(Raycast_ours)->Name("Raycast/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Raycast_baseline)->Name("Raycast/baseline")->Unit(benchmark::kMillisecond);
