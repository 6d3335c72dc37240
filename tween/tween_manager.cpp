#include "tween/tween_manager.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OVRA_TWEEN_VECTOR_COMPACTION 1
#endif

#include "engine/core/game_object.h"
#include "engine/core/time.h"

namespace ovra::Tweening {

using OvraEngine::GameObject;
using OvraEngine::Object;

OvraEngine::WeakRef<TweenComponent> TweenManager::tween_comp_;
bool TweenManager::is_init_ = false;
int32_t TweenManager::MAX_TWEENERS = 50;
int32_t TweenManager::MAX_SEQUENCES = 10;
int32_t TweenManager::total_active_tween_ = 0;
int32_t TweenManager::total_active_tweener_ = 0;
int32_t TweenManager::total_active_sequence_ = 0;
int32_t TweenManager::normal_tween_count_ = 0;
int32_t TweenManager::late_tween_count_ = 0;
int32_t TweenManager::fixed_tween_count_ = 0;
bool TweenManager::is_update_tweens_ = false;
int32_t TweenManager::max_active_id_ = -1;
int32_t TweenManager::reorganize_active_id_ = -1;
bool TweenManager::is_need_reorganize_ = false;
int32_t TweenManager::ids_stale_from_ = -1;
std::vector<Tween*> TweenManager::kill_tweens_;
std::vector<TweenPtr<Tween>> TweenManager::despawned_in_pass_;
std::vector<TweenSlot> TweenManager::active_tweens_(60);

// Tweens still registered when the program ends are released with the registry (without
// onKill), as a registry of owning handles would.
struct TweenManager::ExitRelease {
    ~ExitRelease() {
        for (TweenSlot& slot : TweenManager::active_tweens_) {
            if (!slot) continue;
            Tween* t = slot.get();
            slot = nullptr;
            t->active_id_ = -1;
            t->is_active_ = false;
            TweenPtr<Tween> owner = TweenManager::ReleaseOwner(*t);
        }
    }
};

// After the registry's array, so it runs before that goes.
TweenManager::ExitRelease TweenManager::exit_release_;

namespace {


// How many tweens ahead of the one being stepped the pass requests memory.
constexpr int32_t kPrefetchAhead = 16;

// Requests the two cache lines a pass reads of a tween: the tween's hot block and the value
// kind's fields right behind it.
inline void PrefetchHot(const Tween& t) {
    const char* hot = reinterpret_cast<const char*>(&t.target_);
    __builtin_prefetch(hot, 1);
    __builtin_prefetch(hot + kHotAlign, 0);
}

// How many tweens ahead the end of a pass requests the memory of the tweens it despawns.
constexpr size_t kDespawnAhead = 4;

// Requests every line of a float tween's block (the tween is the block).
inline void PrefetchWhole(const Tween& t) {
    const char* block = reinterpret_cast<const char*>(&t);
    for (std::size_t line = 0; line < sizeof(FloatTweener); line += kHotAlign) __builtin_prefetch(block + line, 1);
}

}  // namespace

// ---- host object ----------------------------------------------------------------------------

void TweenComponent::Create() {
    if (TweenManager::tween_comp_) return;
    GameObject* go = GameObject::Create("TweenGo");
    Object::DontDestroyOnLoad(go);
    TweenManager::tween_comp_ = go->AddComponent<TweenComponent>();
}

void TweenComponent::DestroyInstance() {
    if (TweenComponent* comp = TweenManager::tween_comp_.Get()) Object::Destroy(comp->gameObject());
    TweenManager::tween_comp_.Reset();
}

void TweenComponent::Update() {
    TweenManager::UpdateTweens(UpdateType::Normal, OvraEngine::Time::deltaTime() * time_scale_);
}

void TweenComponent::LateUpdate() {
    TweenManager::UpdateTweens(UpdateType::Late, OvraEngine::Time::deltaTime() * time_scale_);
}

void TweenComponent::FixedUpdate() {
    TweenManager::UpdateTweens(UpdateType::Fixed, OvraEngine::Time::fixedDeltaTime() * time_scale_);
}

// ---- creation -------------------------------------------------------------------------------

TweenPtr<Sequence> TweenManager::GetSequence() {
    // Not one of the manager's blocks: freed with delete (see detail::FreeTween).
    auto* raw = new Sequence();
    raw->refs_ = 1;
    auto s = TweenPtr<Sequence>::Adopt(raw);
    AddActiveTween(s);
    CheckIncreaseCapacities(false);
    return s;
}

TweenPtr<FloatTweener> TweenManager::To(DOGetter<float> getter, DOSetter<float> setter, float end_value,
                                               float duration) {
    return ApplyTo<float, float, FloatOptions>(std::move(getter), std::move(setter), end_value, duration, nullptr);
}

TweenPtr<Vector2Tweener> TweenManager::To(DOGetter<Vector2> getter, DOSetter<Vector2> setter,
                                                 const Vector2& end_value, float duration) {
    return ApplyTo<Vector2, Vector2, VectorOptions>(std::move(getter), std::move(setter), end_value, duration,
                                                    nullptr);
}

TweenPtr<Vector3Tweener> TweenManager::To(DOGetter<Vector3> getter, DOSetter<Vector3> setter,
                                                 const Vector3& end_value, float duration) {
    return ApplyTo<Vector3, Vector3, VectorOptions>(std::move(getter), std::move(setter), end_value, duration,
                                                    nullptr);
}

TweenPtr<QuaternionTweener> TweenManager::To(DOGetter<Quaternion> getter, DOSetter<Quaternion> setter,
                                                    const Vector3& end_value, float duration) {
    return ApplyTo<Quaternion, Vector3, QuaternionOptions>(std::move(getter), std::move(setter), end_value,
                                                           duration, nullptr);
}

// ---- registry -------------------------------------------------------------------------------
int32_t& TweenManager::CountOf(UpdateType type) {
    // A table rather than a switch: every despawn looks its count up. Other values count as
    // Normal.
    static int32_t* const counts[] = {&normal_tween_count_, &late_tween_count_, &fixed_tween_count_};
    const auto k = static_cast<uint8_t>(type);
    return k < std::size(counts) ? *counts[k] : normal_tween_count_;
}

void TweenManager::AddActiveTween(const TweenPtr<Tween>& tween) {
    // A second slot for a registered tween would outlive its unit: the kill empties one slot.
    if (!tween || tween->active_id_ >= 0) return;
    Register(tween.get());
    ++tween->refs_;
}

void TweenManager::GrowSlots(int32_t id) { active_tweens_.resize(static_cast<size_t>(id) + 1); }

void TweenManager::CheckIncreaseCapacities(bool is_increase_tweener) {
    if (total_active_tween_ < MAX_TWEENERS + MAX_SEQUENCES) return;
    if (is_increase_tweener) {
        MAX_TWEENERS *= 2;
    } else {
        MAX_SEQUENCES *= 2;
    }
    active_tweens_.resize(static_cast<size_t>(MAX_TWEENERS + MAX_SEQUENCES));
}

void TweenManager::MarkForKilling(Tween* tween) {
    tween->is_active_ = false;
    kill_tweens_.push_back(tween);
}

void TweenManager::Despawn(const TweenPtr<Tween>& tween) {
    if (tween) DespawnHeld(*tween);
}

// Inline: the despawns and the end of a pass are its callers, all in this file.
[[gnu::always_inline]] inline TweenPtr<Tween> TweenManager::TakeOut(Tween* tween) {
    if (ids_stale_from_ >= 0) SettleIds();
    if (tween->active_id_ < 0) return nullptr;  // not registered: nothing to take out
    return TakeOutRegistered(tween);
}

[[gnu::always_inline]] inline TweenPtr<Tween> TweenManager::TakeOutRegistered(Tween* tween) {
    const int32_t id = tween->active_id_;
    --CountOf(tween->update_type_);
    if (static_cast<size_t>(id) < active_tweens_.size() && active_tweens_[static_cast<size_t>(id)].get() == tween)
        active_tweens_[static_cast<size_t>(id)] = nullptr;
    is_need_reorganize_ = true;
    if (static_cast<uint32_t>(id) < static_cast<uint32_t>(reorganize_active_id_)) reorganize_active_id_ = id;  // -1: none yet
    if (tween->tween_type_ == TweenType::Tweener) {
        --total_active_tweener_;
    } else if (tween->tween_type_ == TweenType::Sequence) {
        --total_active_sequence_;
    }
    --total_active_tween_;
    tween->active_id_ = -1;
    return ReleaseOwner(*tween);
}

void TweenManager::DespawnHeld(Tween& tween) {
    if (tween.active_id_ < 0) return;  // already taken out
    // Out of the registry before onKill runs: a kill or despawn from inside onKill finds the
    // tween already gone instead of recursing.
    tween.is_active_ = false;
    TweenPtr<Tween> owner = TakeOut(&tween);
    if (tween.rare_ && tween.rare_->onKill) Tween::OnTweenCallback(tween.rare_->onKill);
    HoldUntilPassEnd(std::move(owner));
}

void TweenManager::DelActiveTween(Tween* tween) {
    if (!tween) return;
    TweenPtr<Tween> owner = TakeOut(tween);
    HoldUntilPassEnd(std::move(owner));
}

void TweenManager::SettleIds() {
    const int32_t from = ids_stale_from_;
    ids_stale_from_ = -1;
    if (from < 0) return;
    const int32_t end = std::min<int32_t>(max_active_id_ + 1, static_cast<int32_t>(active_tweens_.size()));
    for (int32_t i = from; i < end; ++i)
        if (Tween* t = active_tweens_[static_cast<size_t>(i)].get()) t->active_id_ = i;
}

namespace {

#if defined(OVRA_TWEEN_VECTOR_COMPACTION)
// The compaction four slots at a time where the processor has 256-bit integer vectors: the
// filled slots of a group of four are moved to the front of the group in order (one shuffle
// picked by which of them are filled) and stored at the destination, which then advances by
// their number. Branch-free like the plain loop below, in about four fifths of its instructions.
static_assert(sizeof(TweenSlot) == 8 && std::is_trivially_copyable_v<TweenSlot>,
              "a slot is one 64-bit pointer (the lanes below move 64-bit slots)");

// For each set of filled slots of a group (bit k: slot k), the 32-bit lanes that bring them to
// the front in order; the lanes behind them repeat the first slot (the next store or the final
// clearing overwrites them).
struct FilledShuffles {
    alignas(32) int32_t lanes[16][8];
};
constexpr FilledShuffles MakeFilledShuffles() {
    FilledShuffles t{};
    for (int filled = 0; filled < 16; ++filled) {
        int out = 0;
        for (int k = 0; k < 4; ++k) {
            if (((filled >> k) & 1) == 0) continue;
            t.lanes[filled][2 * out] = 2 * k;
            t.lanes[filled][2 * out + 1] = 2 * k + 1;
            ++out;
        }
        for (; out < 4; ++out) {
            t.lanes[filled][2 * out] = 0;
            t.lanes[filled][2 * out + 1] = 1;
        }
    }
    return t;
}
constexpr FilledShuffles kFilledShuffles = MakeFilledShuffles();

// Moves the filled slots of groups of four from `i` on while a whole group lies at or below `m`;
// answers the destination and leaves `i` at the first slot not looked at. The destination stays
// below `i`, so a group's store only overwrites slots already read.
[[gnu::target("avx2,popcnt")]] std::ptrdiff_t CompactGroupsAvx2(TweenSlot* slots, std::ptrdiff_t to,
                                                                 std::ptrdiff_t& i, std::ptrdiff_t m) {
    const __m256i empty = _mm256_setzero_si256();
    std::ptrdiff_t from = i;
    for (; from + 3 <= m; from += 4) {
        const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots + from));
        const unsigned nulls =
            static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(group, empty))));
        const unsigned filled = ~nulls & 0xFu;
        const __m256i lanes = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFilledShuffles.lanes[filled]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + to), _mm256_permutevar8x32_epi32(group, lanes));
        to += __builtin_popcount(filled);
    }
    i = from;
    return to;
}

