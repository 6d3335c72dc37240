/*
 * Load handles answer "done", progress and scene activation by asking the engine operation they
 * wrap, and look up their asset only when someone calls asset(). A found asset is kept in _asset,
 * which the later calls return directly. The sub-asset handle searches the request's assets
 * instead, and the simulation handle starts with its asset in place.
 */
#include "framework/resources/load_operation.h"

#include <cctype>

#include "engine/assets/asset_bundle.h"
#include "engine/core/coroutine.h"

namespace ovra::AssetBundles {

// A handle made without an operation (a script's own) has nothing to wait for: it reads as
// finished, with no asset unless one is set.
bool ABLoadOptBase::IsDone() const { return !_sync_opt_ || _sync_opt_->isDone(); }

float ABLoadOptBase::progress() const { return _sync_opt_ ? _sync_opt_->progress() : 1.0f; }

bool ABLoadOptBase::allowSceneActivation() const { return _sync_opt_ && _sync_opt_->allowSceneActivation(); }

void ABLoadOptBase::set_allowSceneActivation(bool v) {
    if (_sync_opt_) _sync_opt_->set_allowSceneActivation(v);
}

std::shared_ptr<OvraEngine::Object> ABLoadOptBase::asset() {
    if (_asset) return _asset;
    // The cast gives null for a missing operation or one of another kind, so asset() then stays
    // null. A null result is not remembered, and the next call asks again.
    if (auto* request = dynamic_cast<OvraEngine::AssetBundleRequest*>(_sync_opt_.get())) _asset = request->asset();
    return _asset;
}

namespace {
std::string Lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char can hold for bytes above
    // 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

ABLoadSubAssetOpt::ABLoadSubAssetOpt(std::shared_ptr<OvraEngine::AsyncOperation> op, std::string sub_asset_name,
                                     const OvraEngine::TypeInfo* asset_type, Callback cb)
    : ABLoadOptBase(std::move(op), std::move(cb)), _sub_asset_name_(Lower(std::move(sub_asset_name))), _asset_type_(asset_type) {}

std::shared_ptr<OvraEngine::Object> ABLoadSubAssetOpt::asset() {
    if (_asset) return _asset;
    if (auto* request = dynamic_cast<OvraEngine::AssetBundleRequest*>(_sync_opt_.get()))
        _asset = OvraEngine::FindSubAsset(request->allAssets(), _sub_asset_name_, _asset_type_);
    return _asset;
}

ABLoadSimulationOpt::ABLoadSimulationOpt(std::shared_ptr<OvraEngine::Object> asset, bool is_active)
    : _is_active_(is_active) {
    // _asset belongs to the base class, so the initialiser list above cannot set it.
    _asset = std::move(asset);
}

}  // namespace ovra::AssetBundles
