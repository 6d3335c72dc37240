/*
 * Drives one frame of the world and owns the order in which behaviours, coroutines, delayed calls,
 * hooks and destroys run. Engine::Tick walks the phases and calls EngineAccess, which works on the
 * EngineState of whichever engine g_current points to, so entry points set g_current before
 * touching the world. An enabled behaviour waits in pending_start, gets Start, then enters the
 * dispatch lists its override bits select. User callbacks may create, disable or destroy objects
 * at nearly any point, so loops here rely on snapshots, weak references, holes in lists and
 * cancelled flags, with clean-up at fixed points.
 */
#include "engine/core/engine.h"

#include <algorithm>
#include <unordered_set>

#include "engine/core/component.h"
#include "engine/core/detail/engine_state.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/script_behaviour.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace OvraEngine {

namespace {
Engine* g_current = nullptr;
// Slack for rounding in summed deltas: ten additions of 0.1 give 0.9999999999999999, and a call
// due at 1.0 must still run on that frame.
constexpr double kTimeEpsilon = 1e-7;

enum ListKind { kUpdateList = 0, kFixedList = 1, kLateList = 2, kGuiList = 3 };
// Indexed by ListKind, so kLateList (2) tests bit 4. The enum, this table and the order of
// EngineState's lists must change together.
constexpr unsigned kListBits[4] = {1, 2, 4, 8};  // ScriptBehaviour's override bits, same order
}  // namespace

double SteadyClock::NowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ---- privileged access for the core's own source files ---------------------------------------
struct EngineAccess {
    static void SetSlot(ScriptBehaviour* b, int k, int slot) { b->list_index_[k] = slot; }
    static void Drop(ScriptBehaviour* b, int k) {
        // With the bit cleared, a later AddToLists will not put the behaviour back in this list.
        b->overrides_ &= ~kListBits[k];
        if (b->list_index_[k] >= 0) detail::State().lists[k].Remove(b->list_index_[k]);
    }
    // A slot of -1 means "not listed", so calling this twice adds no second entry. Add writes the
    // new position back through the slot reference.
    static void AddToLists(ScriptBehaviour* b) {
        EngineState& st = detail::State();
        for (int k = 0; k < 4; ++k)
            if ((b->overrides_ & kListBits[k]) && b->list_index_[k] < 0) st.lists[k].Add(b, b->list_index_[k]);
    }
    // Leaves the override bits alone, so enabling the behaviour again can restore the same lists.
    static void RemoveFromLists(ScriptBehaviour* b) {
        EngineState& st = detail::State();
        for (int k = 0; k < 4; ++k)
            if (b->list_index_[k] >= 0) st.lists[k].Remove(b->list_index_[k]);
    }
    // Until Start has run, a behaviour goes to the pending queue and not to the lists, which keeps
    // Update from coming before Start. The pending_start_ flag stops a disable and re-enable from
    // queueing it twice.
    static void Enabled(Component* c) {
        auto* b = dynamic_cast<ScriptBehaviour*>(c);
        if (!b) return;
        if (!b->started_) {
            if (!b->pending_start_) {
                b->pending_start_ = true;
                detail::State().pending_start.emplace_back(b);
            }
        } else {
            AddToLists(b);
        }
    }

    // Calls one message on the behaviours of a list. The count is taken up front, so a behaviour
    // added by a callback first runs in the next pass; one removed during the pass leaves a null
    // and is skipped.
    template <int Kind>
    static void Dispatch() {
        DispatchList& list = detail::State().lists[Kind];
        // While depth is above zero Compact does nothing, so entries do not shift under the
        // running index.
        ++list.depth;
        const size_t n = list.items.size();
        for (size_t i = 0; i < n; ++i) {
            ScriptBehaviour* b = list.items[i];
            if (!b) continue;
            try {
                if constexpr (Kind == kUpdateList)
                    b->Update();
                else if constexpr (Kind == kFixedList)
                    b->FixedUpdate();
                else if constexpr (Kind == kLateList)
                    b->LateUpdate();
                else
                    b->OnGUI();
            } catch (const std::exception& e) {
                // The slot is read again because the callback may have destroyed b; removal has
                // then nulled the entry, and the log gets null instead of a dangling pointer.
                Debug::LogException(e, list.items[i]);
            } catch (...) {
                Debug::LogException("UnknownException", "a callback threw a non-standard exception", {}, list.items[i]);
            }
        }
        if (--list.depth == 0) list.Compact(Kind);
    }

