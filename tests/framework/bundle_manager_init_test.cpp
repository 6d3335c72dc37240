// Start-up: the sdk_info switches and the decryption key, the refresh decisions for the external
// and the download index (never from an index that could not be read), the manifest-bundle copy
// and the marker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/framework/bundle_manager_fixture.h"

namespace ovra::AssetBundles::testing {
namespace {

using OvraEngine::LogType;

// A state file of no records: what a refresh never writes for a listed folder.
const std::string kSentinelState(4, '\0');

// Each test starts from a shipped index of version 5 that lists a.abd, whose text asset t reads
// "a", with the subset 10_app over it. Nothing is initialized yet, so a test can still alter the
// folders or switches before its first start.
class InitTest : public BundleManagerTest {
protected:
    void SetUp() override { WriteInnerFolder({{"a.abd", {{"t", "a"}}, {}}}, {{"10_app", {"a.abd"}}}, 5); }

    // The marker lies in the external folder and holds the md5 of the shipped index that the last
    // committed refresh came from. Comparing it with InnerMd5 tells whether a refresh was
    // committed.
    static std::string Marker() { return ReadAll(External() + AssetBundleConst::inner_md5_filename); }
    // Takes the md5 recorded in the shipped version file. The optional is dereferenced unchecked,
    // so that file has to be present and decodable when this is called.
    static std::string InnerMd5() { return *AssetBundleSet::DecodeVersion(ReadAll(Inner() + AssetBundleConst::set_version_filename))->md5; }
    // Marks both persistent indexes so a later refresh shows.
    static void MarkPersistentIndexes() {
        // Only the state files are overwritten. The version, set and subset files stay intact, so
        // the marking itself gives the next start no reason to refresh.
        WriteAll(External() + AssetBundleConst::state_filename, kSentinelState);
        WriteAll(Download() + AssetBundleConst::state_filename, kSentinelState);
    }
    // Meaningful only after MarkPersistentIndexes: a refresh replaces the state file, so any
    // content other than the sentinel means that one ran.
    static bool ExternalRefreshed() { return ReadAll(External() + AssetBundleConst::state_filename) != kSentinelState; }
    static bool DownloadRefreshed() { return ReadAll(Download() + AssetBundleConst::state_filename) != kSentinelState; }
    // Acts as a new process start on the same folders: ClearAll drops the loaded sets, so
    // Initialize has to read them from disk again. The log is emptied in between, so later log
    // checks see this start alone.
    void Restart() {
        AssetBundleManager::ClearAll();
        log_.Clear();
        AssetBundleManager::Initialize();
    }
};

TEST_F(InitTest, AFirstStartCopiesTheShippedIndexEverywhere) {
    AssetBundleManager::Initialize();
    EXPECT_TRUE(log_.Contains(LogType::Log, "AssetBundleManager Initialize start:False"));
    EXPECT_TRUE(log_.Contains(LogType::Log, "AssetBundleManager inner:5:" + Inner()));
    EXPECT_TRUE(log_.Contains(LogType::Log, "AssetBundleManager refresh External::" + InnerMd5()));
    EXPECT_TRUE(log_.Contains(LogType::Log, "AssetBundleManager external:5:" + External()));
    EXPECT_TRUE(log_.Contains(LogType::Log, "AssetBundleManager download:5:" + Download()));
    EXPECT_EQ(Marker(), InnerMd5());
    EXPECT_EQ(ReadAll(External() + "Linux"), ReadAll(Inner() + "Linux"));  // the manifest bundle
    for (const char* file : {AssetBundleConst::set_filename, AssetBundleConst::subset_filename,
                             AssetBundleConst::state_filename, AssetBundleConst::set_version_filename}) {
        EXPECT_TRUE(fs::exists(External() + file)) << file;
        EXPECT_TRUE(fs::exists(Download() + file)) << file;
    }
    ASSERT_TRUE(AssetBundleManager::sExternalSet && AssetBundleManager::sDownloadSet);
    EXPECT_EQ(AssetBundleManager::sExternalSet->list_.count("a.abd"), 1u);
    EXPECT_EQ(AssetBundleManager::sDownloadSet->list_.count("a.abd"), 1u);
    EXPECT_TRUE(AssetBundleManager::sExternalSet->manifest_);
    // inner_md5_ was filled from the bundle files as they were written, so this compares the
    // manager's answer with the real checksum and not with another index.
    EXPECT_EQ(AssetBundleManager::GetABMD5("a.abd"), inner_md5_.at("a.abd"));
    // The download version file that does not exist yet is noted, not an error.
    EXPECT_TRUE(log_.Contains(LogType::Log, "ReadVersion fail:" + Download()));
    EXPECT_EQ(log_.Count(LogType::Error), 0u);
}

TEST_F(InitTest, RefreshDecisions) {
    // One row is a change made between two starts and the indexes that the second start should
    // refresh because of it. The change receives the fixture so that a row can rewrite the shipped
    // folder.
    struct Case {
        const char* what;
        std::function<void(InitTest&)> change;  // after a first start, before the next
        bool external, download;
    };
    // The external and the download index are decided separately: a new shipped index refreshes
    // both, while damage to one persistent version file refreshes just that side.
    const Case cases[] = {
        {"nothing changed", [](InitTest&) {}, false, false},
        {"a new shipped index",
         [](InitTest& t) { t.WriteInnerFolder({{"a.abd", {{"t", "a2"}}, {}}, {"b.abd", {{"t", "b"}}, {}}}, {{"10_app", {"a.abd"}}}, 6); },
         true, true},
        {"a lower external version alone",
         [](InitTest&) {
             // Version 4 is below the shipped 5, but the md5 is taken from the set file in place,
             // so the checksum gives no reason to refresh and the number has to.
             WriteAll(External() + AssetBundleConst::set_version_filename,
                      AssetBundleSet::EncodeVersion(4, NativeAppUtils::MD5File(External() + AssetBundleConst::set_filename), "t"));
         },
         true, false},
        {"an unreadable external version",
         [](InitTest&) { fs::remove(External() + AssetBundleConst::set_version_filename); }, true, false},
        {"an unreadable download version",
         [](InitTest&) { fs::remove(Download() + AssetBundleConst::set_version_filename); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row needs its own first start: the persistent folder is emptied and the shipped
        // index put back to version 5, since an earlier row raised it to 6. The sentinels go in
        // after that first start, because it writes the state files itself.
        fs::remove_all(root_ + "/pd");
        WriteInnerFolder({{"a.abd", {{"t", "a"}}, {}}}, {{"10_app", {"a.abd"}}}, 5);
        Restart();
        MarkPersistentIndexes();
        c.change(*this);
        Restart();
        EXPECT_EQ(ExternalRefreshed(), c.external);
        EXPECT_EQ(log_.Contains(LogType::Log, "AssetBundleManager refresh External:"), c.external);
        EXPECT_EQ(DownloadRefreshed(), c.download);
        // Holds for the rows without a refresh too, as the first start of the row has already
        // written the marker.
        EXPECT_EQ(Marker(), InnerMd5());
        // Each set holds the version file as it is after the refresh, not as the decision read it.
        for (const auto* set : {AssetBundleManager::sExternalSet.get(), AssetBundleManager::sDownloadSet.get()}) {
            ASSERT_TRUE(set);
            const auto on_disk = AssetBundleSet::DecodeVersion(ReadAll(set->path_ + AssetBundleConst::set_version_filename));
            ASSERT_TRUE(on_disk) << set->path_;
            EXPECT_EQ(set->svn_version_, on_disk->version) << set->path_;
            EXPECT_EQ(set->md5_, on_disk->md5) << set->path_;
            // In the lower-version row this shows the external set going from 4 to 5 in memory,
            // not just on disk.
            EXPECT_EQ(set->svn_version_, AssetBundleManager::sInnerSet->svn_version_) << set->path_;
        }
    }
}

TEST_F(InitTest, AShippedIndexThatCannotBeReadRefreshesNothing) {
    AssetBundleManager::Initialize();
    const std::string marker = Marker();
    // Marked once for all three passes: no pass may refresh, so the sentinels have to survive the
    // whole loop.
    MarkPersistentIndexes();
    const std::string external_set = ReadAll(External() + AssetBundleConst::set_filename);
    for (const char* missing : {AssetBundleConst::set_version_filename, AssetBundleConst::set_filename,
                                AssetBundleConst::subset_filename}) {
        SCOPED_TRACE(missing);
        // Version 7 would call for a refresh of both indexes. With one of its files then removed,
        // the shipped index is no longer complete enough to be a source, and the older persistent
        // one has to stay.
        WriteInnerFolder({{"a.abd", {{"t", "a"}}, {}}}, {{"10_app", {"a.abd"}}}, 7);
        fs::remove(Inner() + missing);
        Restart();
        EXPECT_FALSE(ExternalRefreshed());
        EXPECT_FALSE(DownloadRefreshed());
        EXPECT_EQ(ReadAll(External() + AssetBundleConst::set_filename), external_set);
        EXPECT_EQ(Marker(), marker);
        EXPECT_TRUE(log_.Contains(LogType::Error, "refresh External skipped"));
        // The persistent index is still in use.
        EXPECT_EQ(AssetBundleManager::sExternalSet->list_.count("a.abd"), 1u);
        EXPECT_TRUE(AssetBundleManager::IsSubsetValid("10_app"));
    }
}

// The download refresh copies the persistent index: one without its subset map is no source.
TEST_F(InitTest, APersistentIndexWithoutItsSubsetMapIsNotCopiedToTheDownloadFolder) {
    AssetBundleManager::Initialize();
    const std::string download_subset = ReadAll(Download() + AssetBundleConst::subset_filename);
    const std::string marker = Marker();
    fs::remove(External() + AssetBundleConst::subset_filename);
    // Without its version file the download index is due for a refresh, whose source would be the
    // external index that has just lost its subset file.
    fs::remove(Download() + AssetBundleConst::set_version_filename);
    Restart();
    EXPECT_EQ(ReadAll(Download() + AssetBundleConst::subset_filename), download_subset);
    // The skipped refresh leaves the folder untouched, so the removed version file is not
    // recreated and the next start can try again.
    EXPECT_FALSE(fs::exists(Download() + AssetBundleConst::set_version_filename));
    EXPECT_EQ(Marker(), marker);
    EXPECT_TRUE(log_.Contains(LogType::Error, "refresh Download skipped"));
    ASSERT_TRUE(AssetBundleManager::sDownloadSet);
    // The download folder still has its own subset file, and the set is loaded from that.
    EXPECT_EQ(AssetBundleManager::sDownloadSet->subset_map_.count("10_app"), 1u);
}

TEST_F(InitTest, APersistentManifestBundleThatFailsItsMd5IsNotUsed) {
    // Both bundles are shipped without dependencies, so a link from a to b can come only from the
    // manifest written below.
    WriteInnerFolder({{"a.abd", {{"t", "a"}}, {}}, {"b.abd", {{"t", "b"}}, {}}}, {{"10_app", {"a.abd", "b.abd"}}}, 5);
    AssetBundleManager::Initialize();
    ASSERT_TRUE(AssetBundleManager::sExternalSet->manifest_);
    // The persistent manifest changed behind the index: a now depends on b.
    WriteManifestBundle(External(), {{"a.abd", {}, {"b.abd"}}, {"b.abd", {}, {}}});
    Restart();
    EXPECT_FALSE(AssetBundleManager::sExternalSet->manifest_);
    EXPECT_TRUE(log_.Contains(LogType::Error, "does not match its md5"));
    EXPECT_TRUE(log_.Contains(LogType::Error, "external manifest bundle not used"));
    // The shipped manifest is the one followed: a depends on nothing.
    ASSERT_NE(AssetBundleManager::LoadAssetBundle("a.abd"), nullptr);
    // Had the altered manifest been followed, loading a.abd would have brought in b.abd as its
    // dependency.
    EXPECT_FALSE(AssetBundleManager::_sABDict.count("b.abd"));
}

// A manifest bundle the shipped folder lacks is no I/O failure: the refresh is logged and
// committed, and the start goes on. A copy that fails part-way throws instead (IndexFaultTest).
TEST_F(InitTest, AManifestBundleThatIsNotShippedIsLoggedAndTheRefreshCommitted) {
    // The index still lists Linux with its md5; only the bundle file is gone.
    fs::remove(Inner() + "Linux");
    EXPECT_NO_THROW(AssetBundleManager::Initialize());
    EXPECT_TRUE(log_.Contains(LogType::Error, "cannot copy " + Inner() + "Linux"));
    EXPECT_EQ(Marker(), InnerMd5());
    EXPECT_TRUE(fs::exists(Download() + AssetBundleConst::set_version_filename));
    EXPECT_TRUE(AssetBundleManager::IsSubsetValid("10_app"));
    // No manifest exists in any folder here, yet a bundle without dependencies still loads.
    const auto asset = AssetBundleManager::LoadAssetSync("a.abd", "t", nullptr);
    auto* text = dynamic_cast<OvraEngine::TextAsset*>(asset.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "a");
}

// A shipped folder reached through the web loader (a package URL): the manifest bundle's failed
// fetch names the loader's reason.
TEST_F(InitTest, AManifestBundleFetchThatFailsLogsTheLoadersError) {
    const std::string local = root_ + "/sa";
    const std::string url = "jar:file://" + local;
    // Serves the local folder under the package URL. The platform folder is itself called Linux,
    // so the manifest bundle's address ends in /Linux/Linux, while the index files end in their
    // own names and pass the ends_with check. The strings are captured by value because the
    // fetcher is kept beyond this statement.
    NativeAppUtils::SetWebFetcherWithError([local, url](const std::string& u, std::string& text, std::string& error) {
        if (u.rfind(url, 0) != 0 || u.ends_with("/Linux")) {
            error = "HTTP 404";
            return false;
        }
        text = ReadAll(local + u.substr(url.size()));
        return true;
    });
    OvraEngine::Application::set_streamingAssetsPath(url);
    AssetBundleManager::Initialize();
    // Has to come before InnerMd5 below, which opens the version file as a plain local path. The
    // expected messages are therefore built from url and not from Inner().
    OvraEngine::Application::set_streamingAssetsPath(local);
    // The fetcher is static state and would otherwise carry over into later tests.
    NativeAppUtils::SetWebFetcher(nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "_ReadFile error:HTTP 404:" + url + "/Linux/Linux"));
    EXPECT_TRUE(log_.Contains(LogType::Log, "AssetBundleManager inner:5:" + url + "/Linux/"));
    EXPECT_EQ(Marker(), InnerMd5());
}

TEST_F(InitTest, WithHashNamesTheManifestBundleIsCopiedUnderItsHashName) {
    // Drops the folder SetUp wrote under plain names, so nothing can be found there except by hash
    // name.
    fs::remove_all(Inner());
    WriteAll(root_ + "/sa/sdk_info", R"({"use_hash_name": true, "use_hash_path": true})");
    AssetBundleManager::use_hash_name = true;  // the writers below follow the switches too
    AssetBundleManager::use_hash_path = true;
    const auto a = Build("a.abd", {Text("t", "hashed")});
    // With hash paths a file lies in a folder named after the first two characters of its hash
    // name: a1b2c3d4 is stored as a1/a1b2c3d4, and ff00ee11 as ff/ff00ee11.
    WriteAll(Inner() + "a1/a1b2c3d4", std::string(a.begin(), a.end()));
    OvraEngine::AssetBundleManifest manifest;
    manifest.SetBundle("a.abd", {});
    const auto m = Build("Linux", {OvraEngine::testing::Entry("AssetBundleManifest", "OvraEngine.AssetBundleManifest", manifest.ToJson())});
    WriteAll(Inner() + "ff/ff00ee11", std::string(m.begin(), m.end()));
    {
        // Written by hand because WriteInnerFolder stores plain names. The md5 sums are those of
        // the real files, whereas the size of 1 is a filler, and the loads below succeed with it.
        AssetBundleSet set(Inner(), true);
        set.Add("a.abd", NativeAppUtils::MD5File(Inner() + "a1/a1b2c3d4"), 1, std::optional<std::string>("a1b2c3d4"));
        set.Add("Linux", NativeAppUtils::MD5File(Inner() + "ff/ff00ee11"), 1, std::optional<std::string>("ff00ee11"));
        set.subset_map_["10_app"] = SubsetInfo{"10_app", {}, {"a.abd"}};
        set.svn_version_ = 2;
        set.WriteSet();
        set.WriteSubset();
        set.WriteVersion();
    }
    AssetBundleManager::Initialize();
    EXPECT_TRUE(log_.Contains(LogType::Log, "AssetBundleManager Initialize start:True"));
    // The copy keeps both the hash name and its folder, byte for byte.
    EXPECT_EQ(ReadAll(External() + "ff/ff00ee11"), std::string(m.begin(), m.end()));
    EXPECT_TRUE(AssetBundleManager::sExternalSet->manifest_);
    auto asset = AssetBundleManager::LoadAssetSync("a.abd", "t", nullptr);
    auto* text = dynamic_cast<OvraEngine::TextAsset*>(asset.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "hashed");
}

// ---- sdk_info ----------------------------------------------------------------------------------

class SdkInfoTest : public InitTest {
protected:
    // The file lies in the streaming-assets root, beside the platform folder, and has to be
    // written before Initialize reads it.
    void WriteSdkInfo(const std::string& json) { WriteAll(root_ + "/sa/sdk_info", json); }
};

TEST_F(SdkInfoTest, SwitchesComeFromTheFileWithTheirDefaults) {
    // Asks for hash paths without hash names, and leaves out the encryption switch so that its
    // default shows.
    WriteSdkInfo(R"({"use_hash_path": true, "ab_offset": 16, "mask_key": ""})");
    AssetBundleManager::Initialize();
    EXPECT_FALSE(AssetBundleManager::use_hash_name);
    EXPECT_FALSE(AssetBundleManager::use_hash_path);  // only together with hash names
    EXPECT_EQ(AssetBundleManager::ab_offet, 16u);
    EXPECT_FALSE(AssetBundleManager::res_encrypt);
    EXPECT_FALSE(OvraEngine::AssetBundle::HasDecryptKey());  // an empty key sets none
}

TEST_F(SdkInfoTest, AKeyOfTheWrongKindRaises) {
    // All four documents parse as JSON but have the wrong shape: a number for a boolean, a string
    // for a number, a number for a string, and an array in place of the object. That raises,
    // unlike text that does not parse at all.
    for (const char* doc : {R"({"use_hash_name": 1})", R"({"ab_offset": "16"})", R"({"mask_key": 5})", "[1]"}) {
        WriteSdkInfo(doc);
        EXPECT_THROW(AssetBundleManager::Initialize(), nlohmann::json::exception) << doc;
    }
}

// A file that is not JSON at all is bad input: the start goes on with the switches as they were,
// and says why.
TEST_F(SdkInfoTest, AFileThatIsNotJsonKeepsTheSwitches) {
    // Covers broken syntax, an empty file and a document cut off after a complete pair. The pair
    // in the last one must not take effect, as the file is rejected as a whole.
    for (const char* doc : {"{not json", "", "{\"use_mask\": true"}) {
        SCOPED_TRACE(doc);
        AssetBundleManager::ClearAll();
        AssetBundleManager::use_hash_name = false;
        AssetBundleManager::res_encrypt = false;
        WriteSdkInfo(doc);
        // A fresh capture for each pass, so the message from one document cannot satisfy the check
        // for the next.
        OvraEngine::LogCapture capture;
        EXPECT_NO_THROW(AssetBundleManager::Initialize());
        EXPECT_FALSE(AssetBundleManager::res_encrypt);
        EXPECT_TRUE(capture.Contains(OvraEngine::LogType::Error, "is not valid JSON, the defaults stay"));
        EXPECT_TRUE(AssetBundleManager::sInnerSet != nullptr);  // the start went on
    }
}

// The bundle is built with the prefix followed by the configured part, and can be read only if the
// manager joins the two in the same order. Two prefixes show that the setting is used and not a
// fixed text.
TEST_F(SdkInfoTest, TheDecryptionKeyIsThePrefixSettingAndTheConfiguredKey) {
    for (const std::string prefix : {"Ovrak", "Qwert"}) {
        SCOPED_TRACE(prefix);
        AssetBundleManager::ClearAll();
        // Set before Initialize, which is where the configured part is read and the key put
        // together.
        AssetBundleManager::SetKeyPrefix(prefix);
        const auto bytes = Build("k.abd", {Text("t", "secret")}, prefix + "abc");
        WriteAll(Inner() + "k.abd", std::string(bytes.begin(), bytes.end()));
        WriteSdkInfo(R"({"mask_key": "abc"})");
        AssetBundleManager::Initialize();
        // Holds the configured part alone, without the prefix.
        EXPECT_EQ(AssetBundleManager::res_encrypt_key, "abc");
        // The index written by SetUp does not list k.abd, so it is entered by hand before the
        // load.
        AssetBundleManager::valid_bundles["k.abd"] = 1;
        auto asset = AssetBundleManager::LoadAssetSync("k.abd", "t", nullptr);
        auto* text = dynamic_cast<OvraEngine::TextAsset*>(asset.get());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), "secret");
    }
}

}  // namespace
}  // namespace ovra::AssetBundles::testing
