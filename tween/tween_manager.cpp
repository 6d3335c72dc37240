#include "tween/tween_manager.h"

#include <cmath>
#include <limits>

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
std::vector<std::shared_ptr<Tween>> TweenManager::kill_tweens_;
std::vector<std::shared_ptr<Tween>> TweenManager::active_tweens_(60);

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

std::shared_ptr<Sequence> TweenManager::GetSequence() {
    auto s = std::make_shared<Sequence>();
    AddActiveTween(s);
    CheckIncreaseCapacities(false);
    return s;
}

std::shared_ptr<FloatTweener> TweenManager::To(DOGetter<float> getter, DOSetter<float> setter, float end_value,
                                               float duration) {
    return ApplyTo<float, float, FloatOptions>(std::move(getter), std::move(setter), end_value, duration, nullptr);
}

std::shared_ptr<Vector2Tweener> TweenManager::To(DOGetter<Vector2> getter, DOSetter<Vector2> setter,
                                                 const Vector2& end_value, float duration) {
    return ApplyTo<Vector2, Vector2, VectorOptions>(std::move(getter), std::move(setter), end_value, duration,
                                                    nullptr);
}

std::shared_ptr<Vector3Tweener> TweenManager::To(DOGetter<Vector3> getter, DOSetter<Vector3> setter,
                                                 const Vector3& end_value, float duration) {
    return ApplyTo<Vector3, Vector3, VectorOptions>(std::move(getter), std::move(setter), end_value, duration,
                                                    nullptr);
}

std::shared_ptr<QuaternionTweener> TweenManager::To(DOGetter<Quaternion> getter, DOSetter<Quaternion> setter,
                                                    const Vector3& end_value, float duration) {
    return ApplyTo<Quaternion, Vector3, QuaternionOptions>(std::move(getter), std::move(setter), end_value,
                                                           duration, nullptr);
}

// ---- registry -------------------------------------------------------------------------------

int32_t& TweenManager::CountOf(UpdateType type) {
    switch (type) {
        case UpdateType::Late: return late_tween_count_;
        case UpdateType::Fixed: return fixed_tween_count_;
        case UpdateType::Normal:
        default: return normal_tween_count_;
    }
}

void TweenManager::AddActiveTween(const std::shared_ptr<Tween>& tween) {
    if (is_need_reorganize_) ReorganizeActiveTween();
    tween->is_active_ = true;
    tween->update_type_ = UpdateType::Normal;
    max_active_id_ = tween->active_id_ = total_active_tween_;
    if (static_cast<size_t>(tween->active_id_) >= active_tweens_.size())
        active_tweens_.resize(static_cast<size_t>(tween->active_id_) + 1);
    active_tweens_[static_cast<size_t>(tween->active_id_)] = tween;
    ++CountOf(tween->update_type_);
    ++total_active_tween_;
    if (tween->tween_type_ == TweenType::Tweener) {
        ++total_active_tweener_;
    } else if (tween->tween_type_ == TweenType::Sequence) {
        ++total_active_sequence_;
    }
}

void TweenManager::CheckIncreaseCapacities(bool is_increase_tweener) {
    if (total_active_tween_ < MAX_TWEENERS + MAX_SEQUENCES) return;
    if (is_increase_tweener) {
        MAX_TWEENERS *= 2;
    } else {
        MAX_SEQUENCES *= 2;
    }
    active_tweens_.resize(static_cast<size_t>(MAX_TWEENERS + MAX_SEQUENCES));
}

void TweenManager::MarkForKilling(const std::shared_ptr<Tween>& tween) {
    tween->is_active_ = false;
    kill_tweens_.push_back(tween);
}

void TweenManager::Despawn(const std::shared_ptr<Tween>& tween) {
    if (!tween || tween->active_id_ < 0) return;  // already taken out
    // The reference may be the registry's own slot, emptied below.
    std::shared_ptr<Tween> keep = tween;
    DespawnHeld(*keep);
}

void TweenManager::DespawnHeld(Tween& tween) {
    if (tween.active_id_ < 0) return;  // already taken out
    // Out of the registry before onKill runs: a kill or despawn from inside onKill finds the
    // tween already gone instead of recursing.
    tween.is_active_ = false;
    DelActiveTween(&tween);
    Tween::OnTweenCallback(tween.onKill);
}

void TweenManager::DelActiveTween(Tween* tween) {
    --CountOf(tween->update_type_);
    const int32_t id = tween->active_id_;
    std::shared_ptr<Tween> keep;
    if (id >= 0 && static_cast<size_t>(id) < active_tweens_.size() && active_tweens_[static_cast<size_t>(id)].get() == tween)
        keep = std::move(active_tweens_[static_cast<size_t>(id)]);
    is_need_reorganize_ = true;
    if (reorganize_active_id_ == -1 || reorganize_active_id_ > id) reorganize_active_id_ = id;
    if (tween->tween_type_ == TweenType::Tweener) {
        --total_active_tweener_;
    } else if (tween->tween_type_ == TweenType::Sequence) {
        --total_active_sequence_;
    }
    --total_active_tween_;
    tween->active_id_ = -1;
}