    static void RunStarts() {
        EngineState& st = detail::State();
        auto& pending = st.pending_start;
        // The size is read on each turn, so behaviours enabled by a Start are started in this same
        // pass.
        for (size_t i = 0; i < pending.size(); ++i) {
            // A copy, since Start can append to pending and move its storage.
            WeakRef<ScriptBehaviour> ref = pending[i];
            ScriptBehaviour* b = ref.Get();
            if (!b) continue;
            // Cleared before the active check: a behaviour that is inactive now drops out of the
            // queue and must be able to enter it again when enabled.
            b->pending_start_ = false;
            if (b->started_ || !b->isActiveAndEnabled()) continue;
            // Set before the call, so a disable and enable inside Start goes straight to the lists
            // and does not queue a second Start.
            b->started_ = true;
            detail::Guarded(b, [&] { b->Start(); });
            // Start may have destroyed or disabled the behaviour, so both are checked again.
            if (ref && b->isActiveAndEnabled()) AddToLists(b);
        }
        pending.clear();
    }

    // Removes the raw pointers the engine holds to a behaviour that is about to be freed. With no
    // current engine it returns at once, because State() would otherwise create the fallback
    // engine.
    static void Forget(ScriptBehaviour* b) {
        if (!g_current) return;
        EngineState& st = detail::State();
        RemoveFromLists(b);
        if (b->has_invokes_)
            for (auto& e : st.invokes)
                if (e.owner == b) {
                    // Marked and not erased, because RunInvokes may be walking this vector by
                    // index; it erases cancelled entries after its loop.
                    e.cancelled = true;
                    e.owner = nullptr;
                }
        if (b->has_coroutines_) {
            // Must come before the owners are cleared, since StopCoroutines finds its states by
            // owner.
            StopCoroutines(b);
            for (auto& s : st.coroutines)
                if (s->owner == b) s->owner = nullptr;
        }
    }

    static void StopCoroutines(ScriptBehaviour* b) {
        if (!b->has_coroutines_) return;  // most behaviours never start one: no scan
        EngineState& st = detail::State();
        // Works on a copy, so the loop holds up if tearing down a frame changes the list. Finished
        // states stay in the real list until CompactCoroutines.
        auto snapshot = st.coroutines;
        for (auto& s : snapshot)
            if (s->owner == b && !s->finished) {
                s->finished = true;
                s->DestroyFrame();
            }
    }

    // ---- destruction
    static void CollectSubtree(GameObject* go, std::vector<GameObject*>& out) {
        // Parents come before their children; DestroyGameObject relies on this when it deletes in
        // reverse.
        out.push_back(go);
        for (Transform* t : go->transform_->children_) CollectSubtree(t->gameObject(), out);
    }

    // Sends OnDisable and OnDestroy, then takes the component out of its game object and frees it.
    // The weak reference is tested after each callback, because the callback may have destroyed
    // the whole object and c with it.
    static void DestroyComponent(Component* c) {
        if (c->destroy_done_ || c->destroying_) return;
        // Stops re-entry when OnDisable or OnDestroy asks to destroy this same component.
        c->destroying_ = true;
        WeakRef<Component> ref(c);
        if (c->enabled_state_) {
            c->enabled_state_ = false;
            detail::OnComponentDisabled(c);
            detail::Guarded(c, [&] { c->OnDisable(); });
            if (!ref) return;
        }
        auto* sb = dynamic_cast<ScriptBehaviour*>(c);
        if (sb) StopCoroutines(sb);
        if (c->awoken_) {
            detail::Guarded(c, [&] { c->OnDestroy(); });
            if (!ref) return;
        }
        c->destroy_done_ = true;
        if (sb) Forget(sb);
        c->control()->destroyed = true;
        if (GameObject* go = c->game_object_) {
            auto& comps = go->components_;
            auto it = std::find_if(comps.begin(), comps.end(), [c](const auto& p) { return p.get() == c; });
            if (it != comps.end()) {
                // Ownership moves out before the erase, so the destructor runs when the component
                // list no longer contains this entry.
                std::unique_ptr<Component> doomed = std::move(*it);
                comps.erase(it);
            }
        }
    }