bool HasVectorCompaction() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}
#endif

}  // namespace

void TweenManager::CompactSlots() {
    const int32_t m = max_active_id_;
    const int32_t r = reorganize_active_id_;
    if (r < 0) return;  // no slot was freed
    if (m <= r) {
        max_active_id_ = r - 1;
        return;
    }
    TweenSlot* slots = active_tweens_.data();
    // Branch-free: every slot is copied down, and only a filled one advances the destination.
    // Four at a time, so the loop's own steps do not outnumber the work (one load, one store
    // and one add per slot).
    // The destination as a full-width index: no widening per slot.
    std::ptrdiff_t to = r;
    int32_t i = r + 1;
#if defined(OVRA_TWEEN_VECTOR_COMPACTION)
    if (HasVectorCompaction()) {
        std::ptrdiff_t from = i;
        to = CompactGroupsAvx2(slots, to, from, m);
        i = static_cast<int32_t>(from);
    }
#endif
    for (; i + 3 <= m; i += 4) {
        Tween* a = slots[i].get();
        Tween* b = slots[i + 1].get();
        Tween* c = slots[i + 2].get();
        Tween* d = slots[i + 3].get();
        slots[to] = TweenSlot(a);
        to += a != nullptr ? 1 : 0;
        slots[to] = TweenSlot(b);
        to += b != nullptr ? 1 : 0;
        slots[to] = TweenSlot(c);
        to += c != nullptr ? 1 : 0;
        slots[to] = TweenSlot(d);
        to += d != nullptr ? 1 : 0;
    }
    for (; i <= m; ++i) {
        Tween* t = slots[i].get();
        slots[to] = TweenSlot(t);
        to += t != nullptr ? 1 : 0;
    }
    for (std::ptrdiff_t k = to; k <= m; ++k) slots[k] = nullptr;
    max_active_id_ = static_cast<int32_t>(to - 1);
}

