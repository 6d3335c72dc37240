// The index files under write failures. Each write of the start-up refresh and of the in-place
// state update fails in turn, then the manager starts again: the next start must read consistent
// indexes (the persistent copies list what the shipped index lists, the version file carries the
// checksum of its own bundle list, the marker names the shipped index) and keep every state that
// was written before the failure.
//
// Two ways to fail a write, both working for root (which ignores file permissions):
// - a folder in the place of the file: opening it for writing fails, nothing is written;
// - a file-size limit (RLIMIT_FSIZE with SIGXFSZ ignored): a disk that fills up at a given size,
//   so a write stops part-way.
#include <signal.h>
#include <sys/resource.h>

#include <cctype>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/framework/bundle_manager_fixture.h"

namespace ovra::AssetBundles::testing {
namespace {

using OvraEngine::LogType;

// While it lives, writes that would make a file larger than `bytes` fail (EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

// What a fresh start reads from one bundle folder.
struct Index {
    std::optional<AssetBundleSet::Version> version;
    std::string set_md5;                          // MD5 of the stored bundle list
    std::map<std::string, std::string> md5;       // bundle -> checksum
    std::map<std::string, int32_t> states;        // bundle -> state
    std::set<std::string> subsets;
};

Index ReadIndex(const std::string& folder) {
    Index ix;
    ix.version = AssetBundleSet::DecodeVersion(ReadAll(folder + AssetBundleConst::set_version_filename));
    if (fs::is_regular_file(folder + AssetBundleConst::set_filename))
        ix.set_md5 = NativeAppUtils::MD5File(folder + AssetBundleConst::set_filename);
    AssetBundleSet set(folder, false);
    set.ReadSet();
    set.ReadSubset();
    set.ReadState();
    for (const auto& [name, info] : set.list_) {
        ix.md5[name] = info.md5_;
        ix.states[name] = info.state_;
    }
    for (const auto& [name, info] : set.subset_map_) ix.subsets.insert(name);
    return ix;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const std::vector<BundleRecipe> kShippedV1 = {{"a.abd", {{"t", "a1"}}, {}}, {"b.abd", {{"t", "b1"}}, {"a.abd"}}};
const std::vector<BundleRecipe> kShippedV2 = {
    {"a.abd", {{"t", "a2"}}, {}}, {"b.abd", {{"t", "b2"}}, {}}, {"c.abd", {{"t", "c2"}}, {"b.abd"}}};

class IndexFaultTest : public BundleManagerTest {
protected:
    void SetUp() override { Ship(kShippedV1, 1); }

    void Ship(const std::vector<BundleRecipe>& recipes, int version) {
        std::set<std::string> names;
        for (const auto& s : recipes) names.insert(s.name);
        WriteInnerFolder(recipes, {{"10_app", names}}, version);
    }

    // One start of the manager; answers the failure's text, empty when it started.
    std::string Start() {
        AssetBundleManager::ClearAll();
        log_.Clear();
        try {
            AssetBundleManager::Initialize();
        } catch (const std::exception& e) {
            return e.what()[0] ? e.what() : "failed";
        }
        return {};
    }

    // A consistent start: both persistent indexes list the shipped bundles, each version file
    // matches its folder, the marker names the shipped index, no state record names a bundle
    // the list lacks, and the download index copies the external one's states.
    void ExpectConsistent() {
        const Index inner = ReadIndex(Inner());
        const Index external = ReadIndex(External());
        const Index download = ReadIndex(Download());
        ASSERT_TRUE(inner.version);
        for (const auto* ix : {&external, &download}) {
            const char* which = ix == &external ? "external" : "download";
            ASSERT_TRUE(ix->version) << which;
            EXPECT_EQ(ix->version->version, inner.version->version) << which;
            EXPECT_EQ(ix->version->md5, Upper(ix->set_md5)) << which;
            EXPECT_EQ(ix->md5, inner.md5) << which;
            EXPECT_EQ(ix->subsets, inner.subsets) << which;
        }
        EXPECT_EQ(download.states, external.states);
        EXPECT_EQ(ReadAll(External() + AssetBundleConst::inner_md5_filename), *inner.version->md5);
        EXPECT_FALSE(log_.Contains(LogType::Error, "Readstate Error"));
        // The running manager reads what is on disk.
        ASSERT_TRUE(AssetBundleManager::sExternalSet);
        EXPECT_EQ(AssetBundleManager::sExternalSet->list_.size(), inner.md5.size());
        if (fs::exists(External() + "Linux")) {
            EXPECT_EQ(ReadAll(External() + "Linux"), ReadAll(Inner() + "Linux"));
        }
    }

    // The scripts' record of an updated bundle, written in place into the external state file.
    static void ScriptSetsState(const std::string& bundle, int32_t state) {
        AssetBundleManager::sExternalSet->SetState(bundle, state, true);
    }
};

// The files of a start-up refresh, in the order they are written.
struct RefreshWrite {
    const char* what;
    std::function<std::string()> path;
};
const RefreshWrite kRefreshWrites[] = {
    {"external state", [] { return AssetBundleConst::external_path() + AssetBundleConst::state_filename; }},
    {"external subsets", [] { return AssetBundleConst::external_path() + AssetBundleConst::subset_filename; }},
    {"external list", [] { return AssetBundleConst::external_path() + AssetBundleConst::set_filename; }},
    {"external version", [] { return AssetBundleConst::external_path() + AssetBundleConst::set_version_filename; }},
    {"external manifest bundle", [] { return AssetBundleConst::external_path() + "Linux"; }},
    {"download state", [] { return AssetBundleConst::download_path() + AssetBundleConst::state_filename; }},
    {"download subsets", [] { return AssetBundleConst::download_path() + AssetBundleConst::subset_filename; }},
    {"download list", [] { return AssetBundleConst::download_path() + AssetBundleConst::set_filename; }},
    {"download version", [] { return AssetBundleConst::download_path() + AssetBundleConst::set_version_filename; }},
    {"marker", [] { return AssetBundleConst::external_path() + AssetBundleConst::inner_md5_filename; }},
};

// A new shipped index refreshes both persistent indexes; whichever write cannot be made, the
// start after it finishes the refresh.
TEST_F(IndexFaultTest, ANewShippedIndexIsCopiedCompletelyWhicheverRefreshWriteFails) {
    for (const RefreshWrite& w : kRefreshWrites) {
        SCOPED_TRACE(w.what);
        fs::remove_all(root_ + "/pd");
        Ship(kShippedV1, 1);
        ASSERT_EQ(Start(), "");
        ScriptSetsState("a.abd", 2);
        Ship(kShippedV2, 2);

        const std::string target = w.path();
        fs::remove(target);
        fs::create_directories(target);  // the write of this file cannot be made
        const std::string failure = Start();
        EXPECT_TRUE(!failure.empty() || log_.Contains(LogType::Error, "AssetBundleManager refresh"))
            << "the failed write went unnoticed";
        fs::remove_all(target);

        ASSERT_EQ(Start(), "");
        ExpectConsistent();
    }
}

// A refresh of the download index alone copies the external index, whose states the scripts
// wrote: a failed copy must not cost them.
TEST_F(IndexFaultTest, StatesWrittenBeforeAFailedDownloadRefreshAreKept) {
    for (const RefreshWrite& w : kRefreshWrites) {
        const std::string what = w.what;
        if (what.rfind("external", 0) == 0 || what == "marker") continue;  // not part of this refresh; below
        SCOPED_TRACE(w.what);
        fs::remove_all(root_ + "/pd");
        ASSERT_EQ(Start(), "");
        ScriptSetsState("a.abd", 2);
        ScriptSetsState("b.abd", 7);
        fs::remove(Download() + AssetBundleConst::set_version_filename);  // the download index wants a refresh

        const std::string target = w.path();
        fs::remove(target);
        fs::create_directories(target);
        EXPECT_NE(Start(), "");
        fs::remove_all(target);

        ASSERT_EQ(Start(), "");
        ExpectConsistent();
        EXPECT_EQ(AssetBundleManager::sExternalSet->GetState("a.abd"), 2);
        EXPECT_EQ(AssetBundleManager::sExternalSet->GetState("b.abd"), 7);
        EXPECT_EQ(ReadIndex(Download()).states.at("a.abd"), 2);
    }
}

// The download-only refresh rewrites the marker (with the same text); a write of it that fails
// must leave the old text, or the next start takes the shipped index for a new one and refreshes
// the external index from it, and every state the scripts wrote is gone. The write is made
// impossible by a folder in the place of the file it is written through.
TEST_F(IndexFaultTest, StatesWrittenBeforeAFailedMarkerRewriteAreKept) {
    const RefreshWrite& w = kRefreshWrites[std::size(kRefreshWrites) - 1];
    ASSERT_EQ(std::string(w.what), "marker");
    ASSERT_EQ(Start(), "");
    ScriptSetsState("a.abd", 2);
    fs::remove(Download() + AssetBundleConst::set_version_filename);
    const std::string marker = w.path();
    const std::string before = ReadAll(marker);
    const std::string blocked = AssetBundleSet::TempPathFor(marker);
    fs::create_directories(blocked);
    EXPECT_NE(Start(), "");
    fs::remove_all(blocked);
    EXPECT_EQ(ReadAll(marker), before);

    ASSERT_EQ(Start(), "");
    ExpectConsistent();
    EXPECT_EQ(AssetBundleManager::sExternalSet->GetState("a.abd"), 2);
}

// A disk that fills up during a refresh: every index file larger than the limit stops
// part-way. The start after the disk has room again must not take the cut files for a
// finished refresh.
// A file the disk has no room for (most of them are smaller than a write buffer, so only the
// flush or the close finds out) must fail the refresh before the marker commits it.
TEST_F(IndexFaultTest, ARefreshOnAFullDiskIsFinishedByTheNextStart) {
    for (rlim_t limit : {0, 8, 24, 40, 64, 120, 400}) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        fs::remove_all(root_ + "/pd");
        Ship(kShippedV1, 1);
        ASSERT_EQ(Start(), "");
        Ship(kShippedV2, 2);
        {
            FileSizeLimit full(limit);
            ASSERT_TRUE(full.ok());
            Start();
            AssetBundleManager::ClearAll();
        }
        ASSERT_EQ(Start(), "");
        ExpectConsistent();
    }
}

// The state of a bundle added by an update is appended to the state file; a disk that fills up
// part-way through the record must neither cost the states written before nor spoil the
// records appended by later starts.
// (Room for 1 to 11 bytes cuts the record.) The part of a failed record must not stay between the
// counted records and a later append, nor be counted by it.
TEST_F(IndexFaultTest, AnAppendedStateCutShortByAFullDiskSpoilsNoOtherState) {
    // The appended record of "new.abd": a 1-byte length, 7 name bytes, a 4-byte state.
    for (rlim_t extra = 0; extra <= 13; ++extra) {
        SCOPED_TRACE("room for " + std::to_string(extra) + " more bytes");
        fs::remove_all(root_ + "/pd");
        ASSERT_EQ(Start(), "");
        ScriptSetsState("a.abd", 2);  // in place, before the failure
        AssetBundleSet& external = *AssetBundleManager::sExternalSet;
        external.Add("new.abd", "n1", 1, 0);
        external.WriteSet();
        external.WriteVersion();
        const auto size = fs::file_size(External() + AssetBundleConst::state_filename);
        bool appended = true;
        {
            FileSizeLimit full(static_cast<rlim_t>(size) + extra);
            ASSERT_TRUE(full.ok());
            try {
                ScriptSetsState("new.abd", 2);
            } catch (const std::exception&) {
                appended = false;
            }
            AssetBundleManager::ClearAll();  // the game ends while the disk is still full
        }

        ASSERT_EQ(Start(), "");
        EXPECT_EQ(AssetBundleManager::sExternalSet->GetState("a.abd"), 2);
        const int32_t again = AssetBundleManager::sExternalSet->GetState("new.abd");
        if (appended)
            EXPECT_EQ(again, 2);
        else
            EXPECT_TRUE(again == 2 || again == -1) << again;  // the record is there whole, or not at all
        EXPECT_FALSE(log_.Contains(LogType::Error, "Readstate Error"));

        // A later start records another new bundle; the one after that reads every state.
        AssetBundleSet& later = *AssetBundleManager::sExternalSet;
        later.Add("next.abd", "n2", 1, 0);
        later.WriteSet();
        later.WriteVersion();
        ScriptSetsState("next.abd", 3);
        ScriptSetsState("b.abd", 5);
        ASSERT_EQ(Start(), "");
        AssetBundleSet& last = *AssetBundleManager::sExternalSet;
        EXPECT_EQ(last.GetState("a.abd"), 2);
        EXPECT_EQ(last.GetState("b.abd"), 5);
        EXPECT_EQ(last.GetState("next.abd"), 3);
        EXPECT_FALSE(log_.Contains(LogType::Error, "Readstate Error"));
    }
}

// A state file rewritten whole (WriteState after an update) on a full disk: the states it held
// before must survive the failed rewrite.
// A rewrite that truncated the file in place would leave every state at -1.
TEST_F(IndexFaultTest, ARewriteOfTheStateFileOnAFullDiskKeepsTheEarlierStates) {
    for (rlim_t limit : {0, 4, 16}) {
        SCOPED_TRACE("file size limit " + std::to_string(limit));
        fs::remove_all(root_ + "/pd");
        ASSERT_EQ(Start(), "");
        ScriptSetsState("a.abd", 2);
        ScriptSetsState("b.abd", 7);
        {
            FileSizeLimit full(limit);
            ASSERT_TRUE(full.ok());
            try {
                AssetBundleManager::sExternalSet->WriteState();
            } catch (const std::exception&) {
            }
            AssetBundleManager::ClearAll();
        }
        ASSERT_EQ(Start(), "");
        EXPECT_EQ(AssetBundleManager::sExternalSet->GetState("a.abd"), 2);
        EXPECT_EQ(AssetBundleManager::sExternalSet->GetState("b.abd"), 7);
    }
}

}  // namespace
}  // namespace ovra::AssetBundles::testing
