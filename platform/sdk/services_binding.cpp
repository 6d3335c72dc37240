// Script classes of the platform services: "SDK", "VoiceMgr" and "VoiceRoomType".
#include "platform/sdk/services_binding.h"

#include "engine/core/type_registry.h"
#include "framework/script/binder_registry.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"
#include "platform/http/certificate_hook.h"
#include "platform/sdk/sdk.h"
#include "platform/voice/voice_mgr.h"

namespace ovra {

namespace {

using OvraEngine::ScriptBehaviour;
using Str = std::string;

// The closure owns f, so the script function's handle lives as long as the std::function the SDK
// object is given, not only for the length of the binding call. Invoke gets no arguments and its
// result is ignored.
std::function<void()> ScriptCallback(lua::LuaFunction f) {
    return [f = std::move(f)] { f.Invoke(); };
}

// UploadFile(path, bucket, key, name) with a text path, or with the file's bytes as an array of
// numbers.
int UploadFile(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        // The five slots are the object itself and the four script arguments: sdk:UploadFile(path,
        // bucket, key, name) puts sdk in slot 1 and name in slot 5.
        if (call.ArgCount() != 5) call.NoMatch();
        SDK* sdk = call.Self<SDK>();
        // Slot 2 is left out here because its type must be looked at before it can be converted.
        Str bucket = call.Arg<Str>(3), key = call.Arg<Str>(4), name = call.Arg<Str>(5);
        // A table selects the byte-vector overload and every other type goes through the string
        // conversion: {72, 105} in slot 2 uploads two bytes, while "a/b.png" is passed on as a
        // path.
        if (call.TypeOf(2) == LUA_TTABLE)
            sdk->UploadFile(call.Arg<std::vector<std::uint8_t>>(2), bucket, key, name);
        else
            sdk->UploadFile(call.Arg<Str>(2), bucket, key, name);
        call.Success();
    });
}

// Bound with Raw, so it reads its own slots: the object in 1, then a string, an int and a string.
// The second argument is taken as a plain int, not as a VoiceRoomType.
int EnterVoiceRoom(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        VoiceMgr* v = call.Self<VoiceMgr>();
        int result = v->EnterVoiceRoom(call.Arg<Str>(2), call.Arg<int>(3), call.Arg<Str>(4));
        call.Success();
        call.Push(result);
    });
}

// VoiceMgr.instance, a static the scripts read and write: the class table's metatable answers it
// and hands every other key on to the parent class as before.
int VoiceClassIndex(lua_State* L) {
    // The type test must come first, because lua_tostring turns a numeric key into a string in
    // place and the lookup below would then search for the wrong key.
    if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "instance") {
        // Read afresh on each access, so scripts see the instance that C++ or another script set
        // last.
        lua::Push(L, VoiceMgr::instance.Get());
        return 1;
    }
    // Upvalue 1 is the __index value that was in place before AddVoiceInstanceField. lua_gettable,
    // unlike lua_rawget, honours that table's own metatable, so members inherited from further up
    // the chain are still found.
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    return 1;
}

// Lua calls __newindex only for keys the class table does not hold itself. "instance" must
// therefore never be stored raw in that table: reads and writes would then bypass both of these
// functions and VoiceMgr::instance would no longer follow.
int VoiceClassNewIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "instance") {
        return lua::ManualCall(L, [](lua::Call& call) {
            // A __newindex call has the table, the key and the value in slots 1 to 3.
            // "VoiceMgr.instance = nil" is mapped to nullptr explicitly and clears the static
            // without asking for an object conversion.
            VoiceMgr::instance = call.TypeOf(3) == LUA_TNIL ? nullptr : call.Arg<VoiceMgr*>(3);
            call.Success();
        });
    }
    // lua_rawset takes the value from the top and the key from just below it, so the stack is cut
    // to exactly table, key and value.
    lua_settop(L, 3);
    // The raw store puts other keys into the class table itself. An ordinary lua_settable would
    // find the key absent, call this function again and never finish.
    lua_rawset(L, 1);
    return 0;
}

// Works on the global class table, so the class must be registered first. When the global is not a
// table it does nothing, and on both paths the stack ends at the height it had on entry.
void AddVoiceInstanceField(lua_State* L) {
    lua_getglobal(L, "VoiceMgr");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    // lua_getmetatable pushes nothing when there is no metatable, so after this line one table
    // lies above the class table either way. Reusing an existing metatable keeps its other
    // entries.
    if (!lua_getmetatable(L, -1)) lua_newtable(L);
    lua_getfield(L, -1, "__index");  // the parent's class table (or nil)
    // The old __index is popped into the closure as its upvalue. It has to be fetched before the
    // next line replaces it, or the closure would capture itself and lose the parent class.
    lua_pushcclosure(L, &VoiceClassIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &VoiceClassNewIndex);
    lua_setfield(L, -2, "__newindex");
    // Needed for a newly made metatable; for a reused one it sets the same table again. It pops
    // the metatable and leaves the class table for the final pop.
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

}  // namespace