void TweenManager::ReorganizeActiveTween() {
    if (ids_stale_from_ >= 0) SettleIds();
    if (total_active_tween_ <= 0) {
        max_active_id_ = -1;
    } else {
        // Outside a pass nothing else reads the tweens, so each moved one learns its slot as it
        // moves.
        const int32_t m = max_active_id_;
        const int32_t r = reorganize_active_id_;
        if (r >= 0) {
            TweenSlot* slots = active_tweens_.data();
            int32_t to = r;
            for (int32_t i = r + 1; i <= m; ++i) {
                Tween* t = slots[i].get();
                if (!t) continue;
                t->active_id_ = to;
                slots[to++] = TweenSlot(t);
                slots[i] = nullptr;
            }
            max_active_id_ = to - 1;
        }
    }
    reorganize_active_id_ = -1;
    is_need_reorganize_ = false;
}


// ---- update passes --------------------------------------------------------------------------

namespace {

constexpr int64_t kMaxLoops = std::numeric_limits<int32_t>::max();

inline int32_t ClampLoops(int64_t v) {
    if (v > kMaxLoops) return static_cast<int32_t>(kMaxLoops);
    if (v < -1) return -1;
    return static_cast<int32_t>(v);
}

// Whole periods of `d` in `a` (a >= 0) and the exact remainder, without stepping one loop at a
// time: a tiny duration or a huge frame time costs the same as any other.
inline void SplitLoops(double a, double d, double& whole, double& rest) {
    rest = std::fmod(a, d);
    whole = std::round((a - rest) / d);
}

}  // namespace

