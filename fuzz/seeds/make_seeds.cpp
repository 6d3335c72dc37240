// Writes the seed corpora of the authored-document, packed-script and TLS fuzz targets with the
// project's own writers: authored documents written back by the scene, prefab and data-asset
// writers, scripts packed by luaLS_pack, and the flights a TLS server sends to our client.
//
//   build-fuzz/fuzz/fuzz_make_seeds fuzz/corpus
#include <openssl/ssl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/core.h"
#include "engine/physics/collider.h"
#include "engine/render/renderer.h"
#include "engine/serialize/serialize.h"
#include "engine/ui/ui_types.h"
#include "framework/lua/script_pack.h"
#include "lua/runtime/runtime.h"
#include "platform/tls/mock_ssl.h"
#include "platform/tls/tls_log.h"
#include "tests/platform/tls_test_support.h"

using namespace OvraEngine;
namespace fs = std::filesystem;

namespace {

void Save(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// Building the string from the iterator range keeps zero bytes, so binary seeds arrive whole.
void Save(const fs::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    Save(dir, name, std::string(bytes.begin(), bytes.end()));
}

// libFuzzer dictionary lines: every entry quoted, with the characters the format escapes.
std::string DictLine(const std::string& word) {
    std::string line = "\"";
    for (unsigned char c : word) {
        // Bytes from 0x80 up are escaped too, which needs c to be unsigned: a negative char would
        // print as FFFFFFC3 instead of C3. A word arrives with its JSON quotes, so "id" is written
        // with \x22 at both ends inside the outer quotes.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            line += hex;
        } else {
            line += static_cast<char>(c);
        }
    }
    return line + "\"\n";
}

// Object keys and string values of a document, quoted as JSON text.
void CollectWords(const Json& j, std::set<std::string>& words) {
    // Walks the document depth first. Numbers, booleans and nulls add nothing, and the set drops
    // repeats, so one set can gather words from many documents.
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            words.insert(Json(key).dump());
            CollectWords(value, words);
        }
    } else if (j.is_array()) {
        for (const auto& value : j) CollectWords(value, words);
    } else if (j.is_string()) {
        words.insert(j.dump());
    }
}

// ---- authored documents --------------------------------------------------------------------
void AuthoredSeeds(const fs::path& dir, const fs::path& dictFile) {
    std::set<std::string> words;
    Debug::SetConsoleOutput(false);
    // The registering calls come before TypeRegistry::All() is walked below, so the types they add
    // are in the lists.
    InitializeAuthoredData();
    RegisterRenderTypes();
    RegisterPhysicsTypes();
    RegisterAnimationTypes();
    RegisterUITypes();

    // One object per creatable component type, written back so every declared field appears
    // with its default value; a few objects to a document keeps each seed small.
    std::vector<std::string> components;
    std::vector<std::string> dataTypes;
    for (const TypeInfo* t : TypeRegistry::All()) {
        if (t->isAbstract()) continue;
        (t->isComponent() ? components : dataTypes).push_back(t->fullName());
    }
    // With ten component types this makes three documents, of 4, 4 and 2 objects, numbered 0 to 2.
    for (size_t first = 0, n = 0; first < components.size(); first += 4, ++n) {
        // The engine lives for one round, so the scene and the report's roots are used only within
        // it.
        Engine engine;
        Json doc = {{"name", "seed"}, {"roots", Json::array()}};
        Json parent = {{"id", 1}, {"name", "Root"}, {"children", Json::array()}};
        for (size_t i = first; i < components.size() && i < first + 4; ++i) {
            // Ids start at 10 to stay clear of the root's id 1: i = 5 gives id 15 and name O5.
            parent["children"].push_back(
                {{"id", 10 + i}, {"name", "O" + std::to_string(i)}, {"components", {{{"type", components[i]}}}}});
        }
        // push_back copies parent, so its children must already be filled in.
        doc["roots"].push_back(parent);
        Scene* scene = SceneManager::CreateScene("seed");
        LoadReport report = ReadScene(doc, scene, "scene 'seed'");
        const Json written = WriteScene(*scene);
        CollectWords(written, words);
        Save(dir, "scene_" + std::to_string(n) + ".json", written.dump());
        // front() needs at least one root, so a document that gave none yields a scene seed but no
        // prefab seed.
        if (!report.roots.empty()) {
            Save(dir, "prefab_" + std::to_string(n) + ".json", WritePrefab(*report.roots.front()).dump());
        }
    }
    size_t n = 0;
    for (const std::string& type : dataTypes) {
        auto asset = ReadDataAsset(Json{{"type", type}, {"fields", Json::object()}}, "asset 'seed'");
        // Every concrete type that is not a component lands in dataTypes, so a type that cannot be
        // read as an asset is passed over here. n does not move then, and the file numbers stay
        // without gaps.
        if (!asset) continue;
        const Json written = WriteDataAsset(*asset);
        CollectWords(written, words);
        Save(dir, "asset_" + std::to_string(n++) + ".json", written.dump());
    }
    // These structural keys go into the dictionary even if no written document used them.
    for (const char* key : {"roots", "root", "children", "components", "fields", "type", "id", "name"})
        words.insert(Json(key).dump());
    std::string dict;
    // The set iterates in sorted order, so the same words give the same dictionary.
    for (const std::string& w : words) dict += DictLine(w);
    Save(dictFile.parent_path(), dictFile.filename().string(), dict);
    std::printf("authored_document: %zu component types, %zu data assets\n", components.size(), n);
}

