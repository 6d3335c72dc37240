#include "framework/script/lua_svr.h"

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "framework/script/binder_registry.h"
#include "lua/runtime/runtime.h"

namespace ovra {

// The frame step's message handler sits pinned at the bottom of the host's stack: a userdata of
// the host's own, callable, that holds the update function Start cached as its user value. So
// the per-frame call pushes only that function and the times, and one look at slot 1 (the
// userdata's address, kept unique by a registry reference) tells that both are still in place.
// The pinned slot is not a temp value: every stack height below is counted above it. Code that
// clears the stack drops the pin; the next step then pins it again on an empty stack, or calls
// with a handler of its own meanwhile.
namespace {
// Called as the message handler (pin, message): the traceback handler's work on the message.
int PinCall(lua_State* L) {
    lua_remove(L, 1);
    return lua::TracebackHandler(L);
}
}  // namespace

LuaSvr::LuaSvr() : luaState(std::make_unique<lua::LuaState>()) {
    lua_State* L = luaState->L();
    pin_ = lua_newuserdata(L, sizeof(void*));
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, PinCall);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    pinRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
}

int LuaSvr::Pin(lua_State* L, int top, bool* pinned) {
    if (top == 0) {  // cleared by someone: pin again, nothing else is on the stack
        lua_rawgeti(L, LUA_REGISTRYINDEX, pinRef_);
        top = 1;
    } else if (lua_touserdata(L, 1) != pin_) {  // someone else's value at slot 1
        *pinned = false;
        return top;
    }
    luaUpdateFunc.Push(L);
    lua_setuservalue(L, 1);
    pinnedRef_ = luaUpdateFunc.valid() ? luaUpdateFunc.ref() : kNoFunction;
    pinnedReleases_ = luaState->releases();
    *pinned = true;
    return top - 1;
}

LuaSvr::~LuaSvr() = default;

std::shared_ptr<LuaSvr::InitRoutine> LuaSvr::Init(std::function<void(int)> tick, std::function<void()> complete,
                                                  int flag) {
    auto routine = std::make_shared<InitRoutine>();
    routine->svr_ = this;
    routine->tick_ = std::move(tick);
    routine->complete_ = std::move(complete);
    routine->flag_ = flag;
    routine->MoveNext();
    return routine;
}

bool LuaSvr::InitRoutine::MoveNext() {
    if (stage_ == Stage::Done || !svr_ || !svr_->luaState) return false;
    lua_State* L = svr_->luaState->L();
    if (stage_ == Stage::Begin) {
        // The state object has already set itself up (libraries, searchers, value types).
        if (tick_) tick_(0);
        functions_ = LuaBinderRegistry::CollectBindInfo();
        if (tick_) tick_(2);
        stage_ = Stage::Register;
        next_ = 0;
    }
    const size_t count = functions_.size();
    while (next_ < count) {
        size_t i = next_++;
        try {
            functions_[i](L);
        } catch (const std::exception& e) {
            OvraEngine::Debug::LogError(std::string("script binding registration failed: ") + e.what());
        }
        if (tick_) {
            int p = static_cast<int>(static_cast<float>(i) / static_cast<float>(count) * 98.0f) + 2;
            if (p % 5 == 0 && p != lastReported_) {
                tick_(p);
                lastReported_ = p;
                return true;  // the rest of this frame is given up
            }
        }
    }
    if (tick_) tick_(100);
    stage_ = Stage::Done;
    svr_->Complete(*this);
    return false;
}

void LuaSvr::Complete(InitRoutine& routine) {
    lua_State* L = luaState->L();
    if (routine.flag_ & LSF_EXTLIB) luaS_openextlibs(L);
    inited = true;
    if (routine.complete_) routine.complete_();
    bool pinned = false;
    int height = Pin(L, lua_gettop(L), &pinned);
    if (height != errorReported) {
        OvraEngine::Debug::LogError("Some function not remove temp value from lua stack. You should fix it.");
        errorReported = height;
    }
}

void LuaSvr::Start(const char* main, const char* lua_start_func, const char* lua_destroy_func,
                   const char* lua_update_func, const char* lua_fixed_update_func, const char* lua_late_update_func,
                   const char* lua_app_event_func) {
    if (!main || !luaState) return;
    luaState->DoFile(main);
    auto lookup = [this](const char* name) { return name ? luaState->GetFunction(name) : lua::LuaFunction(); };
    if (lua::LuaFunction start = lookup(lua_start_func)) start.Invoke();
    luaDestroyFunc = lookup(lua_destroy_func);
    luaUpdateFunc = lookup(lua_update_func);
    luaFixUpdateFunc = lookup(lua_fixed_update_func);
    luaLateUpdateFunc = lookup(lua_late_update_func);
    luaAppEventFunc = lookup(lua_app_event_func);
    bool pinned = false;
    Pin(luaState->L(), lua_gettop(luaState->L()), &pinned);
}

void LuaSvr::ReportTop(lua_State* L, int height) {
    errorReported = height;
    // With nothing above the pinned handler, the top is "no value", as on an empty stack.
    const char* type = height == 0 ? lua_typename(L, LUA_TNONE) : luaL_typename(L, -1);
    OvraEngine::Debug::LogErrorFormat("Some function not remove temp value({0}) from lua stack. You should fix it.",
                                      type);
}

void LuaSvr::Update() { Update(OvraEngine::Time::deltaTime(), OvraEngine::Time::unscaledDeltaTime()); }

void LuaSvr::UpdateRepinning(lua_State* L, float deltaTime, float unscaledDeltaTime) {
    lua::LuaState& state = *luaState;
    bool pinned = false;
    int height = Pin(L, lua_gettop(L), &pinned);
    if (height != errorReported) ReportTop(L, height);
    if (!pinned) {
        luaUpdateFunc.Invoke(deltaTime, unscaledDeltaTime);  // with a handler of its own
    } else if (pinnedRef_ != kNoFunction) {
        lua_getuservalue(L, 1);
        lua_pushnumber(L, static_cast<lua_Number>(deltaTime));
        lua_pushnumber(L, static_cast<lua_Number>(unscaledDeltaTime));
        state.PCallAt(1, 2, 0);
    }
    state.CheckRef();
}

void LuaSvr::FixUpdate() { FixUpdate(OvraEngine::Time::fixedDeltaTime()); }

void LuaSvr::FixUpdate(float fixedDeltaTime) {
    if (luaState && luaFixUpdateFunc) luaFixUpdateFunc.Invoke(fixedDeltaTime);
}

void LuaSvr::LateUpdate() { LateUpdate(OvraEngine::Time::deltaTime()); }

void LuaSvr::LateUpdate(float deltaTime) {
    if (luaState && luaLateUpdateFunc) luaLateUpdateFunc.Invoke(deltaTime);
}

void LuaSvr::AppEvent(const std::string& type, const lua::Value& data) {
    if (luaState && luaAppEventFunc) luaAppEventFunc.Invoke(type, data);
}

void LuaSvr::Destroy() {
    if (!luaState) return;
    if (luaDestroyFunc) luaDestroyFunc.Invoke();
    luaUpdateFunc.Reset();
    luaFixUpdateFunc.Reset();
    luaLateUpdateFunc.Reset();
    luaAppEventFunc.Reset();
    luaDestroyFunc.Reset();
    luaState.reset();
    pin_ = nullptr;
    pinnedRef_ = kNoFunction;
}

}  // namespace ovra