void TweenManager::ComputeTarget(const Tween& t, float step, float& position, int32_t& loops) {
    const float d = t.duration_;
    const float p = t.position_;
    const bool endless = t.loops_ < 0;
    int64_t l = t.complete_loops_;

    if (!(d > 0.0f)) {
        // A zero-length tween completes in one step; an endless one counts one loop per pass.
        position = 0.0f;
        loops = endless ? ClampLoops(l + 1) : t.loops_;
        return;
    }

    float a;
    if (!t.is_backward_) {
        a = p + step;
        if (a >= d && (endless || l < t.loops_)) {
            double whole, rest;
            SplitLoops(a, d, whole, rest);
            const double remaining = endless ? std::numeric_limits<double>::infinity() : double(t.loops_ - l);
            if (whole >= remaining) {
                l += static_cast<int64_t>(remaining);
                a = static_cast<float>(double(a) - remaining * double(d));
            } else {
                l += whole >= double(kMaxLoops) ? kMaxLoops : static_cast<int64_t>(whole);
                a = static_cast<float>(rest);
            }
        }
        // A position standing at the end of a loop already counted that loop.
        if (p >= d) l -= 1;
    } else {
        a = p - step;
        if (a < 0.0f && l >= 0) {
            double whole, rest;
            SplitLoops(-double(a), d, whole, rest);
            const double needed = whole + (rest > 0.0 ? 1.0 : 0.0);
            if (needed >= double(l + 1)) {
                l = -1;
            } else {
                l -= static_cast<int64_t>(needed);
                a = rest > 0.0 ? static_cast<float>(double(d) - rest) : 0.0f;
            }
        }
        if (l < 0 || (l == 0 && p >= d)) {
            position = 0.0f;
            loops = 0;
            return;
        }
        if (p >= d) l -= 1;
    }
    loops = ClampLoops(l);
    position = (endless || loops < t.loops_) ? a : d;
}