// ---- packed scripts ------------------------------------------------------------------------
void LuaSeeds(const fs::path& dir) {
    // The scripts keep to the base, coroutine and math functions that the lua_pack target leaves
    // open. They are only saved and packed here, so the endless ones do not hold up this program.
    const std::vector<std::string> scripts = {
        "return 1",
        "local t = {} for i = 1, 10 do t[i] = i * i end return t[10]",
        "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
        "return co(1), co(5)",
        "local M = setmetatable({}, {__index = function(_, k) return k end}) return M.x, math.floor(2.5)",
        "while true do end",
        "local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(50)",
        "error({code = 7})",
        "return pcall(error, 'x')",
        // Loops that try to outlive the break signal.
        "while true do pcall(function() while true do end end) end",
        "local co = coroutine.wrap(function() while true do pcall(coroutine.yield) end end)\n"
        "while true do pcall(co) end",
        "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
    };
    size_t n = 0;
    for (const std::string& src : scripts) {
        Save(dir, "plain_" + std::to_string(n), src);
        const char* out = nullptr;
        size_t outSize = 0;
        // n moves on even when packing fails, so packed_3 always comes from the same source as
        // plain_3.
        if (luaLS_pack(src.data(), src.size(), &out, &outSize) == 0) Save(dir, "packed_" + std::to_string(n), std::string(out, outSize));
        ++n;
    }
    // Long enough for the compressed form.
    std::string big = "local t = {}\n";
    // The 80 near-identical lines bring the script to 2083 bytes of very repetitive text, which
    // lz4 shrinks well.
    for (int i = 0; i < 80; ++i) big += "t[" + std::to_string(i) + "] = 'value number " + std::to_string(i) + "'\n";
    big += "return #t\n";
    const char* out = nullptr;
    size_t outSize = 0;
    if (luaLS_pack(big.data(), big.size(), &out, &outSize) == 0) Save(dir, "packed_lz4", std::string(out, outSize));
    std::printf("lua_pack: %zu scripts plain and packed, one compressed\n", scripts.size());
}

