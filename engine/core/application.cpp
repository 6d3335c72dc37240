/*
 * Gives access to application, quality, system and screen settings that live in one shared engine
 * state, and passes application events on to listeners. Most accessors read or store a field
 * directly; a few setters clamp or reject their input. Pause, focus and quit events first update
 * the state, then reach the script behaviours, then the registered handlers. Handler ids come from
 * one common source, which is what lets a single RemoveHandler serve every kind of event.
 */
#include "engine/core/application.h"

#include <algorithm>

#include "engine/core/detail/engine_state.h"
#include "engine/core/script_behaviour.h"

namespace OvraEngine {

namespace {
// These helpers return references into the shared state, so assigning through them changes what
// all later readers see.
AppState& A() { return detail::State().app; }
QualityState& Q() { return detail::State().quality; }
SystemState& S() { return detail::State().system; }
ScreenState& Scr() { return detail::State().screen; }
}  // namespace

// The path getters return references to the stored strings, so a later set shows through a
// reference still held. Copy the string to keep the old value.
const std::string& Application::dataPath() { return A().data_path; }
void Application::set_dataPath(std::string p) { A().data_path = std::move(p); }
const std::string& Application::persistentDataPath() { return A().persistent_data_path; }
void Application::set_persistentDataPath(std::string p) { A().persistent_data_path = std::move(p); }
const std::string& Application::streamingAssetsPath() { return A().streaming_assets_path; }
void Application::set_streamingAssetsPath(std::string p) { A().streaming_assets_path = std::move(p); }
const std::string& Application::temporaryCachePath() { return A().temporary_cache_path; }
void Application::set_temporaryCachePath(std::string p) { A().temporary_cache_path = std::move(p); }

RuntimePlatform Application::platform() { return A().platform; }
void Application::set_platform(RuntimePlatform p) { A().platform = p; }
std::string Application::platformName() {
    switch (A().platform) {
        case RuntimePlatform::LinuxPlayer: return "Linux";
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::IPhonePlayer: return "iOS";
        case RuntimePlatform::WindowsPlayer: return "Windows";
        case RuntimePlatform::OSXPlayer: return "OSX";
    }
    // A platform value outside the cases above is reported as Linux.
    return "Linux";
}
bool Application::isMobilePlatform() {
    return A().platform == RuntimePlatform::Android || A().platform == RuntimePlatform::IPhonePlayer;
}
const std::string& Application::version() { return A().version; }
void Application::set_version(std::string v) { A().version = std::move(v); }
const std::string& Application::identifier() { return A().identifier; }
void Application::set_identifier(std::string v) { A().identifier = std::move(v); }
const std::string& Application::productName() { return A().product_name; }
void Application::set_productName(std::string v) { A().product_name = std::move(v); }

bool Application::isPlaying() { return A().is_playing; }
bool Application::isFocused() { return A().focused; }
bool Application::isPaused() { return A().paused; }
int Application::targetFrameRate() { return A().target_frame_rate; }
void Application::set_targetFrameRate(int fps) { A().target_frame_rate = fps; }
bool Application::runInBackground() { return A().run_in_background; }
void Application::set_runInBackground(bool v) { A().run_in_background = v; }

bool Application::Quit(int exitCode) {
    AppState& app = A();
    // A repeated call succeeds at once without asking the handlers again, and the first exit code
    // stands: Quit(0) followed by Quit(3) leaves 0. This also ends the recursion when a quit
    // callback calls Quit itself.
    if (app.quit_requested) return true;
    bool allowed = true;
    // Walking a copy keeps the loop valid if a handler adds or removes handlers while it runs.
    auto snapshot = app.wants_to_quit.items;  // every handler is asked, even after a refusal
    for (auto& entry : snapshot) {
        auto& fn = entry.second;  // a named reference: clang refuses to capture a structured binding
        // Consent is the default, so a handler has to return false to refuse.
        bool answer = true;
        detail::Guarded(nullptr, [&] { answer = (*fn)(); });
        // The handler has already run by this point, so the short circuit skips no one. Answers of
        // true, false, true run all three handlers and refuse the quit.
        allowed = allowed && answer;
    }
    // A refusal leaves the quit flag, exit code and playing flag unchanged, so a later Quit starts
    // afresh.
    if (!allowed) return false;
    // The flag and exit code are set before anyone is notified, so callbacks can already read
    // them.
    app.quit_requested = true;
    app.exit_code = exitCode;
    detail::SendToBehaviours([](ScriptBehaviour* b) { b->OnApplicationQuit(); });
    A().quitting.Call();
    // Playing ends last: isPlaying() is still true while the behaviours and quitting handlers do
    // their final work.
    A().is_playing = false;
    return true;
}
bool Application::quitRequested() { return A().quit_requested; }
int Application::exitCode() { return A().exit_code; }

int Application::AddWantsToQuit(std::function<bool()> fn) {
    // The id is drawn from the engine-wide source rather than from this list, as in the other Add
    // methods, so that RemoveHandler can search list after list without being told the event.
    return A().wants_to_quit.Add(detail::State().NewHandlerId(), std::move(fn));
}
int Application::AddQuitting(std::function<void()> fn) {
    return A().quitting.Add(detail::State().NewHandlerId(), std::move(fn));
}
int Application::AddFocusChanged(std::function<void(bool)> fn) {
    return A().focus_changed.Add(detail::State().NewHandlerId(), std::move(fn));
}
int Application::AddPauseChanged(std::function<void(bool)> fn) {
    return A().pause_changed.Add(detail::State().NewHandlerId(), std::move(fn));
}
int Application::AddLowMemory(std::function<void()> fn) {
    return A().low_memory.Add(detail::State().NewHandlerId(), std::move(fn));
}
int Application::AddAudioConfigurationChanged(std::function<void(bool)> fn) {
    return A().audio_changed.Add(detail::State().NewHandlerId(), std::move(fn));
}
int Application::AddLogMessageReceived(std::function<void(const std::string&, const std::string&, LogType)> fn) {
    // Two ids are in play: the one returned to the caller and the one Debug gives its own handler.
    // The stored pair links them, so if 12 is returned here and Debug gave 3, RemoveHandler(12)
    // removes Debug's handler 3.
    const int id = detail::State().NewHandlerId();
    // The wrapper unpacks the log entry into the three arguments the caller's function takes.
    const int theirs = Debug::AddHandler([fn = std::move(fn)](const LogEntry& e) { fn(e.message, e.stackTrace, e.type); });
    A().log_handlers.emplace_back(id, theirs);
    return id;
}
void Application::RemoveHandler(int id) {
    AppState& app = A();
    // The search stops at the first list that reports a removal, which relies on no two lists
    // holding the same id. A new kind of event needs its list added to this chain, or its handlers
    // cannot be removed.
    if (app.wants_to_quit.Remove(id) || app.quitting.Remove(id) || app.focus_changed.Remove(id) ||
        app.pause_changed.Remove(id) || app.low_memory.Remove(id) || app.audio_changed.Remove(id))
        return;
    for (auto it = app.log_handlers.begin(); it != app.log_handlers.end(); ++it)
        if (it->first == id) {
            Debug::RemoveHandler(it->second);
            // Erasing invalidates the iterator, so the loop must be left right away. An id found
            // nowhere is ignored.
            app.log_handlers.erase(it);
            return;
        }
}

void Application::SendPause(bool paused) {
    // The flag changes first, so a callback that asks isPaused() sees the new value. Repeating the
    // same value still notifies everyone.
    A().paused = paused;
    detail::SendToBehaviours([paused](ScriptBehaviour* b) { b->OnApplicationPause(paused); });
    A().pause_changed.Call(paused);
}
void Application::SendFocus(bool focused) {
    // Same order as SendPause: flag, behaviours, then handlers.
    A().focused = focused;
    detail::SendToBehaviours([focused](ScriptBehaviour* b) { b->OnApplicationFocus(focused); });
    A().focus_changed.Call(focused);
}
// Low memory and audio changes keep no flag and go to registered handlers alone, not to script
// behaviours.
void Application::SendLowMemory() { A().low_memory.Call(); }
void Application::SendAudioConfigurationChanged(bool deviceWasChanged) { A().audio_changed.Call(deviceWasChanged); }

// ---- QualitySettings
float QualitySettings::lodBias() { return Q().lod_bias; }
void QualitySettings::set_lodBias(float v) { Q().lod_bias = v; }
int QualitySettings::maximumLODLevel() { return Q().maximum_lod_level; }
void QualitySettings::set_maximumLODLevel(int v) { Q().maximum_lod_level = v; }
int QualitySettings::masterTextureLimit() { return Q().master_texture_limit; }
// Negative limits become 0; there is no upper bound here.
void QualitySettings::set_masterTextureLimit(int v) { Q().master_texture_limit = std::max(0, v); }
int QualitySettings::vSyncCount() { return Q().vsync_count; }
// Values outside 0 to 4 are pulled to the nearest end, so 7 is stored as 4.
void QualitySettings::set_vSyncCount(int v) { Q().vsync_count = std::clamp(v, 0, 4); }
int QualitySettings::antiAliasing() { return Q().anti_aliasing; }
void QualitySettings::set_antiAliasing(int v) { Q().anti_aliasing = v; }
float QualitySettings::shadowDistance() { return Q().shadow_distance; }
void QualitySettings::set_shadowDistance(float v) { Q().shadow_distance = v; }
int QualitySettings::pixelLightCount() { return Q().pixel_light_count; }
void QualitySettings::set_pixelLightCount(int v) { Q().pixel_light_count = v; }
const std::vector<std::string>& QualitySettings::names() { return Q().names; }
void QualitySettings::set_names(std::vector<std::string> names) {
    Q().names = std::move(names);
    // The list is never left empty, because the clamp below and the one in SetQualityLevel need an
    // upper bound of at least 0.
    if (Q().names.empty()) Q().names.push_back("Default");
    // A shorter list can strand the current level, so it is pulled back in range: level 5 with
    // three new names becomes 2.
    Q().level = std::clamp(Q().level, 0, static_cast<int>(Q().names.size()) - 1);
}
int QualitySettings::GetQualityLevel() { return Q().level; }
// The unnamed flag is ignored. An index out of range picks the nearest level: with three names, 9
// gives 2 and -1 gives 0.
void QualitySettings::SetQualityLevel(int index, bool) {
    Q().level = std::clamp(index, 0, static_cast<int>(Q().names.size()) - 1);
}

// ---- SystemInfo
int SystemInfo::systemMemorySize() { return S().system_memory_size; }
// The system values are plain stored settings: nothing here queries the device or checks a value,
// so the getters are as accurate as what was last set.
void SystemInfo::set_systemMemorySize(int mb) { S().system_memory_size = mb; }
int SystemInfo::graphicsMemorySize() { return S().graphics_memory_size; }
void SystemInfo::set_graphicsMemorySize(int mb) { S().graphics_memory_size = mb; }
int SystemInfo::processorCount() { return S().processor_count; }
void SystemInfo::set_processorCount(int n) { S().processor_count = n; }
bool SystemInfo::supportsInstancing() { return S().supports_instancing; }
void SystemInfo::set_supportsInstancing(bool v) { S().supports_instancing = v; }
bool SystemInfo::supportsComputeShaders() { return S().supports_compute_shaders; }
void SystemInfo::set_supportsComputeShaders(bool v) { S().supports_compute_shaders = v; }
int SystemInfo::maxTextureSize() { return S().max_texture_size; }
void SystemInfo::set_maxTextureSize(int v) { S().max_texture_size = v; }
bool SystemInfo::is32Bit() { return S().is_32bit; }
void SystemInfo::set_is32Bit(bool v) { S().is_32bit = v; }
const std::string& SystemInfo::deviceModel() { return S().device_model; }
void SystemInfo::set_deviceModel(std::string v) { S().device_model = std::move(v); }
const std::string& SystemInfo::deviceName() { return S().device_name; }
void SystemInfo::set_deviceName(std::string v) { S().device_name = std::move(v); }
const std::string& SystemInfo::deviceUniqueIdentifier() { return S().device_unique_identifier; }
void SystemInfo::set_deviceUniqueIdentifier(std::string v) { S().device_unique_identifier = std::move(v); }
const std::string& SystemInfo::operatingSystem() { return S().operating_system; }
void SystemInfo::set_operatingSystem(std::string v) { S().operating_system = std::move(v); }
const std::string& SystemInfo::graphicsDeviceName() { return S().graphics_device_name; }
void SystemInfo::set_graphicsDeviceName(std::string v) { S().graphics_device_name = std::move(v); }

// ---- Screen
int Screen::width() { return Scr().width; }
int Screen::height() { return Scr().height; }
void Screen::SetResolution(int width, int height, bool fullscreen) {
    // One bad dimension rejects the whole request: 0 by 720 logs an error and keeps the old width,
    // height and full-screen flag.
    if (width <= 0 || height <= 0) {
        Debug::LogError("Screen.SetResolution: width and height must be positive.");
        return;
    }
    // This records the size and mode in the shared state and makes no window call itself.
    Scr().width = width;
    Scr().height = height;
    Scr().full_screen = fullscreen;
}
float Screen::dpi() { return Scr().dpi; }
void Screen::set_dpi(float v) { Scr().dpi = v; }
int Screen::sleepTimeout() { return Scr().sleep_timeout; }
void Screen::set_sleepTimeout(int v) { Scr().sleep_timeout = v; }
bool Screen::fullScreen() { return Scr().full_screen; }
// Changes the mode alone and keeps the stored width and height, unlike SetResolution.
void Screen::set_fullScreen(bool v) { Scr().full_screen = v; }

}  // namespace OvraEngine