void RegisterSDKClasses(lua_State* L) {
    // Static entries are called without an object, while Method entries receive the SDK object as
    // their first parameter. "CallMainActicity" is entered twice, for two strings and for one.
    // These strings are the names scripts call, so their spelling has to stay as it is.
    lua::Class<SDK>(L, "SDK", "OvraEngine.Behaviour")
        .Static("Instance", [] { return SDK::Instance(); })
        .Static("CallMainActicity", [](Str f, Str s) { SDK::CallMainActicity(f, s); })
        .Static("CallMainActicity", [](Str f) { SDK::CallMainActicity(f); })
        .Static("CallMainActicityWithReturn", [](Str f, Str s) { return SDK::CallMainActicityWithReturn(f, s); })
        .Static("CallJavaStaticFunc", [](Str c, Str f, Str j) { SDK::CallJavaStaticFunc(c, f, j); })
        .Static("CallJavaFunc", [](Str c, Str o, Str f, Str j) { SDK::CallJavaFunc(c, o, f, j); })
        .Static("InitSDK", [](Str n, Str c) { SDK::InitSDK(n, c); })
        .Static("CallSDK", [](Str n, Str f, Str p) { return SDK::CallSDK(n, f, p); })
        .Static("CallSDKInUIThread", [](Str n, Str f, Str p) { return SDK::CallSDKInUIThread(n, f, p); })
        .Static("CallOvraSDK", [](Str n, Str f, Str p) { return SDK::CallOvraSDK(n, f, p); })
        .Method("CallLua", [](SDK& s, Str j) { s.CallLua(j); })
        .Method("CatchError", [](SDK& s, Str j) { s.CatchError(j); })
        .Method("GetDeviceLength", [](SDK& s) { return s.GetDeviceLength(); })
        .Method("CheckMicrophonePermission", [](SDK& s) { return s.CheckMicrophonePermission(); })
        .Method("CheckCameraPermission", [](SDK& s) { return s.CheckCameraPermission(); })
        .Method("RequestMicrophonePermission",
                [](SDK& s, lua::LuaFunction cb) { s.RequestMicrophonePermission(ScriptCallback(std::move(cb))); })
        .Method("RequestCameraPermission",
                [](SDK& s, lua::LuaFunction cb) { s.RequestCameraPermission(ScriptCallback(std::move(cb))); })
        .Method("InitQUV", [](SDK& s, Str url) { s.InitQUV(url); })
        .Raw("UploadFile", &UploadFile)
        .Method("UploadResult", [](SDK& s, Str url, Str name, Str err) { s.UploadResult(url, name, err); });
}