    // Destroys a whole subtree in two stages: callbacks first, while every object is still linked,
    // then unlinking and deletion.
    static void DestroyGameObject(GameObject* go) {
        if (go->destroying_) return;
        std::unordered_set<Component*> sent;
        // Callbacks can add children or components, so the subtree is collected again until a
        // round finds nothing new. A plain object takes two rounds: one to send the messages, one
        // to see that nothing is left. The limit stops callbacks that keep adding objects.
        for (int round = 0; round < 8; ++round) {
            std::vector<GameObject*> all;
            CollectSubtree(go, all);
            bool any = false;
            for (GameObject* g : all) {
                if (!g->destroying_) {
                    g->destroying_ = true;
                    any = true;
                }
            }
            // OnDisable (and coroutine stops) through the usual deactivation path.
            go->UpdateActiveInHierarchy(false);
            for (GameObject* g : all) g->UpdateActiveInHierarchy(false);
            for (GameObject* g : all) {
                std::vector<WeakRef<Component>> comps;
                // Weak references, since one component's OnDestroy may destroy the next one in the
                // list.
                for (const auto& c : g->components_) comps.emplace_back(c.get());
                for (auto& ref : comps) {
                    Component* c = ref.Get();
                    // The set spans all rounds, so a component gets OnDestroy from here at most
                    // once.
                    if (!c || !sent.insert(c).second) continue;
                    any = true;
                    if (auto* sb = dynamic_cast<ScriptBehaviour*>(c)) {
                        StopCoroutines(sb);
                        if (sb->has_invokes_)
                            for (auto& e : detail::State().invokes)
                                if (e.owner == sb) e.cancelled = true;
                    }
                    // A component already being torn down by DestroyComponent gets its OnDestroy
                    // there.
                    if (c->awoken_ && !c->destroying_) detail::Guarded(c, [&] { c->OnDestroy(); });
                }
            }
            if (!any) break;
        }

        // Unlink the root of the doomed subtree.
        if (Transform* parent = go->transform_->parent_) {
            std::erase(parent->children_, go->transform_);
            parent->RelinkChildren();
            go->transform_->parent_ = nullptr;
        } else if (Scene* s = go->scene_) {
            std::erase(s->roots_, go);
        }

        std::vector<GameObject*> all;
        CollectSubtree(go, all);
        for (GameObject* g : all) {
            // The entire subtree is flagged and forgotten before the first delete, so destructors
            // run when none of it is still referenced by lists, invokes or coroutines.
            g->control()->destroyed = true;
            for (auto& c : g->components_) {
                c->destroy_done_ = true;
                c->control()->destroyed = true;
                if (auto* sb = dynamic_cast<ScriptBehaviour*>(c.get())) Forget(sb);
            }
        }
        for (auto it = all.rbegin(); it != all.rend(); ++it) delete *it;  // children first
    }

    // Picks the teardown by dynamic type; null and already destroyed objects are ignored.
    static void DestroyNow(Object* obj) {
        if (!obj || obj->destroyed()) return;
        if (auto* go = dynamic_cast<GameObject*>(obj)) {
            DestroyGameObject(go);
        } else if (auto* c = dynamic_cast<Component*>(obj)) {
            // A Transform cannot be destroyed alone: the subtree walk and the unlinking go through
            // transform_, so it goes with its game object.
            if (dynamic_cast<Transform*>(c)) return;
            DestroyComponent(c);
        } else {
            obj->MarkDestroyed();  // no block is made for an object that has none yet
            detail::Guarded(nullptr, [&] { obj->OnDestroyRequested(); });
        }
    }

