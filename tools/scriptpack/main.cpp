// scriptpack SCRIPTS_DIR OUT_DIR
//
// Packs every ".lua" file below SCRIPTS_DIR into the five pack assets written to OUT_DIR
// ("sctexture_s", "sctexture_c", "sctexture_d", "sctexture_u", "sctexture_m"; every one is
// written, empty when nothing goes into it). The pack a file goes into follows its top-level
// folder: "sys" -> s, "common" -> c, "data" -> d, "ui" -> u, anything else (and files directly
// in SCRIPTS_DIR) -> m. Record names are the paths relative to SCRIPTS_DIR with "/" separators;
// files are packed in name order so the output is reproducible. See framework/lua/script_pack.h
// for the record format (name lengths count characters, not bytes).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "framework/lua/script_pack.h"

namespace fs = std::filesystem;

namespace {

int PackIndex(const std::string& rel) {
    const std::string top = rel.find('/') == std::string::npos ? std::string() : rel.substr(0, rel.find('/'));
    if (top == "sys") return 0;
    if (top == "common") return 1;
    if (top == "data") return 2;
    if (top == "ui") return 3;
    return 4;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: scriptpack SCRIPTS_DIR OUT_DIR\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path out = argv[2];
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        std::cerr << "scriptpack: '" << root.string() << "' is not a folder\n";
        return 1;
    }
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".lua") continue;
        names.push_back(fs::relative(it->path(), root).generic_string());
    }
    if (ec) {
        std::cerr << "scriptpack: cannot list '" << root.string() << "': " << ec.message() << "\n";
        return 1;
    }
    std::sort(names.begin(), names.end());
    std::string packs[5];
    size_t counts[5] = {};
    for (const std::string& name : names) {
        std::ifstream in(root / name, std::ios::binary);
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::cerr << "scriptpack: cannot read '" << name << "'\n";
            return 1;
        }
        std::string packed, error;
        if (!ovra::scriptpack::PackSource(source, packed, error)) {
            std::cerr << "scriptpack: '" << name << "': " << error << "\n";
            return 1;
        }
        const int k = PackIndex(name);
        ovra::scriptpack::AppendRecord(packs[k], name, packed);
        ++counts[k];
    }
    fs::create_directories(out, ec);
    for (int k = 0; k < 5; ++k) {
        const fs::path file = out / ovra::scriptpack::kPackNames[k];
        std::ofstream o(file, std::ios::binary | std::ios::trunc);
        o.write(packs[k].data(), static_cast<std::streamsize>(packs[k].size()));
        if (!o) {
            std::cerr << "scriptpack: cannot write '" << file.string() << "'\n";
            return 1;
        }
        std::cout << "scriptpack: " << ovra::scriptpack::kPackNames[k] << ": " << counts[k] << " scripts, "
                  << packs[k].size() << " bytes\n";
    }
    return 0;
}