namespace {

// The play-state fields a tween's common step tests, one byte each from update_type_ on: its
// pass, active, playing, complete, backward, played once, started, and (ignored by the test)
// locked, read as one word (bools hold 0 or 1).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Tween, is_active_) == offsetof(Tween, update_type_) + 1 &&
                  offsetof(Tween, is_playing_) == offsetof(Tween, update_type_) + 2 &&
                  offsetof(Tween, is_complete_) == offsetof(Tween, update_type_) + 3 &&
                  offsetof(Tween, is_backward_) == offsetof(Tween, update_type_) + 4 &&
                  offsetof(Tween, is_played_once_) == offsetof(Tween, update_type_) + 5 &&
                  offsetof(Tween, is_startup_) == offsetof(Tween, update_type_) + 6 &&
                  offsetof(Tween, is_creat_locked_) == offsetof(Tween, update_type_) + 7,
              "the play-state fields stand side by side");
static_assert(std::endian::native == std::endian::little, "update_type_ is the word's low byte");
// A word read across two cache lines is a split load, dearer than two reads: the play state
// stays inside one line of the manager's 64-byte blocks.
static_assert(offsetof(FloatTweener, update_type_) % kHotAlign + sizeof(uint64_t) <= kHotAlign &&
                  offsetof(Vector3Tweener, update_type_) % kHotAlign + sizeof(uint64_t) <= kHotAlign,
              "the play-state word lies in one cache line");
// The hot block lands on a line of the manager's blocks (the test of the blocks checks the
// lines).
static_assert(offsetof(FloatTweener, target_) == kHotOffset && offsetof(Vector2Tweener, target_) == kHotOffset &&
                  offsetof(Vector3Tweener, target_) == kHotOffset &&
                  offsetof(QuaternionTweener, target_) == kHotOffset,
              "the cold fields fill the tween's first line exactly");
// A float tween's step reads its setter's invoker and storage, which end its two hot lines, and
// the whole tween is four lines.
static_assert(offsetof(FloatTweener, Setter) + sizeof(void*) + 2 * sizeof(void*) <= kHotOffset + 2 * kHotAlign &&
                  sizeof(FloatTweener) <= 4 * kHotAlign,
              "a float tween's hot fields stay on two lines");