    // ---- coroutines
    static void SetWait(CoroutineState& s, YieldInstruction y) {
        EngineState& st = detail::State();
        s.wait = std::move(y);
        s.yield_frame = st.time.frame_count;
        switch (s.wait.kind) {
            case YieldInstruction::Kind::Seconds: s.due = Time::timeAsDouble() + s.wait.seconds; break;
            case YieldInstruction::Kind::SecondsRealtime: s.due = st.time.realtime + s.wait.seconds; break;
            case YieldInstruction::Kind::EndOfFrame:
                // Yielded during Update of frame 10, the wait ends in frame 10. Yielded in the
                // EndOfFrame phase or between frames, it ends in frame 11, so a loop on this wait
                // runs once per frame.
                s.end_of_frame = (st.in_frame && st.phase < FramePhase::EndOfFrame) ? st.time.frame_count
                                                                                   : st.time.frame_count + 1;
                break;
            case YieldInstruction::Kind::FixedUpdate: s.fixed_serial = st.time.fixed_serial; break;
            case YieldInstruction::Kind::AsyncOp:
                // An empty wait becomes NextFrame, because ReadyAfterUpdate uses the operation
                // without a null check.
                if (!s.wait.operation) s.wait.kind = YieldInstruction::Kind::NextFrame;
                break;
            case YieldInstruction::Kind::Until:
                if (!s.wait.until) s.wait.kind = YieldInstruction::Kind::NextFrame;
                break;
            case YieldInstruction::Kind::Routine: {
                auto child = s.wait.routine;
                if (!child) {
                    s.wait.kind = YieldInstruction::Kind::NextFrame;
                } else if (!child->started) {
                    // A nested routine takes its parent's owner, so stopping that owner's
                    // coroutines stops the child too. It runs up to its first yield right here;
                    // even if it ends at once, the parent goes on in the next frame at the
                    // earliest.
                    child->owner = s.owner;
                    child->owner_ref = s.owner_ref;
                    child->started = true;
                    st.coroutines.push_back(child);
                    Resume(child);
                }
                break;
            }
            case YieldInstruction::Kind::NextFrame: break;
        }
    }

    // Advances a coroutine by one step, from its native handle or its Step source, then either
    // finishes it or records its next wait.
    static void Resume(const std::shared_ptr<CoroutineState>& s) {
        // A coroutine that is still executing cannot be resumed again, for example when its own
        // body leads back here.
        if (s->finished || s->running) return;
        EngineState& st = detail::State();
        // Keeps the state alive if the body drops its other owners.
        auto keep = s;
        s->running = true;
        s->resumed_frame = st.time.frame_count;
        bool alive = false;
        YieldInstruction next;
        const Object* context = s->owner_ref.Get();
        if (s->handle) {
            s->handle.resume();
            if (s->handle.done()) {
                // A throwing body ends up done with its exception stored. It is rethrown just to
                // be logged; alive stays false, so the coroutine is finished below.
                if (auto err = s->handle.promise().error) {
                    try {
                        std::rethrow_exception(err);
                    } catch (const std::exception& e) {
                        Debug::LogException(e, s->owner_ref.Get());
                    } catch (...) {
                        Debug::LogException("UnknownException", "a coroutine threw a non-standard exception", {},
                                            s->owner_ref.Get());
                    }
                }
            } else {
                alive = true;
                next = std::move(s->handle.promise().pending);
            }
        } else if (s->source) {
            try {
                alive = s->source->Step(next);
            } catch (const std::exception& e) {
                Debug::LogException(e, context);
            } catch (...) {
                Debug::LogException("UnknownException", "a coroutine threw a non-standard exception", {}, context);
            }
        }
        s->running = false;
        // A stop made from inside the body wins over whatever it yielded, so no new wait is set.
        if (s->stop_requested || s->finished || !alive) {
            s->finished = true;
            s->stop_requested = false;
            s->DestroyFrame();
            return;
        }
        SetWait(*s, std::move(next));
    }

