// A widget's event: a list of listeners called in the order they were added. Removing every
// listener also removes those other code added.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace OvraEngine {

template <class... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    // Answers an id for RemoveListener.
    int AddListener(Listener fn) {
        if (!fn) return 0;
        listeners_.emplace_back(++next_id_, std::move(fn));
        return next_id_;
    }
    void RemoveListener(int id) {
        std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    int GetListenerCount() const { return static_cast<int>(listeners_.size()); }

    // Listeners added or removed while running take effect from the next call.
    void Invoke(Args... args) const {
        auto copy = listeners_;
        for (const auto& [id, fn] : copy) fn(args...);
    }

private:
    std::vector<std::pair<int, Listener>> listeners_;
    int next_id_ = 0;
};

}  // namespace OvraEngine
