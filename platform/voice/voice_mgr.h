// The voice-chat surface the scripts use. No voice engine is linked in: every operation answers
// its neutral value and starts nothing. The completion reports stay, so that a voice engine
// added later reaches the scripts as game event 751 by calling them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/core/object.h"
#include "engine/core/script_behaviour.h"

namespace ovra {

enum class VoiceRoomType { ROOM_TYPE_FLUENCY = 1, ROOM_TYPE_STANDARD = 2, ROOM_TYPE_HIGHQUALITY = 3 };

class VoiceMgr : public OvraEngine::ScriptBehaviour {
public:
    static OvraEngine::WeakRef<VoiceMgr> instance;

    void Awake() override;

    std::string app_id;
    std::string key;
    std::string user_id;

    int Login(const std::string& app_id, const std::string& user_id);
    int Logout() { return 0; }
    int ExitRoom() { return 0; }
    bool IsRoomEntered() { return false; }
    std::optional<std::string> GetAuthBuffer(const std::string& AppID, const std::string& RoomID,
                                             const std::string& OpenId, const std::string& AuthKey);
    int EnterRoom(const std::string& roomId, int roomType, const std::string& authBuffer);
    int EnableMic(bool isEnabled);
    int EnableSpeaker(bool isEnabled);
    int SetMemberBlack(const std::string& open_id, bool isEnabled);
    int InitPttAuth(const std::string& authBuffer);
    void SetMaxLength(int ms_time);
    int BeginRecord(const std::string& filepath);
    int BeginStreamRecord(const std::string& filepath, const std::string& language);
    int StopRecord() { return 0; }
    int CancelRecord() { return 0; }
    int UploadRecord(const std::string& filepath);
    int ConvertText(const std::string& fileId, const std::string& language);
    int DownloadRecord(const std::string& fileId, const std::string& filepath);
    int PlayRecord(const std::string& filepath);
    int StopPlayRecord() { return 0; }
    int GetRecordDuration(const std::string& filepath);
    void OnEnterRoomComplete(int result, const std::string& error_info);
    void OnExitRoomComplete() {}
    void OnEndpointsUpdateInfo(int eventID, int count, const std::vector<std::string>& openIdList);
    // The hand-written script form answers true and this result.
    int EnterVoiceRoom(const std::string& roomId, int roomType, const std::string& authBuffer);

    // Completion reports: a warning with the report's tag, then event 751.
    void OnRecordFileComplete(int code, const std::string& filepath);
    void OnUploadFileComplete(int code, const std::string& filepath, const std::string& fileid);
    void OnSpeechToTextComplete(int code, const std::string& fileid, const std::string& result);
    void OnStreamingSpeechComplete(int code, const std::string& fileid, const std::string& filepath,
                                   const std::string& result);
    void OnDownloadFileComplete(int code, const std::string& filepath, const std::string& fileid);
    void OnPlayFileComplete(int code, const std::string& filepath);

    // Joins with single spaces; warning level.
    static void Log(const std::vector<std::string>& strs);

private:
    void Report(const char* name, int code, std::vector<std::string> strings);
};

// Script classes: platform/sdk/services_binding.h.

}  // namespace ovra
