// BundleInit: the bundle manager's start-up over a shipped, a persistent and a download folder of
// 20k bundles each, every index file present and up to date (no refresh), against reading the
// same index files' bytes into memory (the floor for this work: every byte has to be read
// anyway). The Index* pairs below break the start-up's cost down by file; they are not goals.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/resources/index_memory.h"
#include "framework/utils/native_app_utils.h"

namespace {

namespace fs = std::filesystem;
using ovra::AssetBundles::AssetBundleConst;
using ovra::AssetBundles::AssetBundleManager;
using ovra::AssetBundles::AssetBundleSet;
using ovra::AssetBundles::SubsetInfo;

constexpr int kBundles = 20000;
constexpr int kSubsets = 20;

struct Data {
    fs::path root;
    std::vector<std::string> files;  // every index file the start-up reads
    ~Data() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

std::string Hex(unsigned v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// One folder's index: bundle names like the build's ("ui.panel.item00042.abd"), 32-digit md5
// texts, subsets of a thousand bundles each with "10_app" first.
void WriteIndex(const std::string& folder, int version, bool with_state) {
    AssetBundleSet set(folder, false);
    static const char* kinds[] = {"ui.panel", "unit.body", "effect.skill", "map.area", "audio.bank"};
    // Added in name order, as a build's list comes.
    std::vector<std::pair<std::string, int>> names;
    for (int i = 0; i < kBundles; ++i)
        names.emplace_back(std::string(kinds[i % 5]) + ".item" + std::to_string(100000 + i) + ".abd", i);
    std::sort(names.begin(), names.end());
    for (const auto& [name, i] : names) {
        const unsigned h = static_cast<unsigned>(i) * 2654435761u;
        set.Add(name, Hex(h) + Hex(h ^ 0x5bd1e995u) + Hex(h + 17u) + Hex(~h), 1000 + i % 50000, with_state ? 2 : -1);
    }
    int k = 0;
    for (const auto& [name, info] : set.list_) {
        const int s = k++ * kSubsets / kBundles;
        const std::string subset = s == 0 ? "10_app" : "2" + std::to_string(s / 10) + "_" + std::to_string(s);
        SubsetInfo& sub = set.subset_map_[subset];
        sub.name_ = subset;
        sub.ab_names_.insert(name);
        if (s > 0) sub.depends_.insert("10_app");
    }
    set.svn_version_ = version;
    set.time_ = "2026-12-27 12:00:00";
    fs::create_directories(folder);
    set.WriteSet();
    set.WriteSubset();
    set.WriteState();
    set.WriteVersion();
}

const Data& GetData() {
    static Data data = [] {
        Data d;
        d.root = fs::temp_directory_path() / ("ovra_bundle_init_bench_" + std::to_string(::getpid()));
        fs::remove_all(d.root);
        OvraEngine::Application::set_streamingAssetsPath((d.root / "sa").string());
        OvraEngine::Application::set_persistentDataPath((d.root / "pd").string());
        const std::string inner = AssetBundleConst::inner_path();
        const std::string external = AssetBundleConst::external_path();
        const std::string download = AssetBundleConst::download_path();
        WriteIndex(inner, 3, false);
        WriteIndex(external, 3, true);
        WriteIndex(download, 3, true);
        AssetBundleSet inner_set(inner, false);
        inner_set.ReadVersion();
        ovra::NativeAppUtils::WriteFile(external + AssetBundleConst::inner_md5_filename, *inner_set.md5_);
        for (const char* f : {AssetBundleConst::set_version_filename, AssetBundleConst::set_filename,
                              AssetBundleConst::subset_filename})
            d.files.push_back(inner + f);
        d.files.push_back(external + AssetBundleConst::inner_md5_filename);
        for (const std::string& folder : {external, download})
            for (const char* f : {AssetBundleConst::set_version_filename, AssetBundleConst::set_filename,
                                  AssetBundleConst::subset_filename, AssetBundleConst::state_filename})
                d.files.push_back(folder + f);
        return d;
    }();
    return data;
}

// The engine keeps the folders; each case makes its own and points it at the data.
struct Scope {
    OvraEngine::Engine engine;
    Scope() {
        OvraEngine::Debug::SetConsoleOutput(false);
        const Data& d = GetData();
        OvraEngine::Application::set_streamingAssetsPath((d.root / "sa").string());
        OvraEngine::Application::set_persistentDataPath((d.root / "pd").string());
    }
};

void BM_BundleInit_Ours(benchmark::State& state) {
    Scope scope;
    AssetBundleManager::ClearAll();
    for (auto _ : state) {
        AssetBundleManager::Initialize();
        benchmark::DoNotOptimize(AssetBundleManager::sDownloadSet.get());
        state.PauseTiming();
        if (AssetBundleManager::sExternalSet->list_.size() != static_cast<size_t>(kBundles) ||
            !AssetBundleManager::IsSubsetValid("10_app")) {
            state.SkipWithError("the start-up did not read the index");
            break;
        }
        AssetBundleManager::ClearAll();
        state.ResumeTiming();
    }
    AssetBundleManager::ClearAll();
}

void BM_BundleInit_Baseline(benchmark::State& state) {
    Scope scope;
    const Data& d = GetData();
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& path : d.files) {
            std::FILE* f = std::fopen(path.c_str(), "rb");
            if (!f) continue;
            std::fseek(f, 0, SEEK_END);
            const long size = std::ftell(f);
            std::fseek(f, 0, SEEK_SET);
            std::string bytes(static_cast<size_t>(size), '\0');
            total += std::fread(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            benchmark::DoNotOptimize(bytes.data());
        }
        benchmark::DoNotOptimize(total);
    }
}

// The same two sides as a process's first start (not a goal): each run in a child process of its
// own whose free heap memory and parked index storage were first given back to the system, so
// every page the work writes is fresh, as at a real start. Timed in the child around the work
// alone; "faults" counts the child's page faults during the work.
long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void RunCold(benchmark::State& state, const std::function<void()>& work) {
    struct Report {
        double seconds;
        long faults;
    };
    double faults = 0;
    for (auto _ : state) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_ends[0]);
            // The heap's free memory and the index storage's parked regions are inherited warm
            // from this process: both go back, so that the child's start is a first one.
            ::malloc_trim(0);
            ovra::AssetBundles::IndexMemory::Trim();
            const long faults_before = MinorFaults();
            const auto begin = std::chrono::steady_clock::now();
            work();
            const Report report{std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(),
                                MinorFaults() - faults_before};
            const bool sent = ::write(pipe_ends[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
            ::_exit(sent ? 0 : 1);
        }
        ::close(pipe_ends[1]);
        Report report{};
        const bool got = child > 0 && ::read(pipe_ends[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        ::close(pipe_ends[0]);
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child did not report");
            break;
        }
        state.SetIterationTime(report.seconds);
        faults += static_cast<double>(report.faults);
    }
    state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

void BM_BundleInitCold_Ours(benchmark::State& state) {
    Scope scope;
    AssetBundleManager::ClearAll();
    RunCold(state, [] {
        AssetBundleManager::Initialize();
        benchmark::DoNotOptimize(AssetBundleManager::sDownloadSet.get());
        if (AssetBundleManager::sExternalSet->list_.size() != static_cast<size_t>(kBundles)) ::_exit(2);
    });
}

// One file's bytes, read as the baselines read them.
std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    return bytes;
}

void BM_BundleInitCold_Baseline(benchmark::State& state) {
    Scope scope;
    const Data& d = GetData();
    RunCold(state, [&d] {
        // Every file's bytes kept until the end, as the start-up keeps the indexes.
        std::vector<std::string> kept;
        for (const std::string& path : d.files) kept.push_back(ReadBytes(path));
        benchmark::DoNotOptimize(kept.data());
    });
}

// The start-up's cost by index file (not goals): one reader of the persistent folder against
// reading the same file's bytes. The list is read like the shipped one, as the start-up reads it;
// "kept" is the heap the result holds per byte of the file.

enum class IndexFile { kList, kListAlone, kSubset, kState };

void BM_IndexFile_Ours(benchmark::State& state, IndexFile file_kind) {
    Scope scope;
    const std::string inner = AssetBundleConst::inner_path(), external = AssetBundleConst::external_path();
    AssetBundleSet shipped(inner, false);
    shipped.ReadSet();
    const char* file = file_kind == IndexFile::kSubset  ? AssetBundleConst::subset_filename
                       : file_kind == IndexFile::kState ? AssetBundleConst::state_filename
                                              : AssetBundleConst::set_filename;
    const double file_bytes = static_cast<double>(fs::file_size(external + file));
    size_t kept = 0;
    for (auto _ : state) {
        // Made and dropped outside the timing: only the read counts.
        state.PauseTiming();
        auto made = std::make_unique<AssetBundleSet>(external, false);
        AssetBundleSet& set = *made;
        if (file_kind != IndexFile::kList && file_kind != IndexFile::kListAlone) set.ReadSet(&shipped);
        state.ResumeTiming();
        const size_t before = mallinfo2().uordblks;
        switch (file_kind) {
            case IndexFile::kList: set.ReadSet(&shipped); break;
            case IndexFile::kListAlone: set.ReadSet(); break;
            case IndexFile::kSubset: set.ReadSubset(); break;
            case IndexFile::kState: set.ReadState(); break;
        }
        kept = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(set.list_.size() + set.subset_map_.size());
        state.PauseTiming();
        const bool read = set.list_.size() == static_cast<size_t>(kBundles);
        made.reset();
        state.ResumeTiming();
        if (!read) {
            state.SkipWithError("the index was not read");
            break;
        }
    }
    state.counters["kept_per_file_byte"] = static_cast<double>(kept) / file_bytes;
}

void BM_IndexFile_Baseline(benchmark::State& state, IndexFile file_kind) {
    Scope scope;
    const std::string external = AssetBundleConst::external_path();
    const char* file = file_kind == IndexFile::kSubset  ? AssetBundleConst::subset_filename
                       : file_kind == IndexFile::kState ? AssetBundleConst::state_filename
                                              : AssetBundleConst::set_filename;
    for (auto _ : state) {
        std::string bytes = ReadBytes(external + file);
        benchmark::DoNotOptimize(bytes.data());
    }
}

// The binary (masked) form of the same subset map decoded against the persistent list, as a
// masked build's start-up reads it (not a goal): against copying its bytes. The codec alone, no
// file and no mask, so that only the decoding counts.
struct MaskedSubset {
    ovra::AssetBundles::BundleList list;
    std::string bytes;
};
const MaskedSubset& GetMaskedSubset() {
    static const MaskedSubset data = [] {
        Scope scope;
        AssetBundleSet set(AssetBundleConst::external_path(), false);
        set.ReadSet();
        set.ReadSubset();
        return MaskedSubset{AssetBundleSet::DecodeSet(ReadBytes(AssetBundleConst::external_path() + AssetBundleConst::set_filename), false),
                            AssetBundleSet::EncodeSubset(set.subset_map_, true)};
    }();
    return data;
}

void BM_MaskedSubset_Ours(benchmark::State& state) {
    const MaskedSubset& data = GetMaskedSubset();
    for (auto _ : state) {
        auto map = AssetBundleSet::DecodeSubset(ovra::AssetBundles::IndexBytes(std::string_view(data.bytes)), true, &data.list);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        if (map.size() != static_cast<size_t>(kSubsets)) {
            state.SkipWithError("the subset map was not read");
            break;
        }
        { auto gone = std::move(map); }
        state.ResumeTiming();
    }
}

void BM_MaskedSubset_Baseline(benchmark::State& state) {
    const MaskedSubset& data = GetMaskedSubset();
    for (auto _ : state) {
        ovra::AssetBundles::IndexBytes copy{std::string_view(data.bytes)};
        benchmark::DoNotOptimize(copy.data());
    }
}

BENCHMARK(BM_BundleInit_Ours)->Name("BundleInit/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BundleInit_Baseline)->Name("BundleInit/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BundleInitCold_Ours)->Name("BundleInitCold/ours")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BundleInitCold_Baseline)->Name("BundleInitCold/baseline")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IndexFile_Ours, list, IndexFile::kList)->Name("IndexReadSetLikeShipped/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IndexFile_Baseline, list, IndexFile::kList)->Name("IndexReadSetLikeShipped/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IndexFile_Ours, alone, IndexFile::kListAlone)->Name("IndexReadSet/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IndexFile_Baseline, alone, IndexFile::kListAlone)->Name("IndexReadSet/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IndexFile_Ours, subset, IndexFile::kSubset)->Name("IndexReadSubset/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IndexFile_Baseline, subset, IndexFile::kSubset)->Name("IndexReadSubset/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IndexFile_Ours, state, IndexFile::kState)->Name("IndexReadState/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IndexFile_Baseline, state, IndexFile::kState)->Name("IndexReadState/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSubset_Ours)->Name("IndexDecodeMaskedSubset/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedSubset_Baseline)->Name("IndexDecodeMaskedSubset/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
