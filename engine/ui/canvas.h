// Canvas: the root of an interface hierarchy and how it maps to the screen; canvas groups;
// the rectangle / screen conversions.
#pragma once

#include <vector>

#include "engine/math/rect.h"
#include "engine/math/vector.h"
#include "engine/ui/ui_behaviour.h"

namespace OvraEngine {

class Camera;
class RectTransform;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

enum AdditionalCanvasShaderChannels : unsigned {
    kChannelNone = 0,
    kChannelTexCoord1 = 1,
    kChannelTexCoord2 = 2,
    kChannelTexCoord3 = 4,
    kChannelNormal = 8,
    kChannelTangent = 16,
};

class Canvas : public UIBehaviour {
public:
    Canvas();
    ~Canvas() override;

    RenderMode renderMode() const { return render_mode_; }
    void set_renderMode(RenderMode m);
    Camera* worldCamera() const { return world_camera_; }
    void set_worldCamera(Camera* c);
    float planeDistance() const { return plane_distance_; }
    void set_planeDistance(float d);
    float scaleFactor() const { return scale_factor_; }
    void set_scaleFactor(float s);  // <= 0 is ignored with a warning
    float referencePixelsPerUnit() const { return reference_ppu_; }
    void set_referencePixelsPerUnit(float v) { reference_ppu_ = v; }
    unsigned additionalShaderChannels() const { return channels_; }
    void set_additionalShaderChannels(unsigned c) { channels_ = c; }
    int sortingOrder() const { return sorting_order_; }
    void set_sortingOrder(int v) { sorting_order_ = v; }
    bool overrideSorting() const { return override_sorting_; }
    void set_overrideSorting(bool v) { override_sorting_ = v; }
    bool pixelPerfect() const { return pixel_perfect_; }
    void set_pixelPerfect(bool v) { pixel_perfect_ = v; }

    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    // The camera pointer events on this canvas go through: null for an overlay canvas.
    Camera* eventCamera() const;

    // Places and sizes the root canvas's rectangle for its render mode and the screen.
    void UpdateRootRect();

    static const std::vector<Canvas*>& allCanvases();
    // Runs the interface's layout and mesh rebuild now.
    static void ForceUpdateCanvases();

    void OnEnable() override;
    void OnDisable() override;

private:
    RenderMode render_mode_ = RenderMode::ScreenSpaceOverlay;
    Camera* world_camera_ = nullptr;
    float plane_distance_ = 100.0f;
    float scale_factor_ = 1.0f;
    float reference_ppu_ = 100.0f;
    unsigned channels_ = kChannelNone;
    int sorting_order_ = 0;
    bool override_sorting_ = false;
    bool pixel_perfect_ = false;
};

class CanvasGroup : public UIBehaviour {
public:
    float alpha() const { return alpha_; }
    void set_alpha(float a);
    bool interactable() const { return interactable_; }
    void set_interactable(bool v);
    bool blocksRaycasts() const { return blocks_raycasts_; }
    void set_blocksRaycasts(bool v);
    bool ignoreParentGroups() const { return ignore_parent_groups_; }
    void set_ignoreParentGroups(bool v);

    // Combined effect of the enabled groups on `go` and its ancestors (up to an ignoring group).
    static float InheritedAlpha(const GameObject* go);
    static bool InheritedInteractable(const GameObject* go);
    static bool InheritedBlocksRaycasts(const GameObject* go);

    void OnEnable() override;
    void OnDisable() override;

private:
    void Changed();
    float alpha_ = 1.0f;
    bool interactable_ = true;
    bool blocks_raycasts_ = true;
    bool ignore_parent_groups_ = false;
};

class RectTransformUtility {
public:
    // The point where the screen ray meets the rectangle's plane, in world space. A null camera
    // means screen space (overlay). False when the ray runs parallel or points away.
    static bool ScreenPointToWorldPointInRectangle(const RectTransform* rect, const Vector2& screenPoint,
                                                   const Camera* cam, Vector3& worldPoint);
    static bool ScreenPointToLocalPointInRectangle(const RectTransform* rect, const Vector2& screenPoint,
                                                   const Camera* cam, Vector2& localPoint);
    static bool RectangleContainsScreenPoint(const RectTransform* rect, const Vector2& screenPoint,
                                             const Camera* cam = nullptr);
    static Vector2 WorldToScreenPoint(const Camera* cam, const Vector3& worldPoint);
    static Rect PixelAdjustRect(const RectTransform* rect, const Canvas* canvas);
};

}  // namespace OvraEngine
