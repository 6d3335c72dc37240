// Frame time of the running Engine. Values change only when the frame driver steps a frame, so
// tests that drive Engine::Tick(dt) see exact, repeatable times.
#pragma once

namespace OvraEngine {

class Time {
public:
    // Scaled and clamped (maximumDeltaTime) frame time; fixedDeltaTime inside a fixed step.
    static float deltaTime();
    static float unscaledDeltaTime();
    static float smoothDeltaTime();
    static float fixedDeltaTime();
    static void set_fixedDeltaTime(float v);  // > 0; others are an error (logged)
    static float fixedUnscaledDeltaTime();
    static float maximumDeltaTime();
    static void set_maximumDeltaTime(float v);
    static float timeScale();
    static void set_timeScale(float v);  // >= 0; negative is an error (logged)
    // Scaled time since start (fixed-step time inside a fixed step).
    static float time();
    static double timeAsDouble();
    static float fixedTime();
    static float unscaledTime();
    static double unscaledTimeAsDouble();
    // Real time since start, from the clock fed to the frame driver.
    static float realtimeSinceStartup();
    static double realtimeSinceStartupAsDouble();
    static float timeSinceLevelLoad();
    static int frameCount();
    static bool inFixedTimeStep();
};

}  // namespace OvraEngine
