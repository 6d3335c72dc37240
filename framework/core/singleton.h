// Scene components that exist once per run, reached from anywhere through Instance().
//
//   class HudMgr : public ovra::Singleton<HudMgr> { void DoAwake() override { ... } };
//   if (ovra::Singleton<HudMgr>::CheckExist()) HudMgr::Instance()->Show();
//
// The first instance to wake registers itself (and, for Singleton, survives scene loads); a
// later one disables itself and logs an error. Destruction always runs DoDestroy, but only the
// registered instance clears the registration.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <typeinfo>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_behaviour.h"

namespace ovra {

namespace singleton_detail {
// "yyyy-MM-dd HH:mm:ss" in local time: the prefix of the singleton errors.
inline std::string LocalNowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}
// The short class name of a C++ type, readable in the logs.
std::string TypeName(const std::type_info& type);
}  // namespace singleton_detail

// What both kinds share: the registration, the lookups and the duplicate's error. Each
// instantiation has its own registration, so a T reaches only the kind it derives from.
template <class T, bool kSurvivesLoads>
class SingletonBase : public OvraEngine::ScriptBehaviour {
public:
    static T* Instance() { return instance_.Get(); }

    static bool CheckExist() {
        if (instance_.Get()) return true;
        OvraEngine::Debug::LogError(singleton_detail::LocalNowText() + "\t找不到！" +
                                    singleton_detail::TypeName(typeid(T)));
        return false;
    }

    void OnDestroy() override {
        DoDestroy();
        if (instance_.Get() == this) instance_ = OvraEngine::WeakRef<T>();
    }

    virtual bool PreAwake() { return true; }
    virtual void DoAwake() {}
    virtual void DoDestroy() {}

    // True when this component is the registered instance.
    bool IsRegisteredInstance() const { return instance_.Get() == this; }

protected:
    // The waking work; a subclass with its own waking callback calls it last.
    void SingletonAwake() {
        if (!PreAwake()) return;
        if (!instance_.Get()) {
            instance_ = OvraEngine::WeakRef<T>(static_cast<T*>(this));
            if constexpr (kSurvivesLoads) OvraEngine::Object::DontDestroyOnLoad(gameObject());
            DoAwake();
            return;
        }
        set_enabled(false);
        OvraEngine::Debug::LogError(singleton_detail::LocalNowText() + "\t单件已存在！" +
                                        singleton_detail::TypeName(typeid(*this)) + " / " +
                                        singleton_detail::TypeName(typeid(T)) + " / " + name(),
                                    gameObject());
    }

private:
    // A weak handle, so a registration never outlives its object even when an engine is torn
    // down without destroy messages.
    static inline OvraEngine::WeakRef<T> instance_;
};

template <class T>
class Singleton : public SingletonBase<T, true> {
public:
    void Awake() override { this->SingletonAwake(); }
    void OnDisable() override {}
};

// The same without surviving scene loads; its waking and disabling callbacks are fixed.
template <class T>
class SingletonCanDestroy : public SingletonBase<T, false> {
public:
    void Awake() final { this->SingletonAwake(); }
    void OnDisable() final {}
};

}  // namespace ovra
