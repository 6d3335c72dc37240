// Registers the canvas UI's component types with the engine's type registry and declares their
// authored fields, so documents, Instantiate and scripts can name them: "OvraEngine.RectTransform",
// "OvraEngine.Canvas", "OvraEngine.UI.Image", "OvraEngine.EventSystems.EventSystem"... Runs
// once; interface components call it when first made, so nobody needs to call it by hand.
#pragma once

namespace OvraEngine {

void RegisterUITypes();

}  // namespace OvraEngine
