#include "tween/tween.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "tween/tween_block_allocator.h"

namespace ovra::Tweening {

// ---- Tween ----------------------------------------------------------------------------------

void Tween::ResetTweenPart() {
    is_creat_locked_ = false;
    is_complete_delay_ = true;
    is_relative_ = false;
    position_ = 0.0f;
    duration_ = 0.0f;
    onUpdate = nullptr;
    if (rare_) {
        // onPause, the parent sequence and the elapsed delay are left as they are.
        rare_->delay_time_ = 0.0f;
        rare_->onStart = nullptr;
        rare_->onPlay = nullptr;
        rare_->onRewind = nullptr;
        rare_->onStepComplete = nullptr;
        rare_->onComplete = nullptr;
        rare_->onKill = nullptr;
        rare_->custom_ease_ = nullptr;
    }
    is_backward_ = false;
    is_from_ = false;
    is_playing_ = false;
    is_complete_ = false;
    is_sequenced_ = false;
    loops_ = 1;
    complete_loops_ = 0;
    target_.Reset();
}

void Tween::Reset() { ResetTweenPart(); }

const TweenRare Sequentiable::kNoRare{};

const std::type_info* Tween::Type1() const {
    switch (value_kind_) {
        case ValueKind::Float: return FloatTweener::type1_;
        case ValueKind::Vector2: return Vector2Tweener::type1_;
        case ValueKind::Vector3: return Vector3Tweener::type1_;
        case ValueKind::Quaternion: return QuaternionTweener::type1_;
        case ValueKind::Other:
        default: return nullptr;
    }
}

const std::type_info* Tween::Type2() const {
    switch (value_kind_) {
        case ValueKind::Float: return FloatTweener::type2_;
        case ValueKind::Vector2: return Vector2Tweener::type2_;
        case ValueKind::Vector3: return Vector3Tweener::type2_;
        case ValueKind::Quaternion: return QuaternionTweener::type2_;
        case ValueKind::Other:
        default: return nullptr;
    }
}

const std::type_info* Tween::TypePlugOptions() const {
    switch (value_kind_) {
        case ValueKind::Float: return FloatTweener::type_plug_options_;
        case ValueKind::Vector2: return Vector2Tweener::type_plug_options_;
        case ValueKind::Vector3: return Vector3Tweener::type_plug_options_;
        case ValueKind::Quaternion: return QuaternionTweener::type_plug_options_;
        case ValueKind::Other:
        default: return nullptr;
    }
}

float Tween::UpdateDelay(float delta_time) {
    (void)delta_time;
    return 0.0f;
}

void Tween::OnTweenCallback(const TweenCallback& call_back) {
    if (!call_back) return;
    TweenCallback run = call_back;
    run();
}

bool Tween::DoGoto(float target_pos, int32_t target_completed_loops, UpdateMode update_mode) {
    if (!is_startup_) Startup();

    if (update_mode == UpdateMode::Update && !is_played_once_) {
        is_played_once_ = true;
        if (rare_ && rare_->onStart) {
            OnTweenCallback(rare_->onStart);
            if (!is_active_) return true;
        }
        if (rare_ && rare_->onPlay) {
            OnTweenCallback(rare_->onPlay);
            if (!is_active_) return true;
        }
    }

    const float prev_position = position_;
    const int32_t prev_loops = complete_loops_;
    const bool prev_complete = is_complete_;
    complete_loops_ = target_completed_loops;
    if (loops_ != -1) is_complete_ = loops_ == target_completed_loops;

    int32_t completed_steps = 0;
    if (update_mode == UpdateMode::Update) {
        if (!is_backward_) {
            completed_steps = std::max(0, target_completed_loops - prev_loops);
        } else if (prev_loops - target_completed_loops > 0) {
            completed_steps = prev_loops - target_completed_loops;
        } else if (target_pos > 0.0f) {
            completed_steps = 0;
        } else {
            completed_steps = (prev_position > 0.0f || prev_loops > 0) ? 1 : 0;
        }
    }

    position_ = target_pos;
    if (position_ > duration_) {
        position_ = duration_;
    } else if (position_ <= 0.0f) {
        // Position 0 after a finished loop is the end of that loop.
        position_ = (is_complete_ || target_completed_loops > 0) ? duration_ : 0.0f;
    }

    const bool was_playing = is_playing_;
    if (was_playing) {
        if (!is_backward_) {
            is_playing_ = !is_complete_;
        } else {
            is_playing_ = position_ > 0.0f || target_completed_loops != 0;
        }
    }

    bool is_inverse = false;
    if (loop_type_ == LoopType::Yoyo) is_inverse = ((target_completed_loops & 1) != 0) != (position_ >= duration_);

    return ApplyAndNotify(prev_position, prev_loops, prev_complete, completed_steps, was_playing, update_mode,
                          is_inverse);
}

// ---- TweenCore ------------------------------------------------------------------------------

template <class T1, class T2, class TPlugOptions>
TweenCore<T1, T2, TPlugOptions>::TweenCore(DOGetter<T1>&& getter, DOSetter<T1>&& setter)
    : Setter(std::move(setter)), Getter(std::move(getter)) {
    SetKind();
}

template <class T1, class T2, class TPlugOptions>
TweenCore<T1, T2, TPlugOptions>::TweenCore() {
    SetKind();
}

template <class T1, class T2, class TPlugOptions>
void TweenCore<T1, T2, TPlugOptions>::Reset() {
    ResetTweenPart();
    if (tween_plugin_) tween_plugin_->Reset(*this);
    plug_options_.Reset();
    has_manually_set_value = false;
    Getter = nullptr;
    Setter = nullptr;
}

template <class T1, class T2, class TPlugOptions>
float TweenCore<T1, T2, TPlugOptions>::UpdateDelay(float delta_time) {
    return Tweener::DoUpdateDelay(*this, delta_time);
}

template <class T1, class T2, class TPlugOptions>
void TweenCore<T1, T2, TPlugOptions>::Startup() {
    // The getter touches the target: a dead target is caught before it runs, and start-up waits
    // (the next application kills the tween).
    if (IsTargetGone()) return;
    Tweener::DoStartup(*this);
}

template <class T1, class T2, class TPlugOptions>
Tweener* TweenCore<T1, T2, TPlugOptions>::SetFrom(bool is_relative) {
    is_from_ = true;
    // Getter and setter touch the target; with the target gone there is nothing to read or write.
    if (IsTargetGone() || !tween_plugin_ || !Getter || !Setter) return this;
    tween_plugin_->SetFrom(*this, is_relative);
    has_manually_set_value = true;
    return this;
}

template class TweenCore<float, float, FloatOptions>;
template class TweenCore<Vector2, Vector2, VectorOptions>;
template class TweenCore<Vector3, Vector3, VectorOptions>;
template class TweenCore<Quaternion, Vector3, QuaternionOptions>;

// ---- memory ---------------------------------------------------------------------------------

namespace {

// The library's one decision (see the header).
#if defined(OVRA_TWEEN_SANITIZED_HEAP)
constexpr bool kRecycled = false;
#else
constexpr bool kRecycled = true;
#endif

using detail::TweenBlockNode;
using detail::TweenBlockPool;

// The first chunk is small, each next one twice as large up to one large page, so a program with
// a handful of tweens reserves little.
constexpr std::size_t kFirstChunk = 64 * 1024;
constexpr std::size_t kLargePage = 2 * 1024 * 1024;

struct ChunkHeader {
    ChunkHeader* previous;
    std::size_t bytes;
    std::size_t align;  // the chunk's own, for giving it back
};

// A chunk's header takes the first block-aligned slot.
std::size_t HeaderSize(std::size_t align) { return (sizeof(ChunkHeader) + align - 1) / align * align; }
std::size_t ChunkAlign(std::size_t bytes, std::size_t align) { return bytes >= kLargePage ? kLargePage : align; }

void ReleaseChunks(TweenBlockPool& pool) {
    auto* chunk = static_cast<ChunkHeader*>(pool.chunks);
    while (chunk) {
        ChunkHeader* previous = chunk->previous;
        ::operator delete(static_cast<void*>(chunk), std::align_val_t{chunk->align});
        chunk = previous;
    }
    pool.chunks = nullptr;
    pool.free_head = nullptr;
    pool.cursor = pool.end = nullptr;
}

// Marks the thread's pools closed when it ends; the chunks go when their last block does.
struct PoolCloser {
    TweenBlockPool* pools = nullptr;
    ~PoolCloser() {
        for (TweenBlockPool* pool = pools; pool; pool = pool->next_pool) {
            pool->closed = true;
            if (pool->live == 0) ReleaseChunks(*pool);
        }
    }
};

PoolCloser& Closer() {
    thread_local PoolCloser closer;
    return closer;
}

void AddChunk(TweenBlockPool& pool, std::size_t block, std::size_t align) {
    if (!pool.registered) {
        PoolCloser& closer = Closer();
        pool.next_pool = closer.pools;
        closer.pools = &pool;
        pool.registered = true;
    }
    if (pool.next_chunk == 0) pool.next_chunk = kFirstChunk;
    const std::size_t header = HeaderSize(align);
    const std::size_t bytes = pool.next_chunk < header + block ? header + block : pool.next_chunk;
    const std::size_t chunk_align = ChunkAlign(bytes, align);
    void* memory = ::operator new(bytes, std::align_val_t{chunk_align});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: without large pages the chunk works the same.
    if (bytes >= kLargePage) (void)madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    pool.chunks = ::new (memory) ChunkHeader{static_cast<ChunkHeader*>(pool.chunks), bytes, chunk_align};
    pool.cursor = static_cast<std::byte*>(memory) + header;
    pool.end = pool.cursor + (bytes - header) / block * block;
    if (pool.next_chunk < kLargePage) pool.next_chunk *= 2;
}

// Every block is free once the last tween has gone (a scene change, a cleared manager): the next
// tweens are cut afresh from the newest, largest chunk, front to back, so the world made next
// lies in the order it is walked instead of in the order the last one was freed; the older chunks
// go back to the heap.
void StartOver(TweenBlockPool& pool, std::size_t align) {
    auto* newest = static_cast<ChunkHeader*>(pool.chunks);
    std::byte* const end = pool.end;
    pool.chunks = newest->previous;
    ReleaseChunks(pool);
    newest->previous = nullptr;
    pool.chunks = newest;
    pool.cursor = reinterpret_cast<std::byte*>(newest) + HeaderSize(align);
    pool.end = end;
}

// Inlined into the tweens' own release (detail::FreeTween below): a tween's end makes no call for
// its memory.
[[gnu::always_inline]] inline void GiveBlock(TweenBlockPool& pool, void* p, std::size_t n, std::size_t align) noexcept {
    if (!kRecycled || n != 1) {
        ::operator delete(p, std::align_val_t{align});
        return;
    }
    pool.free_head = ::new (p) TweenBlockNode{pool.free_head};
    if (--pool.live == 0) [[unlikely]] {
        if (pool.closed) {
            ReleaseChunks(pool);
        } else {
            StartOver(pool, align);
        }
    }
}

}  // namespace

bool TweenBlocksRecycled() noexcept { return kRecycled; }

void* detail::TakeTweenBlock(TweenBlockPool& pool, std::size_t n, std::size_t size, std::size_t block,
                             std::size_t align) {
    if (!kRecycled || n != 1) return ::operator new(n * size, std::align_val_t{align});
    if (TweenBlockNode* node = pool.free_head) {
        ++pool.live;
        pool.free_head = node->next;
        return node;
    }
    // Counted once the memory is there: a failed chunk must not keep the rest reserved.
    if (pool.cursor == pool.end) AddChunk(pool, block, align);
    ++pool.live;
    std::byte* p = pool.cursor;
    pool.cursor += block;
    return p;
}

void detail::GiveTweenBlock(TweenBlockPool& pool, void* p, std::size_t n, std::size_t align) noexcept {
    GiveBlock(pool, p, n, align);
}

namespace {

template <class Core>
void DestroyBlock(Core* t) noexcept {
    t->~Core();  // a final class: no dispatch
    GiveBlock(TweenBlockAllocator<Core>::ThreadPool(), t, 1, TweenBlockAllocator<Core>::kBlockAlign);
}

}  // namespace

void detail::FreeTween(Tween* t) noexcept {
    // Code run by the destruction (a callback's captures going) may make a handle and drop it
    // again: the count stays far from zero, so that cannot free the tween a second time.
    t->refs_ = kTweenDyingRefs;
    // Handles read null from here on, so nothing reaches a tween whose destruction has begun (its
    // members go before the engine object's own destructor would say so).
    t->MarkDestroyed();
    // The callbacks go first, while the rest of the tween is whole: a capture's destructor may
    // still read the tween (the rare settings would otherwise go last, after every other part).
    // Each field is emptied before its callable is destroyed.
    if (t->rare_) {
        std::unique_ptr<TweenRare> rare = std::move(t->rare_);
        rare.reset();
    }
    if (t->onUpdate) {
        TweenCallback on_update = std::move(t->onUpdate);
        t->onUpdate = nullptr;
    }
    // The four kinds come from the manager's blocks; anything else (a sequence) from new. The
    // common kind gets one test.
    if (t->value_kind_ == ValueKind::Float) [[likely]] {
        DestroyBlock(static_cast<FloatTweener*>(t));
        return;
    }
    switch (t->value_kind_) {
        case ValueKind::Vector2: DestroyBlock(static_cast<Vector2Tweener*>(t)); return;
        case ValueKind::Vector3: DestroyBlock(static_cast<Vector3Tweener*>(t)); return;
        case ValueKind::Quaternion: DestroyBlock(static_cast<QuaternionTweener*>(t)); return;
        case ValueKind::Other:
        default: delete t; return;
    }
}

// ---- Sequence -------------------------------------------------------------------------------

Sequence::Sequence() {
    tween_type_ = TweenType::Sequence;
    Reset();
}

void Sequence::Reset() {
    ResetTweenPart();
    tweens_list_.clear();
    sequentiable_list_.clear();
    last_tween_insert_time_ = 0.0f;
}

bool Sequence::ApplyTween(float, int32_t, int32_t, bool) { return false; }

void Sequence::Startup() {
    is_startup_ = true;
    full_duration_ = loops_ < 0 ? std::numeric_limits<float>::infinity() : duration_ * static_cast<float>(loops_);
    // An entry whose tween has gone sorts first, as if placed at the very start.
    auto key = [](const OvraEngine::WeakRef<Sequentiable>& s) {
        const Sequentiable* p = s.Get();
        return p ? p->SequencedPos() : -std::numeric_limits<float>::infinity();
    };
    std::stable_sort(sequentiable_list_.begin(), sequentiable_list_.end(),
                     [&key](const OvraEngine::WeakRef<Sequentiable>& a, const OvraEngine::WeakRef<Sequentiable>& b) {
                         return key(a) < key(b);
                     });
    if (is_relative_)
        for (auto& t : tweens_list_)
            if (t) t->is_relative_ = true;
}

}  // namespace ovra::Tweening