    static bool ReadyAfterUpdate(CoroutineState& s) {
        EngineState& st = detail::State();
        // Waits checked here last at least until the next frame, even Seconds with 0 or an Until
        // that is already true.
        if (st.time.frame_count <= s.yield_frame) return false;
        switch (s.wait.kind) {
            case YieldInstruction::Kind::NextFrame: return true;
            case YieldInstruction::Kind::Seconds: return st.time.time + kTimeEpsilon >= s.due;
            case YieldInstruction::Kind::SecondsRealtime: return st.time.realtime + kTimeEpsilon >= s.due;
            case YieldInstruction::Kind::AsyncOp: return s.wait.operation->isDone();
            case YieldInstruction::Kind::Routine: return s.wait.routine->finished;
            case YieldInstruction::Kind::Until: {
                // Starts as true, so a predicate that fails to return a result ends the wait and
                // does not hold the coroutine forever.
                bool done = true;
                detail::Guarded(s.owner_ref.Get(), [&] { done = s.wait.until(); });
                return done;
            }
            // These two are resumed by ResumeKind at their own points in the frame.
            case YieldInstruction::Kind::EndOfFrame:
            case YieldInstruction::Kind::FixedUpdate: return false;
        }
        return false;
    }

    static void ResumeAfterUpdate() {
        EngineState& st = detail::State();
        if (st.coroutines.empty()) return;
        const int frame = st.time.frame_count;
        auto snapshot = st.coroutines;
        for (auto& s : snapshot)
            if (!s->finished && s->resumed_frame != frame && ReadyAfterUpdate(*s)) Resume(s);
        // A parent whose nested routine ended in this pass goes on in this same pass.
        for (int round = 0; round < 64; ++round) {
            bool any = false;
            auto again = st.coroutines;
            for (auto& s : again)
                if (!s->finished && s->resumed_frame != frame && s->wait.kind == YieldInstruction::Kind::Routine &&
                    s->wait.routine->finished) {
                    Resume(s);
                    any = true;
                }
            if (!any) break;
        }
    }

    static void ResumeKind(YieldInstruction::Kind kind) {
        EngineState& st = detail::State();
        if (st.coroutines.empty()) return;
        auto snapshot = st.coroutines;
        for (auto& s : snapshot) {
            if (s->finished || s->wait.kind != kind) continue;
            if (kind == YieldInstruction::Kind::EndOfFrame && s->end_of_frame > st.time.frame_count) continue;
            // The serial rises after FixedUpdate and before this call. A wait set in FixedUpdate
            // at serial 5 sees 6 and resumes in the same step; one set during this pass stores 6
            // and waits for the next step.
            if (kind == YieldInstruction::Kind::FixedUpdate && s->fixed_serial >= st.time.fixed_serial) continue;
            Resume(s);
        }
    }

    static void CompactCoroutines() {
        std::erase_if(detail::State().coroutines, [](const auto& s) { return s->finished; });
    }

    // ---- delayed calls and destroys
    static void RunInvokes() {
        EngineState& st = detail::State();
        // Calls scheduled by a callback lie beyond this count and wait for the next frame.
        const size_t n = st.invokes.size();
        for (size_t i = 0; i < n; ++i) {
            if (st.invokes[i].cancelled) continue;
            if (!st.invokes[i].owner_ref) {
                st.invokes[i].cancelled = true;
                continue;
            }
            if (st.invokes[i].due > st.time.time + kTimeEpsilon) continue;
            // Copied, and entries are reached by index, because the callback can append to invokes
            // and move its storage.
            auto fn = st.invokes[i].fn;
            ScriptBehaviour* owner = st.invokes[i].owner;
            if (st.invokes[i].repeat > 0)
                st.invokes[i].due += st.invokes[i].repeat;
            else
                st.invokes[i].cancelled = true;
            detail::Guarded(owner, fn);
        }
        std::erase_if(st.invokes, [](const InvokeEntry& e) { return e.cancelled; });
    }

