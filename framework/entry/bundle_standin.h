// The seam the bundle layer replaces. Until the bundle manager, the resource facade and the
// shader table exist, the entry object and the script reader call these instead:
//   LoadAssetSync  - the resource facade's synchronous load; here a file of that name in the
//                    streaming-assets folder read as a text asset
//   Initialize / Update / ClearAll - the bundle manager's set-up, per-frame step and release
//   InitByGame / ClearShaders      - the shader table's set-up and release
// Each is a replaceable function so tests and, later, the real layer can take it over.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/object.h"

namespace ovra {

struct BundleLayerStandIn {
    std::function<std::shared_ptr<OvraEngine::Object>(const std::string& path)> LoadAssetSync;
    std::function<void()> Initialize;
    std::function<void()> Update;
    std::function<void()> ClearAll;
    std::function<void()> InitByGame;
    std::function<void()> ClearShaders;

    // The functions in use; the defaults read files and otherwise do nothing.
    static BundleLayerStandIn& Get();
    // Back to the defaults.
    static void Reset();
};

}  // namespace ovra
