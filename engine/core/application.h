// The application: folders, platform, play state, application notifications and quitting, plus
// the quality, system and screen settings. Values live in the running Engine and are plain
// settable values, so the runner and tests inject them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log.h"

namespace OvraEngine {

enum class RuntimePlatform { LinuxPlayer = 13, Android = 11, IPhonePlayer = 8, WindowsPlayer = 2, OSXPlayer = 1 };

class Application {
public:
    static const std::string& dataPath();
    static void set_dataPath(std::string p);
    static const std::string& persistentDataPath();
    static void set_persistentDataPath(std::string p);
    static const std::string& streamingAssetsPath();
    static void set_streamingAssetsPath(std::string p);
    static const std::string& temporaryCachePath();
    static void set_temporaryCachePath(std::string p);

    static RuntimePlatform platform();
    static void set_platform(RuntimePlatform p);
    static std::string platformName();  // "Linux" for LinuxPlayer, "Android", ...
    static bool isMobilePlatform();
    static const std::string& version();
    static void set_version(std::string v);
    static const std::string& identifier();
    static void set_identifier(std::string v);
    static const std::string& productName();
    static void set_productName(std::string v);

    static bool isPlaying();
    static bool isFocused();
    static bool isPaused();
    static int targetFrameRate();
    static void set_targetFrameRate(int fps);
    static bool runInBackground();
    static void set_runInBackground(bool v);

    // Quit: asks every wantsToQuit handler (all are asked); any false refuses. When granted,
    // the quitting handlers and OnApplicationQuit run, isPlaying turns false and quitRequested
    // is set for the runner. Answers whether the quit was granted.
    static bool Quit(int exitCode = 0);
    static bool quitRequested();
    static int exitCode();

    // Handlers; each Add answers an id for Remove.
    static int AddWantsToQuit(std::function<bool()> fn);
    static int AddQuitting(std::function<void()> fn);
    static int AddFocusChanged(std::function<void(bool)> fn);
    static int AddPauseChanged(std::function<void(bool)> fn);
    static int AddLowMemory(std::function<void()> fn);
    static int AddAudioConfigurationChanged(std::function<void(bool deviceWasChanged)> fn);
    // Application.logMessageReceived: the engine log, as message, stack text and type.
    static int AddLogMessageReceived(std::function<void(const std::string&, const std::string&, LogType)> fn);
    static void RemoveHandler(int id);

    // Platform events, fed by the runner or the host stand-in; each tells the handlers and the
    // behaviours (OnApplicationPause / OnApplicationFocus).
    static void SendPause(bool paused);
    static void SendFocus(bool focused);
    static void SendLowMemory();
    static void SendAudioConfigurationChanged(bool deviceWasChanged);
};

class QualitySettings {
public:
    static float lodBias();
    static void set_lodBias(float v);
    static int maximumLODLevel();
    static void set_maximumLODLevel(int v);
    static int masterTextureLimit();
    static void set_masterTextureLimit(int v);
    static int vSyncCount();
    static void set_vSyncCount(int v);
    static int antiAliasing();
    static void set_antiAliasing(int v);
    static float shadowDistance();
    static void set_shadowDistance(float v);
    static int pixelLightCount();
    static void set_pixelLightCount(int v);
    static const std::vector<std::string>& names();
    static void set_names(std::vector<std::string> names);
    static int GetQualityLevel();
    static void SetQualityLevel(int index, bool applyExpensiveChanges = true);  // clamped
};

// Values describe a mid-range phone by default; tests and the runner set what they need.
class SystemInfo {
public:
    static int systemMemorySize();  // MB
    static void set_systemMemorySize(int mb);
    static int graphicsMemorySize();
    static void set_graphicsMemorySize(int mb);
    static int processorCount();
    static void set_processorCount(int n);
    static bool supportsInstancing();
    static void set_supportsInstancing(bool v);
    static bool supportsComputeShaders();
    static void set_supportsComputeShaders(bool v);
    static int maxTextureSize();
    static void set_maxTextureSize(int v);
    static bool is32Bit();  // a 32-bit process
    static void set_is32Bit(bool v);
    static const std::string& deviceModel();
    static void set_deviceModel(std::string v);
    static const std::string& deviceName();
    static void set_deviceName(std::string v);
    static const std::string& deviceUniqueIdentifier();
    static void set_deviceUniqueIdentifier(std::string v);
    static const std::string& operatingSystem();
    static void set_operatingSystem(std::string v);
    static const std::string& graphicsDeviceName();
    static void set_graphicsDeviceName(std::string v);
};

class Screen {
public:
    static constexpr int kNeverSleep = -1;
    static constexpr int kSystemSetting = -2;

    static int width();
    static int height();
    static void SetResolution(int width, int height, bool fullscreen = true);
    static float dpi();
    static void set_dpi(float v);
    static int sleepTimeout();
    static void set_sleepTimeout(int v);
    static bool fullScreen();
    static void set_fullScreen(bool v);
};

}  // namespace OvraEngine
