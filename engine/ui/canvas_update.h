// The interface's per-frame rebuild: layouts marked dirty are rebuilt, then the meshes of dirty
// graphics, once per frame in the UIRebuild phase (after late update). The hook is added to the
// current Engine the first time something is marked dirty (or by Install).
#pragma once

#include <vector>

namespace OvraEngine {

class Engine;
class Graphic;
class RectTransform;

class CanvasUpdateRegistry {
public:
    static void RegisterGraphicForRebuild(Graphic* g);
    static void UnRegisterGraphic(Graphic* g);
    static void RegisterLayoutForRebuild(RectTransform* rect);
    static void UnRegisterLayout(RectTransform* rect);
    static bool IsRebuildingGraphics();
    static bool IsRebuildingLayout();
    // Layout first, then graphics.
    static void PerformUpdate();
    static void Install(Engine& engine);
};

}  // namespace OvraEngine
