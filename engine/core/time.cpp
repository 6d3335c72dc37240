/*
 * Answers time queries from the shared TimeState and checks the values that may be set. Inside a
 * fixed step, deltaTime, unscaledDeltaTime and time switch to their fixed-step counterparts, so
 * the same code works in either phase. A refused setter logs and leaves the old value.
 */
#include "engine/core/time.h"

#include "engine/core/detail/engine_state.h"

namespace OvraEngine {

namespace {
TimeState& T() { return detail::State().time; }
}  // namespace

float Time::deltaTime() { return T().in_fixed ? T().fixed_delta : T().delta; }
float Time::unscaledDeltaTime() { return T().in_fixed ? fixedUnscaledDeltaTime() : T().unscaled_delta; }
float Time::smoothDeltaTime() { return T().smooth_delta; }
float Time::fixedDeltaTime() { return T().fixed_delta; }
void Time::set_fixedDeltaTime(float v) {
    // The negated test also refuses NaN.
    if (!(v > 0.0f)) {
        Debug::LogError("Time.fixedDeltaTime must be greater than zero.");
        return;
    }
    T().fixed_delta = v;
}
float Time::fixedUnscaledDeltaTime() {
    const float scale = T().time_scale;
    // Real time covered by one step: a step of 0.02 at scale 0.5 takes 0.04. At scale 0 the step
    // is returned undivided.
    return scale > 0.0f ? T().fixed_delta / scale : T().fixed_delta;
}
float Time::maximumDeltaTime() { return T().maximum_delta; }
void Time::set_maximumDeltaTime(float v) {
    if (!(v > 0.0f)) {
        Debug::LogError("Time.maximumDeltaTime must be greater than zero.");
        return;
    }
    T().maximum_delta = v;
}
float Time::timeScale() { return T().time_scale; }
void Time::set_timeScale(float v) {
    if (!(v >= 0.0f) || v > 100.0f) {
        Debug::LogError("Time.timeScale is out of range. The value must be between 0 and 100.");
        return;
    }
    T().time_scale = v;
}
double Time::timeAsDouble() { return T().in_fixed ? T().fixed_time : T().time; }
float Time::time() { return static_cast<float>(timeAsDouble()); }
float Time::fixedTime() { return static_cast<float>(T().fixed_time); }
double Time::unscaledTimeAsDouble() { return T().unscaled_time; }
float Time::unscaledTime() { return static_cast<float>(T().unscaled_time); }
double Time::realtimeSinceStartupAsDouble() { return T().realtime; }
float Time::realtimeSinceStartup() { return static_cast<float>(T().realtime); }
// Subtracted as doubles before narrowing, so a short level time stays precise after a long run.
float Time::timeSinceLevelLoad() { return static_cast<float>(timeAsDouble() - T().level_load_time); }
int Time::frameCount() { return T().frame_count; }
bool Time::inFixedTimeStep() { return T().in_fixed; }

}  // namespace OvraEngine
