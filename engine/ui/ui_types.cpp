#include "engine/ui/ui_types.h"

#include "engine/core/type_registry.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"

namespace OvraEngine {

void RegisterUITypes() {
    static bool done = false;
    if (done) return;
    done = true;
    using R = TypeRegistry;
    R::Register<RectTransform, Transform>("OvraEngine.RectTransform");
    R::Register<Camera, Behaviour>("OvraEngine.Camera");
    R::RegisterAbstract<UIBehaviour, ScriptBehaviour>("OvraEngine.EventSystems.UIBehaviour");
    R::Register<Canvas, UIBehaviour>("OvraEngine.Canvas");
    R::Register<CanvasGroup, UIBehaviour>("OvraEngine.CanvasGroup");
    R::RegisterAbstract<Graphic, UIBehaviour>("OvraEngine.UI.Graphic");
    R::RegisterAbstract<MaskableGraphic, Graphic>("OvraEngine.UI.MaskableGraphic");
    R::Register<Image, MaskableGraphic>("OvraEngine.UI.Image");
    R::Register<RawImage, MaskableGraphic>("OvraEngine.UI.RawImage");
    R::Register<Text, MaskableGraphic>("OvraEngine.UI.Text");
    R::Register<Mask, UIBehaviour>("OvraEngine.UI.Mask");
    R::Register<RectMask2D, UIBehaviour>("OvraEngine.UI.RectMask2D");
    R::RegisterAbstract<BaseMeshEffect, UIBehaviour>("OvraEngine.UI.BaseMeshEffect");
    R::Register<Selectable, UIBehaviour>("OvraEngine.UI.Selectable");
    R::Register<Button, Selectable>("OvraEngine.UI.Button");
    R::Register<Toggle, Selectable>("OvraEngine.UI.Toggle");
    R::Register<ToggleGroup, UIBehaviour>("OvraEngine.UI.ToggleGroup");
    R::Register<Slider, Selectable>("OvraEngine.UI.Slider");
    R::Register<InputField, Selectable>("OvraEngine.UI.InputField");
    R::Register<Dropdown, Selectable>("OvraEngine.UI.Dropdown");
    R::Register<ScrollRect, UIBehaviour>("OvraEngine.UI.ScrollRect");
    R::RegisterAbstract<LayoutGroup, UIBehaviour>("OvraEngine.UI.LayoutGroup");
    R::RegisterAbstract<HorizontalOrVerticalLayoutGroup, LayoutGroup>("OvraEngine.UI.HorizontalOrVerticalLayoutGroup");
    R::Register<HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup>("OvraEngine.UI.HorizontalLayoutGroup");
    R::Register<VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup>("OvraEngine.UI.VerticalLayoutGroup");
    R::Register<GridLayoutGroup, LayoutGroup>("OvraEngine.UI.GridLayoutGroup");
    R::Register<LayoutElement, UIBehaviour>("OvraEngine.UI.LayoutElement");
    R::Register<ContentSizeFitter, UIBehaviour>("OvraEngine.UI.ContentSizeFitter");
    R::Register<GraphicRaycaster, UIBehaviour>("OvraEngine.UI.GraphicRaycaster");
    R::Register<EventSystem, UIBehaviour>("OvraEngine.EventSystems.EventSystem");
    R::Register<EventTrigger, UIBehaviour>("OvraEngine.EventSystems.EventTrigger");
}

}  // namespace OvraEngine
