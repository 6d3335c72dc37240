// Options records of the value plugins, kept by value in each tween.
#pragma once

#include "tween/tween_types.h"

namespace ovra::Tweening {

class IPlugOptions {
public:
    virtual ~IPlugOptions() = default;
    virtual void Reset() = 0;
};

struct FloatOptions final : IPlugOptions {
    bool snapping = false;

    void Reset() override { snapping = false; }
};

struct VectorOptions final : IPlugOptions {
    AxisConstraint axis_constraint_ = AxisConstraint::None;
    bool snapping_ = false;

    void Reset() override {
        axis_constraint_ = AxisConstraint::None;
        snapping_ = false;
    }
};

struct QuaternionOptions final : IPlugOptions {
    RotateMode rotate_mode_ = RotateMode::Fast;
    AxisConstraint axis_constraint_ = AxisConstraint::None;  // kept for the record; no plugin reads it
    Vector3 up_{0.0f, 0.0f, 0.0f};                            // kept for the record; no plugin reads it

    void Reset() override {
        rotate_mode_ = RotateMode::Fast;
        axis_constraint_ = AxisConstraint::None;
        up_ = Vector3(0.0f, 0.0f, 0.0f);
    }
};

}  // namespace ovra::Tweening