inline uint64_t PlayState(const Tween& t) {
    uint64_t state;
    std::memcpy(&state, reinterpret_cast<const unsigned char*>(&t) + offsetof(Tween, update_type_), sizeof state);
    return state;
}
#pragma GCC diagnostic pop
constexpr uint64_t kPlayStateTested = 0x00ffffffffffffffull;
// Of the pass's type, active, playing, not complete, forward, played before and started.
constexpr uint64_t kPlayStateCommon = 1ull << 8 | 1ull << 16 | 1ull << 40 | 1ull << 48;

}  // namespace

template <bool kWriteIds>
void TweenManager::Walk(UpdateType update_type, float delta_time, bool advance, int32_t bound) {
    // A frozen pass takes the general step for every tween: no tween's state matches this.
    const uint64_t common = advance ? kPlayStateCommon | static_cast<uint8_t>(update_type) : ~0ull;
    for (int32_t i = 0; i < bound; ++i) {
        // The registry holds pointers, so the hardware cannot guess where the next tweens live:
        // their hot lines are requested a few steps ahead. Only an address is formed here; a
        // prefetch never faults.
        if (i + kPrefetchAhead < bound) {
            if (const Tween* ahead = active_tweens_[static_cast<size_t>(i + kPrefetchAhead)].get())
                PrefetchHot(*ahead);
        }
        // Index every time: a callback that creates tweens may grow the array.
        Tween* t = active_tweens_[static_cast<size_t>(i)].get();
        if (!t) continue;
        // After a compaction the id shares the line read next. Writing the slot index is right
        // whatever callbacks have done to the registry since (and for slots below the lowest
        // moved one, it is the id they hold).
        if constexpr (kWriteIds) t->active_id_ = i;
        // The common step first: a started tween of this pass, playing forward past its delay,
        // that has played before and stays inside its current unfinished loop (position_ >= 0,
        // so a position in (0, duration_) implies a positive duration). The same as the general
        // step below would do for it.
        if ((PlayState(*t) & kPlayStateTested) == common && t->is_complete_delay_) {
            const float position = t->position_ + delta_time;
            if (position > 0.0f && position < t->duration_ && t->position_ < t->duration_ &&
                (t->loops_ < 0 || t->complete_loops_ < t->loops_)) {
                t->is_creat_locked_ = true;
                if (t->AdvanceInLoop(position)) MarkForKilling(t);
                continue;
            }
        }
        if (t->update_type_ != update_type) continue;
        if (!t->is_active_) {
            MarkForKilling(t);
            continue;
        }
        if (!advance || !t->is_playing_) {
            // A paused (or frozen) tween would never reach its next application.
            if (t->target_.IsDestroyed()) MarkForKilling(t);
            continue;
        }
        t->is_creat_locked_ = true;
        float step = delta_time;
        if (!t->is_complete_delay_) {
            step = t->UpdateDelay(delta_time);
            if (step <= 0.0f) continue;
        }
        if (!t->is_startup_) t->StartupDirect();
        float position = t->position_ + step;
        int32_t loops = t->complete_loops_;
        // The common step, inside one unfinished loop going forward, needs no loop arithmetic.
        const bool in_loop = !t->is_backward_ && t->duration_ > 0.0f && position < t->duration_ &&
                             t->position_ < t->duration_ && (t->loops_ < 0 || loops < t->loops_);
        bool kill;
        // Start-up may have run a getter just now, so the play state is read again. A first
        // step without onStart and onPlay fires nothing before the value either: it only marks
        // the tween as played.
        if (in_loop && t->is_startup_ && t->is_playing_ && !t->is_complete_ && position > 0.0f &&
            (t->is_played_once_ || !t->rare_ || (!t->rare_->onStart && !t->rare_->onPlay))) {
            t->is_played_once_ = true;
            kill = t->AdvanceInLoop(position);
        } else {
            if (!in_loop) ComputeTarget(*t, step, position, loops);
            kill = t->DoGoto(position, loops, UpdateMode::Update);
        }
        if (kill) MarkForKilling(t);
    }
}

