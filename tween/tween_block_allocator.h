// Memory for tweens made through the manager: each tween with its shared count is one block,
// and blocks of tweens that have gone are kept on a short per-thread list for the next tween
// of the same kind. Games kill and create tweens by the hundred every frame; a recycled block
// is still warm in the cache and costs no trip through the general allocator.
//
// Only memory is recycled: a new tween is always a new object with its own identity, and
// handles to a dead tween never see the new one.
#pragma once

#include <cstddef>
#include <new>

namespace ovra::Tweening {

template <class T>
class TweenBlockAllocator {
public:
    using value_type = T;

    TweenBlockAllocator() = default;
    template <class U>
    TweenBlockAllocator(const TweenBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        static_assert(sizeof(T) >= sizeof(void*));
        if (n == 1) {
            FreeBlocks& list = Blocks();
            if (list.head) {
                Node* node = list.head;
                list.head = node->next;
                --list.count;
                return reinterpret_cast<T*>(node);
            }
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n == 1) {
            FreeBlocks& list = Blocks();
            if (!list.closed && list.count < kMaxKept) {
                Node* node = ::new (static_cast<void*>(p)) Node{list.head};
                list.head = node;
                ++list.count;
                return;
            }
        }
        ::operator delete(static_cast<void*>(p));
    }

    template <class U>
    bool operator==(const TweenBlockAllocator<U>&) const noexcept {
        return true;
    }

private:
    // Enough for a frame's worth of churn; beyond it blocks go back to the general allocator.
    static constexpr std::size_t kMaxKept = 4096;

    struct Node {
        Node* next;
    };
    // Trivially destructible, so it stays usable while the program winds down: tweens still
    // registered when the thread ends are freed after the list has been given back.
    struct FreeBlocks {
        Node* head = nullptr;
        std::size_t count = 0;
        bool closed = false;  // given back: every block goes straight to the general allocator
    };
    // Gives the kept blocks back when the thread ends.
    struct Releaser {
        ~Releaser() {
            FreeBlocks& list = List();
            while (list.head) {
                Node* next = list.head->next;
                ::operator delete(static_cast<void*>(list.head));
                list.head = next;
            }
            list.count = 0;
            list.closed = true;
        }
    };

    static FreeBlocks& List() {
        thread_local FreeBlocks list;
        return list;
    }
    static FreeBlocks& Blocks() {
        thread_local Releaser releaser;
        (void)releaser;
        return List();
    }
};

}  // namespace ovra::Tweening
