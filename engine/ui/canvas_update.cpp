/*
 * Once a frame, brings dirty interface elements up to date. Marking a graphic or a layout adds a
 * weak reference to one shared registry and makes sure the current engine has a UIRebuild hook.
 * The hook runs PerformUpdate, which refreshes the canvas rectangles, then rebuilds the marked
 * layouts and last the marked graphics. That order lets graphics marked by the layout pass still
 * be rebuilt in the same frame.
 */
#include "engine/ui/canvas_update.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine {

namespace {

struct Registry {
    std::vector<WeakRef<Graphic>> graphics;
    std::vector<WeakRef<RectTransform>> layouts;
    // While a flag is set, new marks of its own kind are dropped, so a rebuild can't queue itself
    // again for the next frame.
    bool rebuilding_graphics = false;
    bool rebuilding_layout = false;
    // Engines with the hook; the token dies with the engine's hook list.
    std::vector<std::pair<Engine*, std::weak_ptr<int>>> engines;
};

Registry& R() {
    static Registry r;
    return r;
}

void EnsureHooked() { CanvasUpdateRegistry::Install(Engine::Current()); }

template <class T>
void AddUnique(std::vector<WeakRef<T>>& list, T* item) {
    for (const auto& w : list)
        if (w.Get() == item) return;
    list.emplace_back(item);
}

template <class T>
void Remove(std::vector<WeakRef<T>>& list, T* item) {
    // Also sweeps out entries whose object is gone, so the list doesn't gather dead references.
    std::erase_if(list, [&](const WeakRef<T>& w) { return w.Get() == item || !w.Get(); });
}

int Depth(const Transform* t) {
    int d = 0;
    for (; t; t = t->parent()) ++d;
    return d;
}

}  // namespace

void CanvasUpdateRegistry::Install(Engine& engine) {
    auto& list = R().engines;
    std::erase_if(list, [](const auto& e) { return e.second.expired(); });
    for (const auto& e : list)
        if (e.first == &engine) return;
    // The hook's lambda holds the only lasting strong reference to the token. Once the engine
    // drops its hooks the weak copy expires, and a later Engine at the same address is not
    // mistaken for one already hooked.
    auto token = std::make_shared<int>(0);
    list.emplace_back(&engine, token);
    engine.AddHook(FramePhase::UIRebuild, [token] { CanvasUpdateRegistry::PerformUpdate(); });
}

void CanvasUpdateRegistry::RegisterGraphicForRebuild(Graphic* g) {
    if (!g || R().rebuilding_graphics) return;
    EnsureHooked();
    AddUnique(R().graphics, g);
}
void CanvasUpdateRegistry::UnRegisterGraphic(Graphic* g) { Remove(R().graphics, g); }

void CanvasUpdateRegistry::RegisterLayoutForRebuild(RectTransform* rect) {
    if (!rect || R().rebuilding_layout) return;
    EnsureHooked();
    AddUnique(R().layouts, rect);
}
void CanvasUpdateRegistry::UnRegisterLayout(RectTransform* rect) { Remove(R().layouts, rect); }

bool CanvasUpdateRegistry::IsRebuildingGraphics() { return R().rebuilding_graphics; }
bool CanvasUpdateRegistry::IsRebuildingLayout() { return R().rebuilding_layout; }

void CanvasUpdateRegistry::PerformUpdate() {
    Registry& r = R();
    for (Canvas* c : Canvas::allCanvases()) {
        c->UpdateRootRect();
        if (GameObject* go = c->gameObject())
            go->VisitHierarchy(false, [](GameObject* o) {
                if (auto* rt = dynamic_cast<RectTransform*>(o->transform())) rt->SyncWithParent();
                return true;
            });
    }

    r.rebuilding_layout = true;
    // Works on a private copy, since rebuilding may unregister rectangles and so change the shared
    // list.
    auto layouts = std::move(r.layouts);
    r.layouts.clear();
    std::vector<RectTransform*> roots;
    for (const auto& w : layouts)
        if (RectTransform* rt = w.Get(); rt && rt->gameObject() && rt->gameObject()->activeInHierarchy())
            roots.push_back(rt);
    // Parents come before their children, as a child's layout may depend on the size its parent
    // gets. A root has depth 1, its child 2; equal depths keep the order they were marked in.
    std::stable_sort(roots.begin(), roots.end(),
                     [](RectTransform* a, RectTransform* b) { return Depth(a) < Depth(b); });
    for (RectTransform* rt : roots) LayoutRebuilder::ForceRebuildLayoutImmediate(rt);
    r.rebuilding_layout = false;

    r.rebuilding_graphics = true;
    auto graphics = std::move(r.graphics);
    r.graphics.clear();
    for (const auto& w : graphics)
        if (Graphic* g = w.Get(); g && g->isActiveAndEnabled()) g->Rebuild();
    r.rebuilding_graphics = false;
}

}  // namespace OvraEngine