void RegisterVoiceClasses(lua_State* L) {
    // The keys are the names scripts read from the VoiceRoomType table, and the values come from
    // the C++ enum, so renumbering the enum needs no change here.
    lua::Enum<VoiceRoomType>(L, "VoiceRoomType",
                             {{"ROOM_TYPE_FLUENCY", VoiceRoomType::ROOM_TYPE_FLUENCY},
                              {"ROOM_TYPE_STANDARD", VoiceRoomType::ROOM_TYPE_STANDARD},
                              {"ROOM_TYPE_HIGHQUALITY", VoiceRoomType::ROOM_TYPE_HIGHQUALITY}});
    using V = VoiceMgr;
    // The property getters return the string by value, so a script gets a copy and changes the
    // field only through the setter. The On... entries forward to the completion handlers of the
    // same name, which lets scripts call them like any other method.
    lua::Class<VoiceMgr>(L, "VoiceMgr", "OvraEngine.Behaviour")
        .Property("app_id", [](V& v) { return v.app_id; }, [](V& v, Str s) { v.app_id = std::move(s); })
        .Property("key", [](V& v) { return v.key; }, [](V& v, Str s) { v.key = std::move(s); })
        .Property("user_id", [](V& v) { return v.user_id; }, [](V& v, Str s) { v.user_id = std::move(s); })
        .Method("Login", [](V& v, Str a, Str u) { return v.Login(a, u); })
        .Method("Logout", [](V& v) { return v.Logout(); })
        .Method("ExitRoom", [](V& v) { return v.ExitRoom(); })
        .Method("IsRoomEntered", [](V& v) { return v.IsRoomEntered(); })
        .Method("GetAuthBuffer", [](V& v, Str a, Str r, Str o, Str k) { return v.GetAuthBuffer(a, r, o, k); })
        .Method("EnterRoom", [](V& v, Str r, int t, Str b) { return v.EnterRoom(r, t, b); })
        .Method("EnableMic", [](V& v, bool on) { return v.EnableMic(on); })
        .Method("EnableSpeaker", [](V& v, bool on) { return v.EnableSpeaker(on); })
        .Method("SetMemberBlack", [](V& v, Str id, bool on) { return v.SetMemberBlack(id, on); })
        .Method("InitPttAuth", [](V& v, Str b) { return v.InitPttAuth(b); })
        .Method("SetMaxLength", [](V& v, int ms) { v.SetMaxLength(ms); })
        .Method("BeginRecord", [](V& v, Str p) { return v.BeginRecord(p); })
        .Method("BeginStreamRecord", [](V& v, Str p, Str l) { return v.BeginStreamRecord(p, l); })
        .Method("StopRecord", [](V& v) { return v.StopRecord(); })
        .Method("CancelRecord", [](V& v) { return v.CancelRecord(); })
        .Method("UploadRecord", [](V& v, Str p) { return v.UploadRecord(p); })
        .Method("ConvertText", [](V& v, Str f, Str l) { return v.ConvertText(f, l); })
        .Method("DownloadRecord", [](V& v, Str f, Str p) { return v.DownloadRecord(f, p); })
        .Method("PlayRecord", [](V& v, Str p) { return v.PlayRecord(p); })
        .Method("StopPlayRecord", [](V& v) { return v.StopPlayRecord(); })
        .Method("GetRecordDuration", [](V& v, Str p) { return v.GetRecordDuration(p); })
        .Method("OnEnterRoomComplete", [](V& v, int r, Str e) { v.OnEnterRoomComplete(r, e); })
        .Method("OnExitRoomComplete", [](V& v) { v.OnExitRoomComplete(); })
        .Method("OnEndpointsUpdateInfo",
                [](V& v, int id, int n, std::vector<Str> ids) { v.OnEndpointsUpdateInfo(id, n, ids); })
        .Raw("EnterVoiceRoom", &EnterVoiceRoom)
        .Method("OnRecordFileComplete", [](V& v, int c, Str p) { v.OnRecordFileComplete(c, p); })
        .Method("OnUploadFileComplete", [](V& v, int c, Str p, Str f) { v.OnUploadFileComplete(c, p, f); })
        .Method("OnSpeechToTextComplete", [](V& v, int c, Str f, Str r) { v.OnSpeechToTextComplete(c, f, r); })
        .Method("OnStreamingSpeechComplete",
                [](V& v, int c, Str f, Str p, Str r) { v.OnStreamingSpeechComplete(c, f, p, r); })
        .Method("OnDownloadFileComplete", [](V& v, int c, Str p, Str f) { v.OnDownloadFileComplete(c, p, f); })
        .Method("OnPlayFileComplete", [](V& v, int c, Str p) { v.OnPlayFileComplete(c, p); })
        .Static("Log", [](std::vector<Str> strs) { VoiceMgr::Log(strs); });
    // Has to follow the class registration above, because it looks up the global "VoiceMgr" and
    // changes that table's metatable.
    AddVoiceInstanceField(L);
}

void RegisterServiceTypes() {
    // These registry names are separate from the Lua class names "SDK" and "VoiceMgr" given to
    // lua::Class; renaming one does not rename the other.
    OvraEngine::TypeRegistry::Register<SDK, ScriptBehaviour>("ovra.SDK");
    OvraEngine::TypeRegistry::Register<VoiceMgr, ScriptBehaviour>("ovra.VoiceMgr");
}

void AddServicesScriptBinder() {
    RegisterServiceTypes();
    // Nothing is bound at this point, and no lua_State is needed. The lambda only lists the two
    // functions, which receive their state when the registry's user calls them.
    LuaBinderRegistry::AddOnce(
        {"ovra.platform.services", 710, [] { return std::vector<BindFunction>{&RegisterSDKClasses, &RegisterVoiceClasses}; }});
}

}  // namespace ovra

namespace ovra {

// Takes no lua_State: the script classes are only queued here, and RegisterSDKClasses and
// RegisterVoiceClasses do their work later.
void InstallPlatformServices() {
    AddServicesScriptBinder();
    InstallHttpWebFetcher();
}

}  // namespace ovra