    static void ProcessDestroys() {
        EngineState& st = detail::State();
        for (int round = 0; round < 16 && !st.destroys.empty(); ++round) {
            // The queue is moved out because OnDestroy may request more destroys. Those are merged
            // back below and handled in the next round if due; whatever remains after 16 rounds
            // waits for the next frame.
            auto list = std::move(st.destroys);
            st.destroys.clear();
            std::vector<DestroyEntry> later;
            bool any = false;
            for (auto& e : list) {
                if (!e.object) continue;
                if (e.due <= st.time.time + kTimeEpsilon) {
                    DestroyNow(e.object.Get());
                    any = true;
                } else {
                    later.push_back(std::move(e));
                }
            }
            later.insert(later.end(), std::make_move_iterator(st.destroys.begin()),
                         std::make_move_iterator(st.destroys.end()));
            st.destroys = std::move(later);
            if (!any) break;
        }
    }

    static void DestroyAll() {
        EngineState& st = detail::State();
        // Repeats because OnDestroy callbacks can create new root objects.
        for (int round = 0; round < 8; ++round) {
            bool any = false;
            for (auto& scene : st.scenes) {
                // A copy, since destroying a root erases it from roots_.
                auto roots = scene->roots_;
                for (GameObject* root : roots) {
                    DestroyGameObject(root);
                    any = true;
                }
            }
            if (!any) break;
        }
        st.coroutines.clear();
        st.invokes.clear();
        st.destroys.clear();
        st.pending_start.clear();
        for (auto& l : st.lists) {
            l.items.clear();
            l.holes = 0;
        }
    }

    static void SendToBehaviours(const std::function<void(ScriptBehaviour*)>& fn) {
        EngineState& st = detail::State();
        // Targets are gathered before the first call, so fn may change the hierarchy freely. A
        // target destroyed by an earlier call is skipped; one merely disabled still gets its call.
        std::vector<WeakRef<ScriptBehaviour>> targets;
        for (Scene* s : st.loaded)
            for (GameObject* root : s->roots_)
                root->VisitHierarchy(false, [&](GameObject* go) {
                    for (auto& c : go->components_)
                        if (auto* b = dynamic_cast<ScriptBehaviour*>(c.get()); b && b->isActiveAndEnabled())
                            targets.emplace_back(b);
                    return true;
                });
        for (auto& ref : targets)
            if (ScriptBehaviour* b = ref.Get()) detail::Guarded(b, [&] { fn(b); });
    }
};

// ---- dispatch lists -----------------------------------------------------------------------
void DispatchList::Add(ScriptBehaviour* b, int& slot) {
    slot = static_cast<int>(items.size());
    items.push_back(b);
}

// Leaves a hole in place of the entry, so positions held by other behaviours and by a running
// Dispatch do not change. Resetting slot makes a second removal do nothing.
void DispatchList::Remove(int& slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= items.size()) return;
    items[static_cast<size_t>(slot)] = nullptr;
    slot = -1;
    ++holes;
}

// Closes the holes and keeps the call order: [A, null, B] becomes [A, B], and B's stored slot goes
// from 2 to 1. A slot left stale would make a later Remove null another behaviour's entry.
void DispatchList::Compact(int which) {
    if (holes == 0 || depth > 0) return;
    size_t out = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        items[out] = items[i];
        EngineAccess::SetSlot(items[out], which, static_cast<int>(out));
        ++out;
    }
    items.resize(out);
    holes = 0;
}

// ---- detail --------------------------------------------------------------------------------
namespace detail {

EngineState& State() { return Engine::Current().state(); }
void OnComponentEnabled(Component* c) { EngineAccess::Enabled(c); }
void OnComponentDisabled(Component* c) {
    if (auto* b = dynamic_cast<ScriptBehaviour*>(c)) EngineAccess::RemoveFromLists(b);
}
void ForgetBehaviour(ScriptBehaviour* b) { EngineAccess::Forget(b); }
void DropMessage(ScriptBehaviour* b, int which) { EngineAccess::Drop(b, which); }
void StopCoroutinesOf(ScriptBehaviour* b) { EngineAccess::StopCoroutines(b); }
void ResumeCoroutine(const std::shared_ptr<CoroutineState>& s) { EngineAccess::Resume(s); }
void DestroyNow(Object* obj) { EngineAccess::DestroyNow(obj); }

void RunHooks(FramePhase phase) {
    EngineState& st = State();
    auto& hooks = st.hooks[static_cast<int>(phase)];
    if (hooks.empty()) return;
    // The copied entries share ownership of their functions, so a hook that removes itself does
    // not destroy the function it is running in.
    auto snapshot = hooks;
    for (auto& h : snapshot) Guarded(nullptr, [&] { (*h.fn)(); });
}

void SendToBehaviours(const std::function<void(ScriptBehaviour*)>& fn) { EngineAccess::SendToBehaviours(fn); }

}  // namespace detail

