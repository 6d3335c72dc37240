/*
 * Turns a tween's elapsed time into a float, a vector or a rotation and hands it to the setter.
 * The preparing methods work on the core's start, end and change values: SetFrom makes the current
 * value the target, SetRelativeEndValue turns an offset into an end, and SetChangeValue derives
 * the change from the other two, so it has to run after them. EvaluateAndApply then asks the ease
 * for a fraction e and in most modes writes start + change x e; some rotation modes combine
 * quaternions instead. What the change value means depends on the axis constraint or rotate mode,
 * so the mode must be the same when preparing and when applying.
 */
#include <cmath>

#include "engine/math/mathf.h"
#include "tween/ease_manager.h"
#include "tween/tween.h"

namespace ovra::Tweening {

FloatPlugin* TweenPluginManager::float_plugin_ = nullptr;
Vector2Plugin* TweenPluginManager::vector2_plugin_ = nullptr;
Vector3Plugin* TweenPluginManager::vector3_plugin_ = nullptr;
QuaternionPlugin* TweenPluginManager::quaternion_plugin_ = nullptr;

float Snap(float value) {
    // Rounding a float to a whole number is exact, so this equals rounding in double.
    return OvraEngine::Mathf::Round(value);
}

namespace {

// Fraction of the change reached at elapsed. A linear tween 0.5 into a duration of 2 gets 0.25.
// The result is not clamped here, so an elapsed time past the duration gives more than 1.
template <class Core>
inline float EaseOf(const Core& t, float elapsed, float duration) {
    // The common case without the call.
    if (t.ease_type_ == Ease::Linear && duration > 0.0f) return elapsed / duration;
    // Linear with a duration of 0 or less lands here too, and Evaluate answers 1 where the
    // division above could not. Only this path touches Rare().
    return EaseManager::Evaluate(t.ease_type_, elapsed, duration, t.ease_overshoot_or_amplitude_, t.ease_period_,
                                 t.Rare().custom_ease_);
}

inline float SnapIf(bool snapping, float v) { return snapping ? Snap(v) : v; }

}  // namespace

// ---- float ----------------------------------------------------------------------------------

void FloatPlugin::SetFrom(Core& t, bool is_relative) {
    // The old end must be saved before it is overwritten. With a current value of 10 and an end of
    // 4, the tween runs from 4 to 10, or from 14 to 10 when relative.
    const float old_end = t.end_value_;
    const float current = t.Getter();
    t.end_value_ = current;
    t.start_value_ = is_relative ? current + old_end : old_end;
    // Only the written value is snapped; start_value_ keeps its fraction, so later steps are
    // computed from the exact start.
    t.Setter(SnapIf(t.plug_options_.snapping, t.start_value_));
}

void FloatPlugin::EvaluateAndApply(const FloatOptions& options, Core& t, bool, const DOGetter<float>&,
                                   const DOSetter<float>& setter, float elapsed, const float& start_value,
                                   const float& change_value, float duration, bool) {
    // The getter goes unused: a float has no other components to preserve.
    ApplyValue(options, t, setter, elapsed, start_value, change_value, duration);
}

// ---- 2-vector -------------------------------------------------------------------------------

void Vector2Plugin::SetFrom(Core& t, bool is_relative) {
    const Vector2 old_end = t.end_value_;
    const Vector2 current = t.Getter();
    t.end_value_ = current;
    t.start_value_ = is_relative ? current + old_end : old_end;
    // The constraint is applied to this copy alone. start_value_ may hold a foreign value on the
    // held axis, which does no harm because a constrained EvaluateAndApply reads just the driven
    // axis.
    Vector2 to = t.start_value_;
    switch (t.plug_options_.axis_constraint_) {
        case AxisConstraint::X: to.y = current.y; break;
        case AxisConstraint::Y: to.x = current.x; break;
        default: break;
    }
    // Rounds both components, the held one included, while a constrained EvaluateAndApply rounds
    // only the driven one.
    if (t.plug_options_.snapping_) {
        to.x = Snap(to.x);
        to.y = Snap(to.y);
    }
    t.Setter(to);
}

Vector2 Vector2Plugin::ConvertToStartValue(Core&, const Vector2& value) { return value; }

// Adds the start in place, so it needs the final start value and must run once: a start of 5 and
// an offset of 3 give 8, a second call would give 13.
void Vector2Plugin::SetRelativeEndValue(Core& t) { t.end_value_ = t.end_value_ + t.start_value_; }

void Vector2Plugin::SetChangeValue(Core& t) {
    const Vector2& s = t.start_value_;
    const Vector2& e = t.end_value_;
    switch (t.plug_options_.axis_constraint_) {
        case AxisConstraint::X: t.change_value_ = Vector2(e.x - s.x, 0.0f); break;
        case AxisConstraint::Y: t.change_value_ = Vector2(0.0f, e.y - s.y); break;
        default: t.change_value_ = e - s; break;
    }
}

void Vector2Plugin::EvaluateAndApply(const VectorOptions& options, Core& t, bool, const DOGetter<Vector2>& getter,
                                     const DOSetter<Vector2>& setter, float elapsed, const Vector2& start_value,
                                     const Vector2& change_value, float duration, bool) {
    const float e = EaseOf(t, elapsed, duration);
    switch (options.axis_constraint_) {
        case AxisConstraint::X: {
            // The vector is read afresh at each step so that changes made elsewhere to y survive.
            // Without a getter, y comes from a default-constructed vector.
            Vector2 v = getter ? getter() : Vector2();
            v.x = SnapIf(options.snapping_, start_value.x + change_value.x * e);
            setter(v);
            break;
        }
        case AxisConstraint::Y: {
            Vector2 v = getter ? getter() : Vector2();
            v.y = SnapIf(options.snapping_, start_value.y + change_value.y * e);
            setter(v);
            break;
        }
        default:
            // Without a single-axis constraint the whole vector is rebuilt from the start value,
            // so whatever else was written to the property in between is overwritten.
            setter(Vector2(SnapIf(options.snapping_, start_value.x + change_value.x * e),
                           SnapIf(options.snapping_, start_value.y + change_value.y * e)));
            break;
    }
}

// ---- 3-vector -------------------------------------------------------------------------------

void Vector3Plugin::SetFrom(Core& t, bool is_relative) {
    const Vector3 old_end = t.end_value_;
    const Vector3 current = t.Getter();
    t.end_value_ = current;
    t.start_value_ = is_relative ? current + old_end : old_end;
    Vector3 to = t.start_value_;
    // ROT takes the default branch: the start angles are written as they are, with no component
    // held at its current value.
    switch (t.plug_options_.axis_constraint_) {
        case AxisConstraint::X: to = Vector3(t.start_value_.x, current.y, current.z); break;
        case AxisConstraint::Y: to = Vector3(current.x, t.start_value_.y, current.z); break;
        case AxisConstraint::Z: to = Vector3(current.x, current.y, t.start_value_.z); break;
        default: break;
    }
    if (t.plug_options_.snapping_) to = Vector3(Snap(to.x), Snap(to.y), Snap(to.z));
    t.Setter(to);
}

Vector3 Vector3Plugin::ConvertToStartValue(Core&, const Vector3& value) { return value; }

void Vector3Plugin::SetRelativeEndValue(Core& t) { t.end_value_ = t.end_value_ + t.start_value_; }

void Vector3Plugin::SetChangeValue(Core& t) {
    const Vector3& s = t.start_value_;
    const Vector3& e = t.end_value_;
    switch (t.plug_options_.axis_constraint_) {
        case AxisConstraint::X: t.change_value_ = Vector3(e.x - s.x, 0.0f, 0.0f); break;
        case AxisConstraint::Y: t.change_value_ = Vector3(0.0f, e.y - s.y, 0.0f); break;
        case AxisConstraint::Z: t.change_value_ = Vector3(0.0f, 0.0f, e.z - s.z); break;
        // EvaluateAndApply interpolates between two rotations in this mode and needs the target,
        // not a difference.
        case AxisConstraint::ROT: t.change_value_ = e; break;  // the end rotation itself
        default: t.change_value_ = e - s; break;
    }
}

void Vector3Plugin::EvaluateAndApply(const VectorOptions& options, Core& t, bool, const DOGetter<Vector3>& getter,
                                     const DOSetter<Vector3>& setter, float elapsed, const Vector3& start_value,
                                     const Vector3& change_value, float duration, bool) {
    const float e = EaseOf(t, elapsed, duration);
    const bool snap = options.snapping_;
    switch (options.axis_constraint_) {
        case AxisConstraint::X: {
            Vector3 v = getter ? getter() : Vector3();
            v.x = SnapIf(snap, start_value.x + change_value.x * e);
            setter(v);
            break;
        }
        case AxisConstraint::Y: {
            Vector3 v = getter ? getter() : Vector3();
            v.y = SnapIf(snap, start_value.y + change_value.y * e);
            setter(v);
            break;
        }
        case AxisConstraint::Z: {
            Vector3 v = getter ? getter() : Vector3();
            v.z = SnapIf(snap, start_value.z + change_value.z * e);
            setter(v);
            break;
        }
        case AxisConstraint::ROT: {
            // Clamped interpolation: overshooting eases stop at the end rotation.
            const Quaternion q = Quaternion::Lerp(Quaternion::Euler(start_value), Quaternion::Euler(change_value), e);
            // Going through quaternions drops full turns: an end of 370 degrees arrives at the
            // same rotation as 10.
            Vector3 v = q.eulerAngles();
            if (snap) v = Vector3(Snap(v.x), Snap(v.y), Snap(v.z));
            setter(v);
            break;
        }
        default:
            setter(Vector3(SnapIf(snap, start_value.x + change_value.x * e),
                           SnapIf(snap, start_value.y + change_value.y * e),
                           SnapIf(snap, start_value.z + change_value.z * e)));
            break;
    }
}

// ---- rotation -------------------------------------------------------------------------------

void QuaternionPlugin::SetFrom(Core& t, bool) {
    // Angles are kept as Euler triples in the core while the property is a quaternion. The
    // relative flag passed in is ignored; t.is_relative_ decides, and FastBeyond360 adds the
    // offset in either case.
    const Vector3 old_end = t.end_value_;
    const Vector3 current = t.Getter().eulerAngles();
    t.end_value_ = current;
    const RotateMode mode = t.plug_options_.rotate_mode_;
    if (mode == RotateMode::FastBeyond360) {
        t.start_value_ = current + old_end;
    } else if (mode == RotateMode::Fast && !t.is_relative_) {
        t.start_value_ = old_end;
    } else {
        // Start turned by the offset; the tween turns back by it.
        const Quaternion c = t.Getter();
        const Quaternion o = Quaternion::Euler(old_end);
        // Multiplying on the left turns about the world axes, on the right about the object's own;
        // EvaluateAndApply uses the same order for the two axis modes.
        const Quaternion start = mode == RotateMode::WorldAxisAdd ? o * c : c * o;
        t.start_value_ = start.eulerAngles();
        // An offset of (0, 90, 0) leaves an end of (0, -90, 0). It is still an offset here:
        // SetChangeValue takes it directly when the tween isn't relative, and otherwise expects
        // the start to have been added first.
        t.end_value_ = -old_end;
    }
    t.Setter(Quaternion::Euler(t.start_value_));
}

Vector3 QuaternionPlugin::ConvertToStartValue(Core&, const Quaternion& value) { return value.eulerAngles(); }

void QuaternionPlugin::SetRelativeEndValue(Core& t) { t.end_value_ = t.end_value_ + t.start_value_; }

void QuaternionPlugin::SetChangeValue(Core& t) {
    switch (t.plug_options_.rotate_mode_) {
        case RotateMode::Fast:
            if (!t.is_relative_) {
                // Works on a copy, so end_value_ keeps the full angle. An end of 730 becomes 10;
                // exactly 360 stays.
                Vector3 end = t.end_value_;
                for (int i = 0; i < 3; ++i)
                    if (end[i] > 360.0f) end[i] = std::fmod(end[i], 360.0f);
                Vector3 d = end - t.start_value_;
                // Picks the shorter way round on each axis: from 350 to 10 the difference of -340
                // becomes +20. One correction is enough while both angles lie in 0..360, and a
                // difference of exactly 180 keeps its direction.
                for (int i = 0; i < 3; ++i) {
                    if (d[i] > 180.0f) {
                        d[i] -= 360.0f;
                    } else if (d[i] < -180.0f) {
                        d[i] += 360.0f;
                    }
                }
                t.change_value_ = d;
                break;
            }
            // The end is start + offset here, so the difference gives the offset back without
            // wrapping, and an offset of 450 still turns by 450.
            t.change_value_ = t.end_value_ - t.start_value_;
            break;
        // No wrapping, so going from 0 to 720 makes two full turns.
        case RotateMode::FastBeyond360: t.change_value_ = t.end_value_ - t.start_value_; break;
        case RotateMode::WorldAxisAdd:
        case RotateMode::LocalAxisAdd:
        default:
            // Relative: the end was made start + offset; otherwise the end is the offset.
            t.change_value_ = t.is_relative_ ? t.end_value_ - t.start_value_ : t.end_value_;
            break;
    }
}

void QuaternionPlugin::EvaluateAndApply(const QuaternionOptions& options, Core& t, bool, const DOGetter<Quaternion>&,
                                        const DOSetter<Quaternion>& setter, float elapsed, const Vector3& start_value,
                                        const Vector3& change_value, float duration, bool) {
    const float e = EaseOf(t, elapsed, duration);
    switch (options.rotate_mode_) {
        case RotateMode::WorldAxisAdd:
            // The offset's angles are scaled by e before they become a rotation, so large offsets
            // keep their turns and an overshooting ease swings past the end.
            setter(Quaternion::Euler(change_value * e) * Quaternion::Euler(start_value));
            break;
        case RotateMode::LocalAxisAdd:
            setter(Quaternion::Euler(start_value) * Quaternion::Euler(change_value * e));
            break;
        case RotateMode::Fast:
        case RotateMode::FastBeyond360:
        default:
            // Each angle is interpolated by itself and the sum may leave 0..360: a start of 350
            // with a change of 20 ends at 370, the same rotation as 10.
            setter(Quaternion::Euler(start_value + change_value * e));
            break;
    }
}

}  // namespace ovra::Tweening
