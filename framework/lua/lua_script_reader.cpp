/*
 * Serves the binding layer's requests for Lua modules from a dictionary of packed scripts, with
 * loose files on disk taking precedence. DoInit hooks LuaLoader into lua::LuaState and then fills
 * the dictionary, which is shared by all readers. Each successful load notes the file time it was
 * served with in the reader's own map. Check2Reload compares those times with the disk and raises
 * a reload event for each module whose file differs.
 */
#include "framework/lua/lua_script_reader.h"

#include <fstream>
#include <iterator>

#include "engine/assets/text_asset.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "framework/event/game_event.h"
#include "framework/lua/script_pack.h"
#include "framework/resources/game_resource_mgr.h"
#include "lua/binding/state.h"

namespace fs = std::filesystem;

namespace ovra {

const std::vector<std::string> LuaScriptReader::pack_list = {
    scriptpack::kPackNames[0], scriptpack::kPackNames[1], scriptpack::kPackNames[2], scriptpack::kPackNames[3],
    scriptpack::kPackNames[4]};

std::unordered_map<std::string, std::string>& LuaScriptReader::lua_dict_() {
    static std::unordered_map<std::string, std::string> dict;
    return dict;
}

std::string LuaScriptReader::lua_raw_path_() { return OvraEngine::Application::persistentDataPath() + "/LuaScript/"; }

namespace {
const LuaScriptReader* g_installed = nullptr;  // the reader whose loader is installed
}

// Only the reader that installed its loader last removes it, so destroying an older reader leaves
// a newer one's loader in place.
LuaScriptReader::~LuaScriptReader() {
    // A loader bound to a reader that is gone must not stay installed.
    if (g_installed == this) {
        lua::LuaState::SetFileLoader(nullptr);
        g_installed = nullptr;
    }
}

void LuaScriptReader::DoInit() {
    // The lambda holds a bare this pointer, so the reader must stay alive while its loader is
    // installed; the destructor relies on g_installed to uphold that.
    lua::LuaState::SetFileLoader([this](const std::string& name, std::string& bytes) { return LuaLoader(name, bytes); });
    g_installed = this;
    InitReader();
}

void LuaScriptReader::InitReader() {
    for (const std::string& name : pack_list) {
        std::shared_ptr<OvraEngine::Object> asset =
            GameResourceMgr::LoadAssetSync(name, OvraEngine::TypeRegistry::Of<OvraEngine::TextAsset>());
        // The cast gives null both for an asset that did not load and for one of another type;
        // either way the remaining packs are still read.
        auto* text = dynamic_cast<OvraEngine::TextAsset*>(asset.get());
        if (!text) {
            OvraEngine::Debug::Log("Init Script Bytes Read failed!");
            continue;
        }
        ReadDictInner(text->text());
    }
}

void LuaScriptReader::ReadDictInner(std::string_view bytes) {
    auto& dict = lua_dict_();
    // The data view points into the pack's bytes, so it is copied into the dictionary to outlive
    // the asset. Assigning by key lets a later record replace an earlier one of the same name, and
    // records read before a bad length stay.
    scriptpack::ReadResult r = scriptpack::ReadRecords(
        bytes, [&dict](std::string name, std::string_view data) { dict[std::move(name)] = std::string(data); });
    if (r.end == scriptpack::ReadEnd::BadLength)
        OvraEngine::Debug::LogError("script pack: " + r.error + "; the rest of the pack is skipped");
}

bool LuaScriptReader::HasFile(const std::string& name) { return lua_dict_().count(name) != 0; }

// The pointer refers to the dictionary's own string, and stays valid while that entry exists, even
// when others are added.
const std::string* LuaScriptReader::GetData(const std::string& name) {
    auto it = lua_dict_().find(name);
    return it == lua_dict_().end() ? nullptr : &it->second;
}

// The ending is compared without regard to case but the name keeps its spelling: "A.LUA" stays as
// it is, "battle/unit" becomes "battle/unit.lua".
std::string LuaScriptReader::_CheckFileName(const std::string& name) {
    if (name.size() >= 4) {
        std::string tail = name.substr(name.size() - 4);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".lua") return name;
    }
    return name + ".lua";
}

bool LuaScriptReader::LuaLoader(const std::string& module, std::string& bytes) {
    std::string name = module;
    // Dots become slashes before the ending is added, otherwise its own dot would be replaced too:
    // "battle.unit" gives "battle/unit.lua", the form used as key in the packs.
    for (char& c : name)
        if (c == '.') c = '/';
    name = _CheckFileName(name);

    const fs::path file = lua_raw_path_() + name;
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string packed, error;
        if (in.bad()) {
            error = "the file could not be read";
        } else if (scriptpack::PackSource(source, packed, error)) {
            FileTime written = fs::last_write_time(file, ec);
            _readed_lua_filed_[name] = written;
            bytes = std::move(packed);
            return true;
        }
        // Said out loud: otherwise an edit silently has no effect.
        OvraEngine::Debug::LogWarning("override script '" + file.string() + "' not used: " + error);
    }
    if (const std::string* data = GetData(name)) {
        // The minimum time marks a module served from a pack, so an override file that appears
        // later differs from it and is reported as changed.
        _readed_lua_filed_[name] = FileTime::min();
        bytes = *data;
        return true;
    }
    return false;
}

// Changes are collected first and announced afterwards, because an event handler may load modules
// and so alter the map being walked. Files that are absent or whose time can't be read are passed
// over.
void LuaScriptReader::Check2Reload() {
    std::vector<std::pair<std::string, FileTime>> changed;
    for (const auto& [name, time] : _readed_lua_filed_) {
        const fs::path file = lua_raw_path_() + name;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        FileTime now = fs::last_write_time(file, ec);
        if (!ec && now != time) changed.emplace_back(name, now);
    }
    for (auto& [name, time] : changed) {
        // Storing the new time before the event means one edit is announced once, even if no
        // script loads the module again.
        _readed_lua_filed_[name] = time;
        // Turns the file name back into a module name: "battle/unit.lua" becomes
        // "battle.unit.lua", then loses its last four characters to give "battle.unit".
        std::string module = name;
        for (char& c : module)
            if (c == '/' || c == '\\') c = '.';
        if (module.size() >= 4) {
            std::string tail = module.substr(module.size() - 4);
            for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (tail == ".lua") module.resize(module.size() - 4);
        }
        GameEventMgr::GetInstance()->GenerateEvent(GameEventMgr::ET_LuaReload, lua::Value(),
                                                   std::vector<lua::Value>{lua::Value(module)});
    }
}

}  // namespace ovra
