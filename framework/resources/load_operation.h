// Load handles: what callers and scripts hold while a bundle load runs. A routine can wait on
// one across frames (MoveNext answers true until it is done).
//
// Handles are engine objects so scripts can hold them; a handle handed to a script stays alive
// while the script keeps it (the binding layer's owned push), and while it is pending in the
// manager.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace OvraEngine {
class AsyncOperation;
}

namespace ovra::AssetBundles {

class LoadOperationBase : public OvraEngine::Object {
public:
    ~LoadOperationBase() override = default;

    virtual bool MoveNext() { return !IsDone(); }
    virtual OvraEngine::Object* Current() { return nullptr; }
    virtual void Reset() {}
    virtual bool allowSceneActivation() const { return false; }
    virtual void set_allowSceneActivation(bool) {}
    virtual bool IsDone() const = 0;
    bool isDone() const { return IsDone(); }
    virtual float progress() const = 0;
    virtual std::shared_ptr<OvraEngine::Object> asset() = 0;
};

class ABLoadOptBase : public LoadOperationBase {
public:
    using Callback = std::function<void(const std::shared_ptr<OvraEngine::Object>& asset)>;

    ABLoadOptBase() = default;
    ABLoadOptBase(std::shared_ptr<OvraEngine::AsyncOperation> op, Callback cb)
        : _sync_opt_(std::move(op)), callback(std::move(cb)) {}

    bool IsDone() const override;
    float progress() const override;
    bool allowSceneActivation() const override;
    void set_allowSceneActivation(bool v) override;
    std::shared_ptr<OvraEngine::Object> asset() override;

    std::shared_ptr<OvraEngine::AsyncOperation> _sync_opt_;
    std::shared_ptr<OvraEngine::Object> _asset;
    Callback callback;
};

class ABLoadSubAssetOpt : public ABLoadOptBase {
public:
    ABLoadSubAssetOpt(std::shared_ptr<OvraEngine::AsyncOperation> op, std::string sub_asset_name,
                      const OvraEngine::TypeInfo* asset_type, Callback cb);
    std::shared_ptr<OvraEngine::Object> asset() override;

    std::string _sub_asset_name_;  // lower-cased
    const OvraEngine::TypeInfo* _asset_type_ = nullptr;
};

class ABLoadSimulationOpt : public ABLoadOptBase {
public:
    ABLoadSimulationOpt(std::shared_ptr<OvraEngine::Object> asset, bool is_active);
    bool IsDone() const override { return true; }
    float progress() const override { return 1.0f; }
    bool allowSceneActivation() const override { return _is_active_; }
    void set_allowSceneActivation(bool v) override { _is_active_ = v; }
    std::shared_ptr<OvraEngine::Object> asset() override { return _asset; }

    bool _is_active_ = false;
};

}  // namespace ovra::AssetBundles
