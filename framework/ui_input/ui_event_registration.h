// The widget rows behind GameEventMgr::RegisterUIEvent / UnRegisterUIEvent (codes 101 to 129).
//
// Each widget kind adds its own rows, so a widget built later brings its codes with it:
//
//   ovra::UIEventRegistry::SetRow(ovra::UIEventRegistry::ET_UISwipeViewSelect, {
//       "UISwipeView",
//       [](GameObject* go) { return go->GetComponent<UISwipeView>() != nullptr; },
//       [](GameObject* go, ovra::UIEventSink sink) {
//           go->GetComponent<UISwipeView>()->OnSelectNode = [sink](int i) { sink({i}); }; },
//       [](GameObject* go) { go->GetComponent<UISwipeView>()->OnSelectNode = nullptr; }});
//
// A sink queues the row's code tagged with the registered object's instance id; an empty
// parameter list is queued as an empty array. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "engine/core/object.h"
#include "framework/event/game_event.h"

namespace OvraEngine {
class GameObject;
}

namespace ovra {

// Queues its code for its object with the given parameters.
class UIEventSink {
public:
    UIEventSink(int code, OvraEngine::GameObject* go);
    void operator()(EventParams params = {}) const;
    int code() const { return code_; }

private:
    int code_;
    OvraEngine::WeakRef<OvraEngine::GameObject> go_;
    int instance_id_;  // kept for an object destroyed after registering
};

struct UIEventRow {
    std::string component;  // named in the error for an object without it
    std::function<bool(OvraEngine::GameObject*)> has;
    // Hooks the widget: adds a listener (engine widgets) or replaces the callback field.
    std::function<void(OvraEngine::GameObject*, UIEventSink)> set;
    // Removes every listener of the event, or clears the callback field.
    std::function<void(OvraEngine::GameObject*)> clear;
    // When false, unregistering on an object without the component does nothing instead of
    // failing (the tween-complete row, whose component may be either of two).
    bool unregister_needs_component = true;
};

class UIEventRegistry {
public:
    static constexpr int kFirstCode = 101;
    static constexpr int kLastCode = 129;
    static constexpr int ET_UIOnClicked = 101;
    static constexpr int ET_UIToggle = 102;
    static constexpr int ET_UIPress = 103;
    static constexpr int ET_UIRelease = 104;
    static constexpr int ET_UIEnter = 105;
    static constexpr int ET_UIExit = 106;
    static constexpr int ET_UIDrag = 107;
    static constexpr int ET_UITreeViewChange = 108;
    static constexpr int ET_UITreeViewSelect = 109;
    static constexpr int ET_UISwipeViewChange = 110;
    static constexpr int ET_UISwipeViewSelect = 111;
    static constexpr int ET_UITextPicPopulateMesh = 112;
    static constexpr int ET_UILongPress = 113;
    static constexpr int ET_UIPointerClick = 114;
    static constexpr int ET_UISliderValueChange = 115;
    static constexpr int ET_UIInputFieldValueChange = 116;
    static constexpr int ET_UITextPicOnClickHref = 117;
    static constexpr int ET_UIChatViewUpdate = 118;
    static constexpr int ET_UILoopListItemSelect = 119;
    static constexpr int ET_UIDynamicListItemSelect = 120;
    static constexpr int ET_UIDynamicListItemUpdate = 121;
    static constexpr int ET_UIDynamicListItemRequest = 122;
    static constexpr int ET_UITweenComplete = 123;
    static constexpr int ET_UIScrollListViewChange = 124;
    static constexpr int ET_UITweenPositionComplete = 125;
    static constexpr int ET_UITweenScaleComplete = 126;
    static constexpr int ET_UITweenAlphaComplete = 127;
    static constexpr int ET_UIScrollRectValueChange = 128;
    static constexpr int ET_UIDropdownValueChange = 129;

    // Adds or replaces the row of `code`; codes outside 101 to 129 are ignored.
    static void SetRow(int code, UIEventRow row);
    static void RemoveRow(int code);
    // The row of `code`, or null (outside the table, or its widget has not added it).
    static const UIEventRow* Find(int code);
    // The rows of the engine's widgets and of the pointer triggers; idempotent.
    static void AddBuiltinRows();
};

}  // namespace ovra
