/*
 * Remembers who logged in, answers fixed values from the other operations, and turns voice
 * completions into a log line plus a script event. The six completion callbacks that take a code
 * all go through Report, which logs the tag with Log and then raises ET_Voice. They differ only in
 * the tag and in the order of their strings, and that order is what the event carries. No
 * operation here calls a callback, so an answer of 0 is not followed by an event.
 */
#include "platform/voice/voice_mgr.h"

#include "engine/core/log.h"
#include "framework/event/game_event.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra {

OvraEngine::WeakRef<VoiceMgr> VoiceMgr::instance;

// The object that woke last holds the slot, since an earlier value is overwritten without a check.
void VoiceMgr::Awake() { instance = this; }

int VoiceMgr::Login(const std::string& id, const std::string& user) {
    app_id = id;
    user_id = user;
    return 0;
}

// Answers no value rather than an empty string, so a caller can tell the two apart.
std::optional<std::string> VoiceMgr::GetAuthBuffer(const std::string&, const std::string&, const std::string&,
                                                   const std::string&) {
    return std::nullopt;
}
int VoiceMgr::EnterRoom(const std::string&, int, const std::string&) { return 0; }
int VoiceMgr::EnableMic(bool) { return 0; }
int VoiceMgr::EnableSpeaker(bool) { return 0; }
int VoiceMgr::SetMemberBlack(const std::string&, bool) { return 0; }
int VoiceMgr::InitPttAuth(const std::string&) { return 0; }
void VoiceMgr::SetMaxLength(int) {}
int VoiceMgr::BeginRecord(const std::string&) { return 0; }
int VoiceMgr::BeginStreamRecord(const std::string&, const std::string&) { return 0; }
int VoiceMgr::UploadRecord(const std::string&) { return 0; }
int VoiceMgr::ConvertText(const std::string&, const std::string&) { return 0; }
int VoiceMgr::DownloadRecord(const std::string&, const std::string&) { return 0; }
int VoiceMgr::PlayRecord(const std::string&) { return 0; }
int VoiceMgr::GetRecordDuration(const std::string&) { return 0; }
// Unlike the completion reports below, entering a room and endpoint updates raise no event.
void VoiceMgr::OnEnterRoomComplete(int, const std::string&) {}
void VoiceMgr::OnEndpointsUpdateInfo(int, int, const std::vector<std::string>&) {}
int VoiceMgr::EnterVoiceRoom(const std::string&, int, const std::string&) { return 0; }

void VoiceMgr::Log(const std::vector<std::string>& strs) {
    std::string text;
    // The space goes before each string but the first: {"a", "b"} gives "a b", and an empty list
    // logs an empty text.
    for (size_t i = 0; i < strs.size(); ++i) text += (i ? " " : "") + strs[i];
    OvraEngine::Debug::LogWarning(text);
}

// Event parameters are the name, the code, then the strings in the order given. An upload report
// with code 0, path "a" and id "b" carries four: the name, 0, "a", "b".
void VoiceMgr::Report(const char* name, int code, std::vector<std::string> strings) {
    Log({std::string("VoiceMgr:") + name});
    EventParams params;
    params.reserve(2 + strings.size());
    params.emplace_back(name);
    params.emplace_back(code);
    for (auto& s : strings) params.emplace_back(std::move(s));
    GameEventMgr::GetInstance()->GenerateEvent(GameEventMgr::ET_Voice, lua::Value(), std::move(params));
}

void VoiceMgr::OnRecordFileComplete(int code, const std::string& filepath) {
    Report("OnRecordFileComplete", code, {filepath});
}
void VoiceMgr::OnUploadFileComplete(int code, const std::string& filepath, const std::string& fileid) {
    Report("OnUploadFileComplete", code, {filepath, fileid});
}
void VoiceMgr::OnSpeechToTextComplete(int code, const std::string& fileid, const std::string& result) {
    Report("OnSpeechToTextComplete", code, {fileid, result});
}
// The file id comes before the path here, the reverse of the upload and download reports; keep
// each order, as the event parameters have no labels.
void VoiceMgr::OnStreamingSpeechComplete(int code, const std::string& fileid, const std::string& filepath,
                                         const std::string& result) {
    Report("OnStreamingSpeechComplete", code, {fileid, filepath, result});
}
void VoiceMgr::OnDownloadFileComplete(int code, const std::string& filepath, const std::string& fileid) {
    Report("OnDownloadFileComplete", code, {filepath, fileid});
}
void VoiceMgr::OnPlayFileComplete(int code, const std::string& filepath) {
    Report("OnPlayFileComplete", code, {filepath});
}

}  // namespace ovra
