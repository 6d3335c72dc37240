// The demo end to end, as `make run` does it: scripts/build-demo.sh builds a data folder whose
// shipped bundles (<data>/Linux/) carry the script packs, assets, a scene and the index files;
// the real gameclient starts on it, loads from the bundles and quits cleanly. And the runner's
// bundle settings from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs the program with its arguments (no shell), its output added to `output`; answers its exit
// status, -1 when it could not run.
int RunProgram(std::vector<std::string> args, const fs::path& output) {
    return ovra::testing::ExitCode(ovra::testing::RunChild(std::move(args), output, output, true));
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Demo, BuildsShippedBundlesAndRunsFromThemToACleanQuit) {
    const fs::path dir = fs::temp_directory_path() / ("ovra_demo_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path out = dir / "output.txt";
    const fs::path data = dir / "data";

    ASSERT_EQ(RunProgram({"bash", std::string(OVRA_SOURCE_DIR) + "/scripts/build-demo.sh", OVRA_BUILD_DIR, data.string()}, out), 0)
        << ReadAll(out);
    for (const char* f : {"Linux", "_AssetBundleSet.txt", "_AssetBundleSubset.txt", "_AssetBundleSetVersion.txt",
                          "_AssetBundleState.txt", "sctexture_m.abd", "demo.text.abd", "_map.demoroom.abd"})
        EXPECT_TRUE(fs::is_regular_file(data / "Linux" / f)) << f;
    EXPECT_FALSE(fs::exists(data / "sctexture_m"));  // the packs ship only inside bundles

    ASSERT_EQ(RunProgram({OVRA_GAMECLIENT, "--data", data.string(), "--persistent", (dir / "persist").string(), "--frames",
                   "300"},
                  out),
              0)
        << ReadAll(out);
    const std::string log = ReadAll(dir / "persist" / "gamelog.txt");
    for (const char* line : {"demo: GameInit", "demo: text asset 'welcome' loaded at once",
                             "demo: shader table: Game/Scene/SceneLand found",
                             "demo: event 401: text asset 'tips' arrived: Tip:",
                             "demo: event 401: scene 'DemoRoom' loaded, its root is in place",
                             "demo: reloaded demo.greeting", "demo: GameDestroy after"})
        EXPECT_THAT(log, HasSubstr(line));
    // The persistent copy of the shipped index was made at this first start.
    EXPECT_TRUE(fs::is_regular_file(dir / "persist" / "Linux" / "_AssetBundleInnerMD5.txt"));
    fs::remove_all(dir);
}

TEST(GameClientBundleSettings, AMaskThatIsNotAByteStopsTheStart) {
    const fs::path dir = fs::temp_directory_path() / ("ovra_mask_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    const fs::path out = dir / "output.txt";
    for (const char* bad : {"256", "0x1FF", "-3", "mask"}) {
        ::setenv("OVRA_BUNDLE_MASK", bad, 1);
        fs::remove(out);
        EXPECT_EQ(RunProgram({OVRA_GAMECLIENT, "--data", (dir / "data").string(), "--persistent", (dir / "p").string(),
                              "--frames", "1"},
                             out),
                  2)
            << bad;
        EXPECT_THAT(ReadAll(out), HasSubstr(std::string("OVRA_BUNDLE_MASK '") + bad + "' is not a byte")) << bad;
    }
    ::setenv("OVRA_BUNDLE_MASK", "0x5A", 1);
    ::setenv("OVRA_BUNDLE_KEY_PREFIX", "Qwert", 1);
    EXPECT_EQ(RunProgram({OVRA_GAMECLIENT, "--data", (dir / "data").string(), "--persistent", (dir / "p").string(),
                          "--frames", "1"},
                         out),
              0)
        << ReadAll(out);
    ::unsetenv("OVRA_BUNDLE_MASK");
    ::unsetenv("OVRA_BUNDLE_KEY_PREFIX");
    fs::remove_all(dir);
}

}  // namespace