// ---- Engine --------------------------------------------------------------------------------
Engine::Engine() : state_(std::make_unique<EngineState>()) {
    static uint64_t next_id = 0;
    id_ = ++next_id;
    previous_ = g_current;
    // Must precede CreateScene, which works on the current engine.
    g_current = this;
    state_->clock = std::make_shared<SteadyClock>();
    state_->last_clock = state_->clock->NowSeconds();
    SceneManager::CreateScene("Untitled");
    state_->active_scene = state_->loaded.front();
}

Engine::~Engine() {
    Engine* before = g_current;
    // Callbacks run during teardown reach the world through the current engine, so this one has to
    // be current even if another was.
    g_current = this;
    EngineAccess::DestroyAll();
    for (auto& [ours, theirs] : state_->app.log_handlers) Debug::RemoveHandler(theirs);
    state_->app.log_handlers.clear();
    // Engines normally close in reverse order; one closed out of turn leaves the current alone.
    g_current = before == this ? previous_ : before;
}

Engine& Engine::Current() {
    if (!g_current) {
        static Engine* fallback = nullptr;
        // Held by a plain pointer, so no static destructor tears this world down at process exit.
        if (!fallback) fallback = new Engine();  // lives for the process
        g_current = fallback;
    }
    return *g_current;
}

bool Engine::inFrame() const { return state_->in_frame; }

void Engine::SetClock(std::shared_ptr<Clock> clock) {
    if (!clock) clock = std::make_shared<SteadyClock>();
    state_->clock = std::move(clock);
    // Clocks need not share an origin. Without a new reading, going from one at 5000 to one at 0
    // would make the next delta -5000.
    state_->last_clock = state_->clock->NowSeconds();
}

void Engine::Tick() {
    const double now = state_->clock->NowSeconds();
    const double dt = now - state_->last_clock;
    state_->last_clock = now;
    Tick(dt);
}

Engine::HookId Engine::AddHook(FramePhase phase, std::function<void()> fn, int order) {
    EngineState& st = *state_;
    HookEntry h;
    const HookId id = st.NewHandlerId();
    h.id = id;
    h.order = order;
    h.seq = st.next_hook_seq++;
    h.fn = std::make_shared<std::function<void()>>(std::move(fn));
    auto& list = st.hooks[static_cast<int>(phase)];
    // upper_bound places a hook after those of equal order: adding order 0 to [0, 10] puts it at
    // index 1.
    auto at = std::upper_bound(list.begin(), list.end(), h,
                               [](const HookEntry& a, const HookEntry& b) { return a.order < b.order; });
    list.insert(at, std::move(h));
    return id;
}

void Engine::RemoveHook(HookId id) {
    // The id does not tell the phase, so all lists are searched; an unknown id changes nothing.
    for (auto& list : state_->hooks) std::erase_if(list, [id](const HookEntry& h) { return h.id == id; });
}

void Engine::ResetWorld() {
    Engine* restore = g_current;
    g_current = this;
    EngineAccess::DestroyAll();
    // The Scene objects remain in the state's scenes list, so their flag must show that they are
    // no longer loaded.
    for (Scene* s : state_->loaded) s->loaded_ = false;
    state_->loaded.clear();
    state_->active_scene = nullptr;
    state_->dont_destroy_scene = nullptr;
    state_->scene_ops.clear();
    SceneManager::CreateScene("Untitled");
    state_->active_scene = state_->loaded.back();
    state_->time.level_load_time = state_->time.time;
    g_current = restore;
}

