// Base of the interface components: the notifications a rectangle and its canvas send.
#pragma once

#include "engine/core/script_behaviour.h"

namespace OvraEngine {

class RectTransform;

class UIBehaviour : public ScriptBehaviour {
public:
    UIBehaviour();  // makes sure the interface types are registered
    virtual bool IsActive() const { return isActiveAndEnabled(); }
    virtual void OnRectTransformDimensionsChange() {}
    virtual void OnCanvasGroupChanged() {}
    virtual void OnTransformParentChanged() {}
    RectTransform* rectTransform() const;
};

}  // namespace OvraEngine
