// Where every Lua module comes from: the five script packs, overridden file by file by plain
// scripts in the persistent folder's "LuaScript" folder (packed on the fly when loaded), with a
// check that reports changed override files to the scripts as event 901.
//
//   ovra::LuaScriptReader reader;
//   reader.DoInit();          // installs the file loader, reads the packs
//   ...
//   reader.Check2Reload();    // one event 901 per override file changed since it was handed out
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ovra {

class LuaScriptReader {
public:
    using FileTime = std::filesystem::file_time_type;

    LuaScriptReader() = default;
    ~LuaScriptReader();
    LuaScriptReader(const LuaScriptReader&) = delete;
    LuaScriptReader& operator=(const LuaScriptReader&) = delete;

    // Installs this reader's loader as the binding layer's file loader, then InitReader().
    void DoInit();
    static void InitReader();
    static void ReadDictInner(std::string_view bytes);
    static bool HasFile(const std::string& name);
    static const std::string* GetData(const std::string& name);
    static std::string _CheckFileName(const std::string& name);

    // The packed bytes of a module or file name; false when it is found nowhere.
    bool LuaLoader(const std::string& name, std::string& bytes);
    void Check2Reload();

    // The persistent folder + "/LuaScript/", read from the application at each use.
    static std::string lua_raw_path_();
    static const std::vector<std::string> pack_list;
    static std::unordered_map<std::string, std::string>& lua_dict_();

    const std::map<std::string, FileTime>& readed() const { return _readed_lua_filed_; }

private:
    std::map<std::string, FileTime> _readed_lua_filed_;
};

}  // namespace ovra