void Engine::Tick(double dt) {
    EngineState& st = *state_;
    if (st.in_frame) {
        Debug::LogError("Engine::Tick was called from inside a frame; the call is ignored.");
        return;
    }
    Engine* restore = g_current;
    g_current = this;
    if (!(dt >= 0.0)) dt = 0.0;  // also NaN
    st.in_frame = true;
    TimeState& t = st.time;
    ++t.frame_count;
    t.unscaled_delta = static_cast<float>(dt);
    t.unscaled_time += dt;
    t.realtime += dt;
    // The clamp affects scaled time alone. With dt 1.0, a maximum of 0.25 and scale 0.5, time
    // moves by 0.125 while unscaled and real time move by 1.0.
    const double clamped = std::min(dt, static_cast<double>(t.maximum_delta));
    t.delta = static_cast<float>(clamped * t.time_scale);
    t.time += clamped * t.time_scale;
    // Moves a fifth of the way to the new delta: 0.02 with a delta of 0.07 becomes 0.03. The first
    // frame has nothing to blend with and takes the delta as it is.
    t.smooth_delta = t.frame_count == 1 ? t.delta : t.smooth_delta + (t.delta - t.smooth_delta) * 0.2f;

    // The phase is set before its work runs, because SetWait reads it to choose the frame of an
    // EndOfFrame wait.
    st.phase = FramePhase::EarlyUpdate;
    detail::RunHooks(FramePhase::EarlyUpdate);
    st.phase = FramePhase::AsyncCompletion;
    detail::ProcessSceneOps();
    detail::RunHooks(FramePhase::AsyncCompletion);

    st.phase = FramePhase::FixedUpdate;
    // A step of zero would never advance fixed_time, and the loop below would not end.
    if (t.fixed_delta > 0.0f) {
        // With a step of 0.02 and time at 0.05 this runs twice, leaving fixed_time at 0.04; the
        // remaining 0.01 counts towards the next frame.
        while (t.fixed_time + t.fixed_delta <= t.time + kTimeEpsilon) {
            t.fixed_time += t.fixed_delta;
            t.in_fixed = true;
            EngineAccess::RunStarts();
            EngineAccess::Dispatch<kFixedList>();
            detail::RunHooks(FramePhase::FixedUpdate);
            ++t.fixed_serial;
            EngineAccess::ResumeKind(YieldInstruction::Kind::FixedUpdate);
            t.in_fixed = false;
        }
    }

    st.phase = FramePhase::Update;
    // Last point in the frame where Starts run: a behaviour first enabled during Update gets
    // Start, and then its other messages, in the next frame.
    EngineAccess::RunStarts();
    EngineAccess::Dispatch<kUpdateList>();
    detail::RunHooks(FramePhase::Update);
    EngineAccess::RunInvokes();
    EngineAccess::ResumeAfterUpdate();

    st.phase = FramePhase::Animation;
    detail::RunHooks(FramePhase::Animation);

    st.phase = FramePhase::LateUpdate;
    EngineAccess::Dispatch<kLateList>();
    detail::RunHooks(FramePhase::LateUpdate);
    st.phase = FramePhase::UIRebuild;
    detail::RunHooks(FramePhase::UIRebuild);

    st.phase = FramePhase::PreCull;
    detail::RunHooks(FramePhase::PreCull);
    st.phase = FramePhase::Render;
    detail::RunHooks(FramePhase::Render);
    st.phase = FramePhase::PostRender;
    detail::RunHooks(FramePhase::PostRender);

    st.phase = FramePhase::GUI;
    EngineAccess::Dispatch<kGuiList>();
    detail::RunHooks(FramePhase::GUI);

    st.phase = FramePhase::EndOfFrame;
    EngineAccess::ResumeKind(YieldInstruction::Kind::EndOfFrame);
    detail::RunHooks(FramePhase::EndOfFrame);

    // Runs after all phases, so an object whose destroy came due this frame still takes part in
    // rendering and GUI.
    EngineAccess::ProcessDestroys();
    EngineAccess::CompactCoroutines();
    st.in_frame = false;
    g_current = restore;
}

}  // namespace OvraEngine
