// BundleRead: open an uncompressed bundle of 1000 small text assets and read every asset's bytes
// through the asset layer, against one read of a plain file holding the same bytes (the floor
// for this work). BundleReadLz4: the same bundle with lz4 entries, against the same plain read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_format.h"
#include "engine/assets/text_asset.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace {

using namespace OvraEngine;

constexpr int kAssets = 1000;

struct Data {
    std::filesystem::path dir;
    std::string plain, bundle, lz4;
    std::vector<std::string> names;
    size_t total = 0;
};

// Removes the run's files when the program ends.
struct RemoveAtExit {
    std::filesystem::path dir;
    ~RemoveAtExit() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Small script-like texts of about a kilobyte, each different.
std::string MakeText(int i) {
    std::string s;
    for (int line = 0; s.size() < 900 + static_cast<size_t>(i % 200); ++line)
        s += "local value_" + std::to_string(i) + "_" + std::to_string(line) + " = " +
             std::to_string((i * 7919 + line * 104729) % 1000003) + " -- note\n";
    return s;
}

const Data& GetData() {
    static const Data d = [] {
        Data d;
        // A directory of this run's own: two runs at once must not rewrite each other's files.
        d.dir = std::filesystem::temp_directory_path() / ("ovra-bench-assets-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d.dir);
        std::vector<bundle::EntrySource> plain, packed;
        std::string all;
        for (int i = 0; i < kAssets; ++i) {
            bundle::EntrySource e;
            e.name = "scripts/module_" + std::to_string(i);
            e.type = "OvraEngine.TextAsset";
            const std::string text = MakeText(i);
            e.data.assign(text.begin(), text.end());
            all += text;
            d.names.push_back(e.name);
            plain.push_back(e);
            e.compression = bundle::Compression::Lz4;
            packed.push_back(std::move(e));
        }
        d.total = all.size();
        auto write = [&](const std::string& file, const std::vector<uint8_t>& bytes) {
            const auto p = (d.dir / file).string();
            std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
            return p;
        };
        std::vector<uint8_t> out;
        bundle::WriteBundle("bench.abd", plain, "", out, nullptr);
        d.bundle = write("bench.abd", out);
        bundle::WriteBundle("bench.abd", packed, "", out, nullptr);
        d.lz4 = write("bench_lz4.abd", out);
        d.plain = write("plain.txt", std::vector<uint8_t>(all.begin(), all.end()));
        return d;
    }();
    static const RemoveAtExit remove{d.dir};
    return d;
}

void ReadBundle(benchmark::State& state, const std::string& path) {
    Debug::SetConsoleOutput(false);
    Engine engine;
    const Data& d = GetData();
    for (auto _ : state) {
        AssetBundle* b = AssetBundle::LoadFromFile(path);
        if (!b) {
            state.SkipWithError("open failed");
            break;
        }
        size_t bytes = 0;
        for (const auto& name : d.names) bytes += b->LoadAsset<TextAsset>(name)->text().size();
        benchmark::DoNotOptimize(bytes);
        b->Unload(true);
        if (bytes != d.total) state.SkipWithError("wrong byte count");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.total));
}

void PlainRead(benchmark::State& state) {
    const Data& d = GetData();
    for (auto _ : state) {
        std::FILE* f = std::fopen(d.plain.c_str(), "rb");
        std::string buf(d.total, '\0');
        const size_t n = std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(buf.data());
        if (n != d.total) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.total));
}

// The cost broken down (not goals): the container alone (file read, checks, table), then the
// asset layer's open and unload without any load. BundleRead/ours minus BundleOpen/ours is what
// the thousand loads and their teardown cost.
void ReaderOpen(benchmark::State& state) {
    const Data& d = GetData();
    for (auto _ : state) {
        std::string error;
        auto reader = bundle::BundleReader::Open(bundle::OpenFileSource(d.bundle, &error), 0, "", &error);
        if (!reader || reader->entryCount() != d.names.size()) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(reader.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.total));
}

void OpenOnly(benchmark::State& state) {
    Debug::SetConsoleOutput(false);
    Engine engine;
    const Data& d = GetData();
    for (auto _ : state) {
        AssetBundle* b = AssetBundle::LoadFromFile(d.bundle);
        if (!b) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(b);
        b->Unload(true);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.total));
}

// The open and every name looked up (no asset made): BundleFind/ours minus BundleOpen/ours is
// what the lookups alone cost.
void FindOnly(benchmark::State& state) {
    Debug::SetConsoleOutput(false);
    Engine engine;
    const Data& d = GetData();
    for (auto _ : state) {
        AssetBundle* b = AssetBundle::LoadFromFile(d.bundle);
        if (!b) {
            state.SkipWithError("open failed");
            break;
        }
        size_t found = 0;
        for (const auto& name : d.names) found += b->Contains(name);
        benchmark::DoNotOptimize(found);
        b->Unload(true);
        if (found != d.names.size()) state.SkipWithError("a name was not found");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.total));
}

void BundleRead_ours(benchmark::State& state) { ReadBundle(state, GetData().bundle); }
void BundleReadLz4_ours(benchmark::State& state) { ReadBundle(state, GetData().lz4); }

}  // namespace

BENCHMARK(BundleRead_ours)->Name("BundleRead/ours");
BENCHMARK(PlainRead)->Name("BundleRead/baseline");
BENCHMARK(BundleReadLz4_ours)->Name("BundleReadLz4/ours");
BENCHMARK(PlainRead)->Name("BundleReadLz4/baseline");
BENCHMARK(ReaderOpen)->Name("BundleReaderOpen/ours");
BENCHMARK(PlainRead)->Name("BundleReaderOpen/baseline");
BENCHMARK(OpenOnly)->Name("BundleOpen/ours");
BENCHMARK(PlainRead)->Name("BundleOpen/baseline");
BENCHMARK(FindOnly)->Name("BundleFind/ours");
BENCHMARK(PlainRead)->Name("BundleFind/baseline");
