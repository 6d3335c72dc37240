/*
 * Describes the interface components to the engine's type registry, so that code knowing a type or
 * a setting by its text name can reach the C++ class, getter and setter behind it. One function
 * does the work in a single pass: enums first, then the small value records, then the components,
 * with a base declared ahead of the types that derive from it. Settings shared by several
 * components are declared once on their common base. Within a component the order of the
 * properties matters too, because some values only make sense once others are in place. The names
 * in quotes are separate from the C++ identifiers, so renaming a class leaves its registered name
 * as it was.
 */
#include "engine/ui/ui_types.h"

#include "engine/core/type_registry.h"
#include "engine/render/material.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/serialize/serialize.h"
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

// Fills the registry on the first call and does nothing on later ones. UIBehaviour's constructor
// is documented as making sure these types are registered, so this has to stay cheap to call again
// and again. Transform, Behaviour and ScriptBehaviour are named below as bases but are not
// declared here; their registration belongs elsewhere.
void RegisterUITypes() {
    // Lasts for the whole run of the program, and nothing here sets it back to false, so the
    // declarations run at most once per process.
    static bool done = false;
    if (done) return;
    // Set before the first declaration rather than after the last, so a call that comes back in
    // while the types are being declared returns at once instead of starting a second pass.
    done = true;
    // Each entry pairs a text name with its enumerator, so reordering the enum changes the numbers
    // but not the names. The nine values run row by row, three to a row: MiddleRight is 5, and 5 /
    // 3 gives row 1 while 5 % 3 gives column 2. A new anchor has to be added here as well to be
    // known by name.
    DeclareEnum<TextAnchor>({{"UpperLeft", TextAnchor::UpperLeft}, {"UpperCenter", TextAnchor::UpperCenter},
                             {"UpperRight", TextAnchor::UpperRight}, {"MiddleLeft", TextAnchor::MiddleLeft},
                             {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
                             {"LowerLeft", TextAnchor::LowerLeft}, {"LowerCenter", TextAnchor::LowerCenter},
                             {"LowerRight", TextAnchor::LowerRight}});
    // The two wrap enums both have an entry called Overflow. They are declared as separate types,
    // so the name is looked up with the enum it belongs to, and the value 0 means Wrap in this one
    // but Truncate in the next.
    DeclareEnum<HorizontalWrapMode>({{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}});
    DeclareEnum<VerticalWrapMode>({{"Truncate", VerticalWrapMode::Truncate}, {"Overflow", VerticalWrapMode::Overflow}});
    // The values combine as bits: Bold is 1, Italic is 2, and BoldAndItalic is 1 + 2 = 3. The
    // combination still needs its own entry here, since names are paired with whole values.
    DeclareEnum<FontStyle>({{"Normal", FontStyle::Normal}, {"Bold", FontStyle::Bold}, {"Italic", FontStyle::Italic},
                            {"BoldAndItalic", FontStyle::BoldAndItalic}});
    DeclareEnum<RenderMode>({{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                             {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera}, {"WorldSpace", RenderMode::WorldSpace}});
    // Type is nested in Image, so the enum is told apart by its C++ type and not by the bare word
    // Type. The entries carry only the inner names, such as Sliced, without the Image prefix.
    DeclareEnum<Image::Type>({{"Simple", Image::Type::Simple}, {"Sliced", Image::Type::Sliced},
                              {"Tiled", Image::Type::Tiled}, {"Filled", Image::Type::Filled}});
    DeclareEnum<Image::FillMethod>({{"Horizontal", Image::FillMethod::Horizontal}, {"Vertical", Image::FillMethod::Vertical},
                                    {"Radial90", Image::FillMethod::Radial90}, {"Radial180", Image::FillMethod::Radial180},
                                    {"Radial360", Image::FillMethod::Radial360}});
    DeclareEnum<ScrollRect::MovementType>({{"Unrestricted", ScrollRect::MovementType::Unrestricted},
                                           {"Elastic", ScrollRect::MovementType::Elastic},
                                           {"Clamped", ScrollRect::MovementType::Clamped}});
    DeclareEnum<Slider::Direction>({{"LeftToRight", Slider::Direction::LeftToRight},
                                    {"RightToLeft", Slider::Direction::RightToLeft},
                                    {"BottomToTop", Slider::Direction::BottomToTop},
                                    {"TopToBottom", Slider::Direction::TopToBottom}});
    // Corner has the same four names as the corner entries of TextAnchor, but it is an enum of its
    // own. Its numbers need not agree with TextAnchor's, so convert between the two by name or by
    // an explicit mapping, not by a cast.
    DeclareEnum<GridLayoutGroup::Corner>({{"UpperLeft", GridLayoutGroup::Corner::UpperLeft},
                                          {"UpperRight", GridLayoutGroup::Corner::UpperRight},
                                          {"LowerLeft", GridLayoutGroup::Corner::LowerLeft},
                                          {"LowerRight", GridLayoutGroup::Corner::LowerRight}});
    DeclareEnum<GridLayoutGroup::Axis>({{"Horizontal", GridLayoutGroup::Axis::Horizontal},
                                        {"Vertical", GridLayoutGroup::Axis::Vertical}});
    DeclareEnum<GridLayoutGroup::Constraint>({{"Flexible", GridLayoutGroup::Constraint::Flexible},
                                              {"FixedColumnCount", GridLayoutGroup::Constraint::FixedColumnCount},
                                              {"FixedRowCount", GridLayoutGroup::Constraint::FixedRowCount}});
    // One enum serves both axes of ContentSizeFitter: horizontalFit and verticalFit are separate
    // properties, so width and height can follow different modes.
    DeclareEnum<ContentSizeFitter::FitMode>({{"Unconstrained", ContentSizeFitter::FitMode::Unconstrained},
                                             {"MinSize", ContentSizeFitter::FitMode::MinSize},
                                             {"PreferredSize", ContentSizeFitter::FitMode::PreferredSize}});
    DeclareEnum<InputField::ContentType>({{"Standard", InputField::ContentType::Standard},
                                          {"IntegerNumber", InputField::ContentType::IntegerNumber},
                                          {"DecimalNumber", InputField::ContentType::DecimalNumber},
                                          {"Alphanumeric", InputField::ContentType::Alphanumeric},
                                          {"Name", InputField::ContentType::Name},
                                          {"Password", InputField::ContentType::Password}});
    DeclareEnum<InputField::LineType>({{"SingleLine", InputField::LineType::SingleLine},
                                       {"MultiLineSubmit", InputField::LineType::MultiLineSubmit},
                                       {"MultiLineNewline", InputField::LineType::MultiLineNewline}});
    // Records are plain values held inside components, not components themselves. Field takes a
    // pointer to the data member, so reading and writing go straight to the member with no setter
    // in between, unlike Property below. A rule that must hold across these fields has to be
    // enforced by the component that receives the record.
    DeclareRecord<RectOffset>()
        .Field("left", &RectOffset::left)
        .Field("right", &RectOffset::right)
        .Field("top", &RectOffset::top)
        .Field("bottom", &RectOffset::bottom);
    // One entry of a dropdown's list. It is declared ahead of Dropdown, whose options property
    // holds the entries.
    DeclareRecord<Dropdown::OptionData>().Field("text", &Dropdown::OptionData::text).Field("image", &Dropdown::OptionData::image);

    // Anchors and size before the position: the anchored position is relative to them.
    DeclareComponent<RectTransform, Transform>("OvraEngine.RectTransform")
        .Property("anchorMin", &RectTransform::anchorMin, &RectTransform::set_anchorMin)
        .Property("anchorMax", &RectTransform::anchorMax, &RectTransform::set_anchorMax)
        .Property("pivot", &RectTransform::pivot, &RectTransform::set_pivot)
        .Property("sizeDelta", &RectTransform::sizeDelta, &RectTransform::set_sizeDelta)
        .Property("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::set_anchoredPosition3D);
    // Camera derives from Behaviour and not from UIBehaviour, so creating a camera does not run
    // the UIBehaviour constructor that sees to this registration.
    DeclareComponent<Camera, Behaviour>("OvraEngine.Camera")
        .Property("orthographic", &Camera::orthographic, &Camera::set_orthographic)
        .Property("orthographicSize", &Camera::orthographicSize, &Camera::set_orthographicSize)
        .Property("fieldOfView", &Camera::fieldOfView, &Camera::set_fieldOfView)
        .Property("nearClipPlane", &Camera::nearClipPlane, &Camera::set_nearClipPlane)
        .Property("farClipPlane", &Camera::farClipPlane, &Camera::set_farClipPlane)
        .Property("depth", &Camera::depth, &Camera::set_depth)
        .Property("rect", &Camera::rect, &Camera::set_rect);
    // Root of most of the types below. It is registered as abstract and given no properties, and
    // it comes first because the following declarations name it as their base. Its text name has
    // an EventSystems part that the C++ namespace does not have.
    TypeRegistry::RegisterAbstract<UIBehaviour, ScriptBehaviour>("OvraEngine.EventSystems.UIBehaviour");
    // Property takes a getter and a setter, so a value written through the registry runs the same
    // setter code as a direct call, including any side effects that setter has.
    DeclareComponent<Canvas, UIBehaviour>("OvraEngine.Canvas")
        .Property("renderMode", &Canvas::renderMode, &Canvas::set_renderMode)
        .Property("worldCamera", &Canvas::worldCamera, &Canvas::set_worldCamera)
        .Property("planeDistance", &Canvas::planeDistance, &Canvas::set_planeDistance)
        .Property("scaleFactor", &Canvas::scaleFactor, &Canvas::set_scaleFactor)
        .Property("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit, &Canvas::set_referencePixelsPerUnit)
        .Property("additionalShaderChannels", &Canvas::additionalShaderChannels, &Canvas::set_additionalShaderChannels)
        .Property("sortingOrder", &Canvas::sortingOrder, &Canvas::set_sortingOrder)
        .Property("overrideSorting", &Canvas::overrideSorting, &Canvas::set_overrideSorting)
        .Property("pixelPerfect", &Canvas::pixelPerfect, &Canvas::set_pixelPerfect);
    // The interactable declared here belongs to the group. Selectable declares another property of
    // the same name further down, and the two are stored and set separately.
    DeclareComponent<CanvasGroup, UIBehaviour>("OvraEngine.CanvasGroup")
        .Property("alpha", &CanvasGroup::alpha, &CanvasGroup::set_alpha)
        .Property("interactable", &CanvasGroup::interactable, &CanvasGroup::set_interactable)
        .Property("blocksRaycasts", &CanvasGroup::blocksRaycasts, &CanvasGroup::set_blocksRaycasts)
        .Property("ignoreParentGroups", &CanvasGroup::ignoreParentGroups, &CanvasGroup::set_ignoreParentGroups);
    // An abstract type is registered in two steps: this call records its name and base, and
    // DeclareFields then adds the properties.
    TypeRegistry::RegisterAbstract<Graphic, UIBehaviour>("OvraEngine.UI.Graphic");
    // Image, RawImage and Text do not repeat these four, so their colour, material and raycast
    // settings are described only here. Removing or renaming one affects all three.
    DeclareFields<Graphic>()
        .Property("color", &Graphic::color, &Graphic::set_color)
        .Property("material", &Graphic::material, &Graphic::set_material)
        .Property("raycastTarget", &Graphic::raycastTarget, &Graphic::set_raycastTarget)
        .Property("raycastPadding", &Graphic::raycastPadding, &Graphic::set_raycastPadding);
    // Sits between Graphic and the drawable components, so that maskable is declared once for
    // Image, RawImage and Text. Mask and RectMask2D below derive from UIBehaviour instead and do
    // not get it.
    TypeRegistry::RegisterAbstract<MaskableGraphic, Graphic>("OvraEngine.UI.MaskableGraphic");
    DeclareFields<MaskableGraphic>().Property("maskable", &MaskableGraphic::maskable, &MaskableGraphic::set_maskable);
    // The type and fillMethod come ahead of fillOrigin and fillAmount, so when the properties are
    // applied in this order the way of filling is known before the values that refine it.
    DeclareComponent<Image, MaskableGraphic>("OvraEngine.UI.Image")
        .Property("sprite", &Image::sprite, &Image::set_sprite)
        .Property("type", &Image::type, &Image::set_type)
        .Property("fillMethod", &Image::fillMethod, &Image::set_fillMethod)
        .Property("fillOrigin", &Image::fillOrigin, &Image::set_fillOrigin)
        .Property("fillAmount", &Image::fillAmount, &Image::set_fillAmount)
        .Property("fillClockwise", &Image::fillClockwise, &Image::set_fillClockwise)
        .Property("fillCenter", &Image::fillCenter, &Image::set_fillCenter)
        .Property("preserveAspect", &Image::preserveAspect, &Image::set_preserveAspect)
        .Property("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier, &Image::set_pixelsPerUnitMultiplier);
    DeclareComponent<RawImage, MaskableGraphic>("OvraEngine.UI.RawImage")
        .Property("texture", &RawImage::texture, &RawImage::set_texture)
        .Property("uvRect", &RawImage::uvRect, &RawImage::set_uvRect);
    // Most of these match fields of TextGenerationSettings, some under another name: alignment is
    // textAnchor there, and supportRichText is richText. The colour is missing from the list
    // because Graphic declares it. The generation extents are not declared as a property either.
    DeclareComponent<Text, MaskableGraphic>("OvraEngine.UI.Text")
        .Property("text", &Text::text, &Text::set_text)
        .Property("fontSize", &Text::fontSize, &Text::set_fontSize)
        .Property("fontStyle", &Text::fontStyle, &Text::set_fontStyle)
        .Property("lineSpacing", &Text::lineSpacing, &Text::set_lineSpacing)
        .Property("supportRichText", &Text::supportRichText, &Text::set_supportRichText)
        .Property("alignment", &Text::alignment, &Text::set_alignment)
        .Property("alignByGeometry", &Text::alignByGeometry, &Text::set_alignByGeometry)
        .Property("horizontalOverflow", &Text::horizontalOverflow, &Text::set_horizontalOverflow)
        .Property("verticalOverflow", &Text::verticalOverflow, &Text::set_verticalOverflow)
        .Property("resizeTextForBestFit", &Text::resizeTextForBestFit, &Text::set_resizeTextForBestFit)
        .Property("resizeTextMinSize", &Text::resizeTextMinSize, &Text::set_resizeTextMinSize)
        .Property("resizeTextMaxSize", &Text::resizeTextMaxSize, &Text::set_resizeTextMaxSize);
    DeclareComponent<Mask, UIBehaviour>("OvraEngine.UI.Mask")
        .Property("showMaskGraphic", &Mask::showMaskGraphic, &Mask::set_showMaskGraphic);
    // Declared without properties, so the registry knows it by name and base only. The declaration
    // is still needed for the type to be found by its name.
    DeclareComponent<RectMask2D, UIBehaviour>("OvraEngine.UI.RectMask2D");
    TypeRegistry::RegisterAbstract<BaseMeshEffect, UIBehaviour>("OvraEngine.UI.BaseMeshEffect");
    // Base of Button, Toggle, Slider, InputField and Dropdown, which take interactable and
    // targetGraphic from here. It is declared with DeclareComponent and not as abstract, so it is
    // also a component in its own right.
    DeclareComponent<Selectable, UIBehaviour>("OvraEngine.UI.Selectable")
        .Property("interactable", &Selectable::interactable, &Selectable::set_interactable)
        .Property("targetGraphic", &Selectable::targetGraphic, &Selectable::set_targetGraphic);
    DeclareComponent<Button, Selectable>("OvraEngine.UI.Button");
    // Declared ahead of Toggle, whose group property refers to a toggle group.
    DeclareComponent<ToggleGroup, UIBehaviour>("OvraEngine.UI.ToggleGroup")
        .Property("allowSwitchOff", &ToggleGroup::allowSwitchOff, &ToggleGroup::set_allowSwitchOff);
    // The state is written through SetIsOnWithoutNotify and not through an ordinary setter, so
    // that restoring a saved toggle does not look like a user's click to its listeners. It comes
    // last, after the graphic and the group it works with.
    DeclareComponent<Toggle, Selectable>("OvraEngine.UI.Toggle")
        .Property("graphic", &Toggle::graphic, &Toggle::set_graphic)
        .Property("group", &Toggle::group, &Toggle::set_group)
        .Property("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify);
    // The limits and wholeNumbers stand before value, so the range is in place when the value
    // arrives: for a slider from 0 to 10 set at 7, the 10 is applied before the 7. Moving value up
    // would have it meet the default range instead. As with Toggle, the setter used is the one
    // without notification.
    DeclareComponent<Slider, Selectable>("OvraEngine.UI.Slider")
        .Property("fillRect", &Slider::fillRect, &Slider::set_fillRect)
        .Property("handleRect", &Slider::handleRect, &Slider::set_handleRect)
        .Property("direction", &Slider::direction, &Slider::set_direction)
        .Property("minValue", &Slider::minValue, &Slider::set_minValue)
        .Property("maxValue", &Slider::maxValue, &Slider::set_maxValue)
        .Property("wholeNumbers", &Slider::wholeNumbers, &Slider::set_wholeNumbers)
        .Property("value", &Slider::value, &Slider::SetValueWithoutNotify);
    // The text comes last, after the character limit, content type and line type that describe
    // what it may hold, and after the component that shows it. Keep new rules about the content
    // above it.
    DeclareComponent<InputField, Selectable>("OvraEngine.UI.InputField")
        .Property("textComponent", &InputField::textComponent, &InputField::set_textComponent)
        .Property("placeholder", &InputField::placeholder, &InputField::set_placeholder)
        .Property("characterLimit", &InputField::characterLimit, &InputField::set_characterLimit)
        .Property("contentType", &InputField::contentType, &InputField::set_contentType)
        .Property("lineType", &InputField::lineType, &InputField::set_lineType)
        .Property("readOnly", &InputField::readOnly, &InputField::set_readOnly)
        .Property("text", &InputField::text, &InputField::SetTextWithoutNotify);
    // The options are declared before value, so the list is filled by the time a choice among its
    // entries is set. Like the other widgets here, it is set through the variant without
    // notification.
    DeclareComponent<Dropdown, Selectable>("OvraEngine.UI.Dropdown")
        .Property("captionText", &Dropdown::captionText, &Dropdown::set_captionText)
        .Property("options", &Dropdown::options, &Dropdown::set_options)
        .Property("value", &Dropdown::value, &Dropdown::SetValueWithoutNotify);
    // Derives from UIBehaviour and not from Selectable, so it has no interactable or targetGraphic
    // property of its own.
    DeclareComponent<ScrollRect, UIBehaviour>("OvraEngine.UI.ScrollRect")
        .Property("content", &ScrollRect::content, &ScrollRect::set_content)
        .Property("viewport", &ScrollRect::viewport, &ScrollRect::set_viewport)
        .Property("horizontal", &ScrollRect::horizontal, &ScrollRect::set_horizontal)
        .Property("vertical", &ScrollRect::vertical, &ScrollRect::set_vertical)
        .Property("movementType", &ScrollRect::movementType, &ScrollRect::set_movementType)
        .Property("elasticity", &ScrollRect::elasticity, &ScrollRect::set_elasticity)
        .Property("inertia", &ScrollRect::inertia, &ScrollRect::set_inertia)
        .Property("decelerationRate", &ScrollRect::decelerationRate, &ScrollRect::set_decelerationRate)
        .Property("scrollSensitivity", &ScrollRect::scrollSensitivity, &ScrollRect::set_scrollSensitivity);
    // Base of the horizontal, vertical and grid groups. Padding and childAlignment are described
    // here once for all three.
    TypeRegistry::RegisterAbstract<LayoutGroup, UIBehaviour>("OvraEngine.UI.LayoutGroup");
    DeclareFields<LayoutGroup>()
        .Property("padding", &LayoutGroup::padding, &LayoutGroup::set_padding)
        .Property("childAlignment", &LayoutGroup::childAlignment, &LayoutGroup::set_childAlignment);
    using HV = HorizontalOrVerticalLayoutGroup;
    // The alias HV only shortens the C++ code. The registered name is spelled out in full, so the
    // alias can change without affecting it.
    TypeRegistry::RegisterAbstract<HV, LayoutGroup>("OvraEngine.UI.HorizontalOrVerticalLayoutGroup");
    DeclareFields<HV>()
        .Property("spacing", &HV::spacing, &HV::set_spacing)
        .Property("childForceExpandWidth", &HV::childForceExpandWidth, &HV::set_childForceExpandWidth)
        .Property("childForceExpandHeight", &HV::childForceExpandHeight, &HV::set_childForceExpandHeight)
        .Property("childControlWidth", &HV::childControlWidth, &HV::set_childControlWidth)
        .Property("childControlHeight", &HV::childControlHeight, &HV::set_childControlHeight)
        .Property("childScaleWidth", &HV::childScaleWidth, &HV::set_childScaleWidth)
        .Property("childScaleHeight", &HV::childScaleHeight, &HV::set_childScaleHeight)
        .Property("reverseArrangement", &HV::reverseArrangement, &HV::set_reverseArrangement);
    // Adds nothing to HV's properties, and neither does the vertical group. The two differ by
    // type, so switching a layout from one to the other means using another component, not
    // changing a setting.
    DeclareComponent<HorizontalLayoutGroup, HV>("OvraEngine.UI.HorizontalLayoutGroup");
    DeclareComponent<VerticalLayoutGroup, HV>("OvraEngine.UI.VerticalLayoutGroup");
    // Derives from LayoutGroup directly, not from HV, so the spacing here is a property of its own
    // and the childControl and childForceExpand settings do not exist for a grid.
    DeclareComponent<GridLayoutGroup, LayoutGroup>("OvraEngine.UI.GridLayoutGroup")
        .Property("startCorner", &GridLayoutGroup::startCorner, &GridLayoutGroup::set_startCorner)
        .Property("startAxis", &GridLayoutGroup::startAxis, &GridLayoutGroup::set_startAxis)
        .Property("cellSize", &GridLayoutGroup::cellSize, &GridLayoutGroup::set_cellSize)
        .Property("spacing", &GridLayoutGroup::spacing, &GridLayoutGroup::set_spacing)
        .Property("constraint", &GridLayoutGroup::constraint, &GridLayoutGroup::set_constraint)
        .Property("constraintCount", &GridLayoutGroup::constraintCount, &GridLayoutGroup::set_constraintCount);
    // The minimum, preferred and flexible sizes are separate properties for width and height, so
    // an element can state a wish for one axis and leave the other alone.
    DeclareComponent<LayoutElement, UIBehaviour>("OvraEngine.UI.LayoutElement")
        .Property("ignoreLayout", &LayoutElement::ignoreLayout, &LayoutElement::set_ignoreLayout)
        .Property("minWidth", &LayoutElement::minWidth, &LayoutElement::set_minWidth)
        .Property("minHeight", &LayoutElement::minHeight, &LayoutElement::set_minHeight)
        .Property("preferredWidth", &LayoutElement::preferredWidth, &LayoutElement::set_preferredWidth)
        .Property("preferredHeight", &LayoutElement::preferredHeight, &LayoutElement::set_preferredHeight)
        .Property("flexibleWidth", &LayoutElement::flexibleWidth, &LayoutElement::set_flexibleWidth)
        .Property("flexibleHeight", &LayoutElement::flexibleHeight, &LayoutElement::set_flexibleHeight)
        .Property("layoutPriority", &LayoutElement::layoutPriority, &LayoutElement::set_layoutPriority);
    DeclareComponent<ContentSizeFitter, UIBehaviour>("OvraEngine.UI.ContentSizeFitter")
        .Property("horizontalFit", &ContentSizeFitter::horizontalFit, &ContentSizeFitter::set_horizontalFit)
        .Property("verticalFit", &ContentSizeFitter::verticalFit, &ContentSizeFitter::set_verticalFit);
    DeclareComponent<GraphicRaycaster, UIBehaviour>("OvraEngine.UI.GraphicRaycaster")
        .Property("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics,
                  &GraphicRaycaster::set_ignoreReversedGraphics);
    DeclareComponent<EventSystem, UIBehaviour>("OvraEngine.EventSystems.EventSystem")
        .Property("pixelDragThreshold", &EventSystem::pixelDragThreshold, &EventSystem::set_pixelDragThreshold);
    // Declared by name and base only: whatever a trigger is set up with at run time is not
    // described to the registry.
    DeclareComponent<EventTrigger, UIBehaviour>("OvraEngine.EventSystems.EventTrigger");
}

}  // namespace OvraEngine