void TweenManager::UpdateTweens(UpdateType update_type, float delta_time) {
    if (CountOf(update_type) == 0) return;
    // A nested pass (from a callback) starts from settled ids.
    if (ids_stale_from_ >= 0) SettleIds();
    // A pass started from a callback of another leaves the outer one still in its pass.
    const bool outer_pass = is_update_tweens_;
    is_update_tweens_ = true;
    // A callback that throws ends the pass early (the engine goes on with its frame): the pass
    // flag must not stay set, or every later kill would wait for a pass end that never comes.
    struct PassFlag {
        bool outer;
        ~PassFlag() { is_update_tweens_ = outer; }
    } const restore{outer_pass};
    // Slots from `stale` on get their tweens' ids from the walk below (none: INT32_MAX).
    int32_t stale = INT32_MAX;
    if (is_need_reorganize_) {
        if (total_active_tween_ <= 0) {
            ReorganizeActiveTween();
        } else {
            stale = ids_stale_from_ = std::max(reorganize_active_id_, 0);
            CompactSlots();
            reorganize_active_id_ = -1;
            is_need_reorganize_ = false;
        }
    }

    const bool advance = delta_time > 0.0f && std::isfinite(delta_time);
    const int32_t bound = total_active_tween_;  // tweens added by callbacks wait for the next pass
    // Two forms of one walk, so a pass that did not compact pays nothing for the ids.
    if (stale == INT32_MAX) {
        Walk<false>(update_type, delta_time, advance, bound);
    } else {
        Walk<true>(update_type, delta_time, advance, bound);
    }
    // Every slot below the bound was walked; tweens added since have their ids.
    ids_stale_from_ = -1;

    if (!kill_tweens_.empty()) {
        std::vector<Tween*> marked;
        marked.swap(kill_tweens_);
        const size_t n = marked.size();
        for (size_t k = 0; k < n; ++k) {
            // The despawn and the destruction read lines of the tween the walk did not touch
            // (its first line and the getter's after the hot ones): requested a few tweens ahead.
            if (k + kDespawnAhead < n) PrefetchWhole(*marked[k + kDespawnAhead]);
            Tween* t = marked[k];
            // Despawned by a callback in the meantime: kept alive in despawned_in_pass_.
            if (t->active_id_ < 0) continue;
            t->is_active_ = false;
            // The ids are settled from the walk's end on, unless a pass run by a callback ended
            // early (a callback of its own threw and the first callback caught it).
            if (ids_stale_from_ >= 0) [[unlikely]]
                SettleIds();
            TweenPtr<Tween> owner = TakeOutRegistered(t);
            if (t->rare_ && t->rare_->onKill) Tween::OnTweenCallback(t->rare_->onKill);
            // A nested pass shares the outer one's kill list and marks its inactive tweens again:
            // the tween stays alive until the outermost pass ends, so a second mark finds it
            // taken out instead of freed memory (or a new tween in the same block).
            if (outer_pass && owner) despawned_in_pass_.push_back(std::move(owner));
        }
        marked.clear();
        // The buffer serves the next pass unless a nested pass has started a new list.
        if (kill_tweens_.empty()) kill_tweens_.swap(marked);
    }
    is_update_tweens_ = outer_pass;
    if (!outer_pass && !despawned_in_pass_.empty()) {
        // Out of the list before any goes: a tween's destruction may run code that reaches the
        // registry (and this list) again, now outside the pass.
        std::vector<TweenPtr<Tween>> gone;
        gone.swap(despawned_in_pass_);
        gone.clear();
        // The buffer serves the next pass unless the destructions above started a new list.
        if (despawned_in_pass_.empty()) despawned_in_pass_.swap(gone);
    }
}

void TweenManager::CheckTweenComp() {
    if (is_init_) return;
    TweenComponent::Create();
    is_init_ = true;
}