// ---- script packs --------------------------------------------------------------------------
void ScriptPackSeeds(const fs::path& dir) {
    using namespace ovra::scriptpack;
    // The names mix characters of one to four UTF-8 bytes, to exercise how name lengths are
    // counted: the last is 12 bytes but 9 code points. The literal is split before "cran" because
    // a hex escape takes every hex digit after it, and the c would join \xa9.
    const std::vector<std::pair<const char*, const char*>> scripts = {
        {"main.lua", "require 'common/util' return 1"},
        {"common/util.lua", "local M = {} function M.add(a, b) return a + b end return M"},
        {"ui/\xc3\xa9" "cran/t\xc3\xaa" "te.lua", "return '\xe2\x9c\x93'"},
        {"data/\xe6\x95\xb0\xe6\x8d\xae.lua", "return {1, 2, 3}"},
        {"sys/\xf0\x9f\x8e\xae.lua", "return true"},
    };
    std::string all;
    size_t n = 0;
    for (const auto& [name, source] : scripts) {
        // AppendRecord adds to the end of its string, so one must start empty for each script,
        // while all lives outside the loop and gathers every record.
        std::string packed, error, one;
        if (!PackSource(source, packed, error)) continue;
        AppendRecord(one, name, packed);
        AppendRecord(all, name, packed);
        Save(dir, "record_" + std::to_string(n++), one);
    }
    Save(dir, "pack_all", all);
    // Even the shortest name, main.lua, has eight bytes, so cutting three ends the pack inside its
    // last record.
    Save(dir, "pack_truncated", all.substr(0, all.size() - 3));
    std::printf("script_pack: %zu records, one pack of all, one truncated\n", n);
}

// ---- TLS server flights --------------------------------------------------------------------
// The server's answer to our client's hello, gathered for a bounded number of rounds.
std::vector<std::uint8_t> ServerFlight(int maxVersion) {
    using namespace ovra::tls_testing;
    ServerIdentity identity = MakeSelfSignedIdentity("fuzz.test");
    MemoryTlsServer server(identity);
    // The version cap must be in place before the first Pump, since the handshake settles the
    // version. It is what makes the two flights differ.
    SSL_set_max_proto_version(server.ssl(), maxVersion);
    ovra::MockSsl tls("00000000000000000000000000000000");
    tls.Init("fuzz.test");
    Bytes flight;
    // Each round carries the client's bytes to the server, lets it work, and carries its answer
    // back. The loop ends when Update reports the handshake over, or after 200000 rounds if it
    // never does.
    for (int i = 0; i < 200000 && !tls.Update(); ++i) {
        if (auto out = tls.MockServerRecv()) server.Receive(*out);
        server.Pump();
        Bytes back = server.TakeOutgoing();
        // The answer is recorded before the client gets it, so the bytes that end the handshake
        // are in the flight too.
        flight.insert(flight.end(), back.begin(), back.end());
        if (!back.empty()) tls.MockServerSend(back);
        std::this_thread::yield();
    }
    tls.Destroy();
    return flight;
}

void TlsSeeds(const fs::path& dir) {
    ovra::SetTlsLogSink([](std::string_view) {});
    // The first byte of an input picks the piece sizes of the fuzz target.
    const std::pair<const char*, int> versions[] = {{"tls12", TLS1_2_VERSION}, {"tls13", TLS1_3_VERSION}};
    for (const auto& [name, version] : versions) {
        std::vector<std::uint8_t> flight = ServerFlight(version);
        // The target takes selector % 10 as the index of the inbound piece size and selector / 16
        // % 10 as that of the pipe's outbound one. 0x23 is 35, giving indexes 5 and 2, so 4095
        // bytes in and 64 out; 0x97 gives 5 in and 1048576 out.
        for (std::uint8_t selector : {0x00, 0x23, 0x44, 0x97}) {
            // Braces make a vector holding the one selector byte; parentheses would make that many
            // zero bytes.
            std::vector<std::uint8_t> seed{selector};
            seed.insert(seed.end(), flight.begin(), flight.end());
            // The selector appears in decimal in the file name, so 0x23 gives tls12_35.
            Save(dir, std::string(name) + "_" + std::to_string(selector), seed);
        }
        std::printf("tls_inbound: %s flight of %zu bytes\n", name, flight.size());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    fs::path root = argv[1];
    // With a trailing slash the last path part is empty, and parent_path() would only strip the
    // slash. The dict folder would then land inside the corpus folder instead of beside it.
    if (root.filename().empty()) root = root.parent_path();  // "fuzz/corpus/"
    // Dictionaries sit beside the corpus folder: fuzz/dict/<target>.dict.
    AuthoredSeeds(root / "authored_document", root.parent_path() / "dict" / "authored_document.dict");
    LuaSeeds(root / "lua_pack");
    ScriptPackSeeds(root / "script_pack");
    TlsSeeds(root / "tls_inbound");
    return 0;
}
