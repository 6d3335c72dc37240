// bundletool: builds bundles (and, when the description asks, the folder's index files) from a
// JSON build description, or lists a bundle's entries.
//
//   bundletool build <description.json> [--out DIR] [--offset N] [--key-file FILE]
//   bundletool list <bundle> [--offset N] [--key-file FILE]
//
// Keys come from a file (or from the environment variable the description names), never from
// the command line, where other users of the machine could read them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/assets/bundle_format.h"
#include "tools/bundletool/build_description.h"
#include "tools/bundletool/index_files.h"

namespace {

int Usage() {
    std::cerr << "usage: bundletool build <description.json> [--out DIR] [--offset N] [--key-file FILE]\n"
                 "       bundletool list <bundle> [--offset N] [--key-file FILE]\n";
    return 2;
}

bool ReadKey(const std::string& path, std::string& key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::getline(in, key);
    while (!key.empty() && (key.back() == '\r' || key.back() == '\n')) key.pop_back();
    return !key.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::string target = argv[2];
    ovra::tools::BuildOptions options;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--out") {
            options.out_dir = value;
        } else if (arg == "--offset") {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
            if (!end || *end || value.empty() || value[0] == '-') return Usage();
            options.offset = v;
            options.has_offset = true;
        } else if (arg == "--key-file") {
            if (!ReadKey(value, options.key)) {
                std::cerr << "bundletool: cannot read a key from '" << value << "'\n";
                return 1;
            }
        } else {
            return Usage();
        }
    }
    if (command == "build") {
        auto result = ovra::tools::BuildFolderFromFile(target, options);
        for (const auto& e : result.errors) std::cerr << "bundletool: " << e << "\n";
        for (const auto& p : result.written) std::cout << p.string() << "\n";
        return result.ok ? 0 : 1;
    }
    if (command == "list") {
        std::string error;
        auto source = OvraEngine::bundle::OpenFileSource(target, &error);
        auto reader = source ? OvraEngine::bundle::BundleReader::Open(source, options.offset, options.key, &error) : nullptr;
        if (!reader) {
            std::cerr << "bundletool: " << target << ": " << error << "\n";
            return 1;
        }
        std::cout << "bundle " << reader->name() << (reader->encrypted() ? " (encrypted)" : "") << "\n";
        for (size_t i = 0; i < reader->entryCount(); ++i) {
            const auto e = reader->entry(i);
            std::cout << (e.kind == OvraEngine::bundle::EntryKind::Scene ? "scene " : "asset ") << e.name << " "
                      << e.type << " " << e.raw_size << (e.compression == OvraEngine::bundle::Compression::Lz4 ? " lz4" : "")
                      << (e.parent >= 0 ? " sub-asset of " + std::string(reader->entryName(static_cast<size_t>(e.parent)))
                                        : "")
                      << "\n";
        }
        return 0;
    }
    return Usage();
}
