// Helpers for the asset tests: bundles built in memory or into a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_format.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace OvraEngine::testing {

// The characters are copied byte for byte with no terminator added, so the stored length equals
// data.size(), and zero bytes inside the string are kept. The kind stays at its default.
inline bundle::EntrySource Entry(std::string name, std::string type, std::string data, int parent = -1,
                                 bundle::Compression c = bundle::Compression::None) {
    bundle::EntrySource e;
    e.name = std::move(name);
    e.type = std::move(type);
    e.data.assign(data.begin(), data.end());
    e.parent = parent;
    e.compression = c;
    return e;
}

inline bundle::EntrySource Text(std::string name, std::string text, bundle::Compression c = bundle::Compression::None) {
    return Entry(std::move(name), "OvraEngine.TextAsset", std::move(text), -1, c);
}

// Entry has no parameter for the kind, so it is set on the returned value. Without that step the
// JSON would be packed with the default kind.
inline bundle::EntrySource SceneEntry(std::string name, std::string json) {
    auto e = Entry(std::move(name), "OvraEngine.SceneAsset", std::move(json));
    e.kind = bundle::EntryKind::Scene;
    return e;
}

inline std::vector<uint8_t> Build(const std::string& name, const std::vector<bundle::EntrySource>& entries,
                                  const std::string& key = {}) {
    std::vector<uint8_t> out;
    std::string error;
    // ASSERT_TRUE cannot be used here because it needs a function returning void. A failed write
    // marks the test as failed, but the caller still receives whatever is in out.
    EXPECT_TRUE(bundle::WriteBundle(name, entries, key, out, &error)) << error;
    return out;
}

// A scratch folder per test, removed afterwards.
class ScratchDir {
public:
    // Must be constructed while a test is running, since the folder name comes from the current
    // test, as in BundleToolTest.EncryptedBuildsAtAnOffset. Tests with different names therefore
    // never share files.
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::path(OVRA_BUILD_DIR) / "test-scratch" / "assets" /
                (std::string(info->test_suite_name()) + "." + info->name());
        // Clears files left by a run that ended before its destructor could.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // Replaces an existing file. With prefix 64, bytes 0 to 63 are filler and the content starts
    // at byte 64.
    std::string Write(const std::string& file, const std::vector<uint8_t>& bytes, size_t prefix = 0) const {
        const auto p = path_ / file;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        const std::string pad(prefix, 'x');
        out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::string WriteText(const std::string& file, const std::string& text) const {
        return Write(file, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path path_;
};

// A fresh engine, a log capture and no bundles left over from another test.
class AssetTest : public ::testing::Test {
protected:
    AssetTest() {
        Debug::SetConsoleOutput(false);
        AssetBundle::UnloadAllAssetBundles(true);
        AssetBundle::SetAssetBundleDecryptKey("");
        AssetBundle::SetRequestFrames(1);
        InitializeAssets();
    }
    // This body runs before the members are destroyed, so bundles are unloaded while engine_ still
    // exists.
    ~AssetTest() override {
        AssetBundle::UnloadAllAssetBundles(true);
        AssetBundle::SetAssetBundleDecryptKey("");
        AssetBundle::SetRequestFrames(1);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine_.Tick(1.0 / 30);
    }

    Engine engine_;
    LogCapture log_;
    ScratchDir dir_;
};

}  // namespace OvraEngine::testing