void TweenManager::ReorganizeActiveTween() {
    if (total_active_tween_ <= 0) {
        max_active_id_ = -1;
    } else {
        const int32_t m = max_active_id_;
        const int32_t r = reorganize_active_id_;
        int32_t max_id = r - 1;
        if (m != r) {
            std::shared_ptr<Tween>* slots = active_tweens_.data();
            int32_t gap = 1;
            for (int32_t i = r + 1; i <= m; ++i) {
                std::shared_ptr<Tween>& slot = slots[i];
                if (!slot) {
                    ++gap;
                    continue;
                }
                const int32_t to = i - gap;
                slot->active_id_ = to;
                max_id = to;
                std::shared_ptr<Tween>& dest = slots[to];
                // The destination is a hole or an already moved slot, so exchanging the two
                // moves the tween without touching its count; a stale occupant is dropped.
                if (!dest) {
                    dest.swap(slot);
                } else {
                    dest = std::move(slot);
                    slot.reset();
                }
            }
        }
        max_active_id_ = max_id;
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

void TweenManager::UpdateTweens(UpdateType update_type, float delta_time) {
    if (CountOf(update_type) == 0) return;
    is_update_tweens_ = true;
    if (is_need_reorganize_) ReorganizeActiveTween();

    const bool advance = delta_time > 0.0f && std::isfinite(delta_time);
    const int32_t bound = total_active_tween_;  // tweens added by callbacks wait for the next pass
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
        if (!t || t->update_type_ != update_type) continue;
        if (!t->is_active_) {
            MarkForKilling(active_tweens_[static_cast<size_t>(i)]);
            continue;
        }
        if (!advance || !t->is_playing_) {
            // A paused (or frozen) tween would never reach its next application.
            if (t->target_.IsDestroyed()) MarkForKilling(active_tweens_[static_cast<size_t>(i)]);
            continue;
        }
        t->is_creat_locked_ = true;
        float step = delta_time;
        if (!t->is_complete_delay_) {
            step = t->UpdateDelay(delta_time);
            if (step <= 0.0f) continue;
        }
        if (!t->is_startup_) t->Startup();
        float position = t->position_ + step;
        int32_t loops = t->complete_loops_;
        // The common step, inside one unfinished loop going forward, needs no loop arithmetic.
        const bool in_loop = !t->is_backward_ && t->duration_ > 0.0f && position < t->duration_ &&
                             t->position_ < t->duration_ && (t->loops_ < 0 || loops < t->loops_);
        bool kill;
        // Start-up may have run a getter just now, so the play state is read again.
        if (in_loop && t->is_startup_ && t->is_played_once_ && t->is_playing_ && !t->is_complete_ &&
            position > 0.0f) {
            kill = t->AdvanceInLoop(position);
        } else {
            if (!in_loop) ComputeTarget(*t, step, position, loops);
            kill = t->DoGoto(position, loops, UpdateMode::Update);
        }
        if (kill) MarkForKilling(active_tweens_[static_cast<size_t>(i)]);
    }

    if (!kill_tweens_.empty()) {
        std::vector<std::shared_ptr<Tween>> marked;
        marked.swap(kill_tweens_);
        // The list keeps every tween alive until all are despawned.
        for (const auto& t : marked) DespawnHeld(*t);
        marked.clear();
        // The buffer serves the next pass unless a nested pass has started a new list.
        if (kill_tweens_.empty()) kill_tweens_.swap(marked);
    }
    is_update_tweens_ = false;
}

void TweenManager::CheckTweenComp() {
    if (is_init_) return;
    TweenComponent::Create();
    is_init_ = true;
}

void TweenManager::ClearAll() {
    std::vector<std::shared_ptr<Tween>> all;
    for (const auto& t : active_tweens_)
        if (t) all.push_back(t);
    for (const auto& t : all) Despawn(t);
    for (auto& slot : active_tweens_) {
        if (!slot) continue;
        // Registered by an onKill above: dropped with the rest.
        slot->is_active_ = false;
        slot->active_id_ = -1;
        slot.reset();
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

void Tween::OnDestroyRequested() {
    if (auto self = weak_from_this().lock()) TweenManager::Kill(self);
}

// ---- controls -------------------------------------------------------------------------------

bool TweenManager::Pause(Tween* t) {
    if (!t->is_playing_) return false;
    t->is_playing_ = false;
    Tween::OnTweenCallback(t->onPause);
    return true;
}

bool TweenManager::Play(Tween* t) {
    if (t->is_playing_) return false;
    if (t->is_backward_ && t->complete_loops_ <= 0 && t->position_ <= 0.0f) return false;
    if (!t->is_backward_ && t->is_complete_) return false;
    t->is_playing_ = true;
    // The first onPlay comes from the first update.
    if (t->is_played_once_ && t->is_complete_delay_) Tween::OnTweenCallback(t->onPlay);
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
    if (t->delay_time_ > 0.0f) {
        if (include_delay) {
            result = t->cur_delay_time_ > 0.0f;
            t->cur_delay_time_ = 0.0f;
            t->is_complete_delay_ = false;
        } else {
            result = t->cur_delay_time_ < t->delay_time_;
            t->cur_delay_time_ = t->delay_time_;
            t->is_complete_delay_ = true;
        }
    }
    if (t->position_ <= 0.0f && t->complete_loops_ <= 0 && t->is_startup_) return result;
    const bool kill = t->DoGoto(0.0f, 0, UpdateMode::Goto);
    if (was_playing && !kill) Tween::OnTweenCallback(t->onPause);
    return true;
}

bool TweenManager::Restart(Tween* t, bool include_delay, float new_delay_time) {
    const bool was_playing = t->is_playing_;
    t->is_backward_ = false;
    if (new_delay_time >= 0.0f) t->delay_time_ = new_delay_time;
    Rewind(t, include_delay);
    t->is_playing_ = true;
    // As in Play: onPlay only for a tween that has played before and is past its delay, so a
    // re-armed delay is waited for and the first update still fires onStart.
    if (!was_playing && t->is_played_once_ && t->is_complete_delay_) Tween::OnTweenCallback(t->onPlay);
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

void TweenManager::Kill(const std::shared_ptr<Tween>& t) {
    if (!t || !t->is_active_) return;
    if (is_update_tweens_) {
        t->is_active_ = false;
        return;
    }
    Despawn(t);
}

}  // namespace ovra::Tweening