void TweenManager::ClearAll() {
    if (ids_stale_from_ >= 0) SettleIds();
    std::vector<TweenPtr<Tween>> all;
    for (const TweenSlot& slot : active_tweens_)
        if (slot) all.push_back(TweenPtr<Tween>(slot.get()));
    for (const auto& t : all) Despawn(t);
    for (TweenSlot& slot : active_tweens_) {
        if (!slot) continue;
        // Registered by an onKill above: dropped with the rest.
        Tween* t = slot.get();
        slot = nullptr;
        t->is_active_ = false;
        t->active_id_ = -1;
        TweenPtr<Tween> owner = ReleaseOwner(*t);
        HoldUntilPassEnd(std::move(owner));
    }
    kill_tweens_.clear();
    total_active_tween_ = total_active_tweener_ = total_active_sequence_ = 0;
    normal_tween_count_ = late_tween_count_ = fixed_tween_count_ = 0;
    reorganize_active_id_ = -1;
    max_active_id_ = -1;
    is_need_reorganize_ = false;
    is_init_ = false;
    TweenComponent::DestroyInstance();
}

void Tween::OnDestroyRequested() { TweenManager::Kill(this); }

// ---- controls -------------------------------------------------------------------------------

bool TweenManager::Pause(Tween* t) {
    if (!t->is_playing_) return false;
    t->is_playing_ = false;
    Tween::OnTweenCallback(t->Rare().onPause);
    return true;
}

bool TweenManager::Play(Tween* t) {
    if (t->is_playing_) return false;
    if (t->is_backward_ && t->complete_loops_ <= 0 && t->position_ <= 0.0f) return false;
    if (!t->is_backward_ && t->is_complete_) return false;
    t->is_playing_ = true;
    // The first onPlay comes from the first update.
    if (t->is_played_once_ && t->is_complete_delay_) Tween::OnTweenCallback(t->Rare().onPlay);
    return true;
}

bool TweenManager::PlayBackwards(Tween* t) {
    if (t->is_backward_) return Play(t);
    t->is_backward_ = true;
    Play(t);
    return true;
}

bool TweenManager::PlayForward(Tween* t) {
    if (!t->is_backward_) return Play(t);
    t->is_backward_ = false;
    Play(t);
    return true;
}

bool TweenManager::Rewind(Tween* t, bool include_delay) {
    const bool was_playing = t->is_playing_;
    t->is_playing_ = false;
    bool result = false;
    if (t->DelayTime() > 0.0f) {
        TweenRare& r = *t->rare_;  // a delay lives in the rare settings
        if (include_delay) {
            result = r.cur_delay_time_ > 0.0f;
            r.cur_delay_time_ = 0.0f;
            t->is_complete_delay_ = false;
        } else {
            result = r.cur_delay_time_ < r.delay_time_;
            r.cur_delay_time_ = r.delay_time_;
            t->is_complete_delay_ = true;
        }
    }
    if (t->position_ <= 0.0f && t->complete_loops_ <= 0 && t->is_startup_) return result;
    const bool kill = t->DoGoto(0.0f, 0, UpdateMode::Goto);
    if (was_playing && !kill) Tween::OnTweenCallback(t->Rare().onPause);
    return true;
}

bool TweenManager::Restart(Tween* t, bool include_delay, float new_delay_time) {
    const bool was_playing = t->is_playing_;
    t->is_backward_ = false;
    if (new_delay_time >= 0.0f) t->SetDelayTime(new_delay_time);
    Rewind(t, include_delay);
    t->is_playing_ = true;
    // As in Play: onPlay only for a tween that has played before and is past its delay, so a
    // re-armed delay is waited for and the first update still fires onStart.
    if (!was_playing && t->is_played_once_ && t->is_complete_delay_) Tween::OnTweenCallback(t->Rare().onPlay);
    return true;
}

void TweenManager::SetUpdateType(Tween* t, UpdateType update_type) {
    if (!t || t->update_type_ == update_type) return;
    if (t->active_id_ >= 0) {
        --CountOf(t->update_type_);
        ++CountOf(update_type);
    }
    t->update_type_ = update_type;
}

}  // namespace ovra::Tweening
