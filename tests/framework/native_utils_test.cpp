// Native helpers: known digest answers, Base64, the fitting rule, files, images and host look-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/core.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "framework/utils/native_app_utils.h"

namespace {

namespace fs = std::filesystem;
using ovra::NativeAppUtils;
using U = ovra::NativeAppUtils;

// Fixture that gives a test its own directory under the system temp path. The name joins the
// process id and the test name, so parallel runs and neighbouring tests do not see each other's
// files.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        dir = fs::temp_directory_path() / ("ovra_native_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an interrupted run with the same process id must go first, because one
        // test compares a complete directory listing.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Builds a path only; nothing is created, so tests also use it for files that must be missing.
    std::string P(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

struct DigestCase {
    const char* text;
    const char* md5;
    const char* sha1;
};

TEST(NativeDigests, KnownAnswers) {
    const DigestCase cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U::MD5(c.text), c.md5) << c.text;
        // MD5 answers 32 hex digits, while BinaryMD5 answers the 16 raw bytes, which may include
        // zero bytes. The empty text must give 16 as well.
        EXPECT_EQ(U::BinaryMD5(c.text).size(), 16u);
        EXPECT_EQ(U::Sha1ToHex(c.text), c.sha1) << c.text;
    }
    // RFC 2202 test case 2, and the classic fox example.
    EXPECT_EQ(U::HamcSha1ToHex("what do ya want for nothing?", "Jefe"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // The message comes first and the key second. Swapping them would still run but give another
    // digest.
    EXPECT_EQ(U::HamcSha1ToHex("The quick brown fox jumps over the lazy dog", "key"),
              "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
    // Same message and key as above. Base64 is taken over the 20 raw digest bytes, not over their
    // hex text: de 7c 9b becomes "3nyb", and 20 bytes give 28 characters with one "=".
    EXPECT_EQ(U::ToBase64hmac("The quick brown fox jumps over the lazy dog", "key"), "3nybhbi3iqa8ino29wqQcBydtNk=");
}

TEST(NativeDigests, Base64RoundTripsAndRejectsBadText) {
    // One, two and three raw bytes cover two, one and no padding signs. The last case passes its
    // length explicitly, since a plain C string would end at the zero byte; the bytes 00 ff must
    // survive in both directions.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff", 2), "AP8="}};
    for (const auto& [raw, b64] : cases) {
        EXPECT_EQ(U::Base64Encode(raw), b64);
        EXPECT_EQ(U::Base64Decode(b64), raw);
    }
    // Two separate reasons to refuse: "abc" is not a multiple of four characters long, while
    // "a*c=" has a valid length but holds a character outside the alphabet.
    EXPECT_THROW(U::Base64Decode("abc"), std::invalid_argument);
    EXPECT_THROW(U::Base64Decode("a*c="), std::invalid_argument);
}

// In order: the box to fit into, the source size, and the expected result.
struct SizeCase {
    int tw, th, cw, ch, w, h;
};

// The smaller of the two ratios scales both sides, and it never enlarges. For 1024x768 in 512x256
// the ratios are 1/2 and 1/3, so 1/3 wins: 1024/3 is cut to 341 and 768/3 is 256. A 100x50 source
// in a 2048 box stays 100x50.
TEST(NativeSizes, FittingRule) {
    const SizeCase cases[] = {
        {512, 512, 1024, 768, 512, 384},
        {512, 256, 1024, 768, 341, 256},
        {2048, 2048, 100, 50, 100, 50},
        {100, 100, 0, 50, 0, 0},  // an empty source fits as nothing instead of dividing by zero
        {100, 100, 50, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at -1 makes a call that leaves the outputs untouched fail, even in the cases
        // that expect zero.
        int w = -1, h = -1;
        U::GetSize(c.tw, c.th, c.cw, c.ch, w, h);
        EXPECT_EQ(w, c.w) << c.cw << "x" << c.ch;
        EXPECT_EQ(h, c.h) << c.cw << "x" << c.ch;
    }
}

TEST(NativeTime, StampComesFromTheTimeSource) {
    U::SetTimeSource([] { return 1.5; });
    EXPECT_DOUBLE_EQ(U::GetTimeStamp(), 1.5);
    // Null brings back the real clock. The source is static state, so a leftover lambda would
    // freeze the time for later tests in the same process.
    U::SetTimeSource(nullptr);
    // A value this large fits seconds counted from the Unix epoch, not seconds since the process
    // started.
    EXPECT_GT(U::GetTimeStamp(), 1.6e9);
}

using NativeFiles = TempDir;

TEST_F(NativeFiles, ReadWriteMoveCopyAndSizes) {
    // The text read turns a missing file into an empty string, so callers cannot tell it from an
    // empty file. The binary read keeps the two apart through its optional.
    EXPECT_EQ(U::ReadFile(P("missing.txt")), "");
    EXPECT_FALSE(U::ReadBinaryFile(P("missing.bin")).has_value());
    EXPECT_EQ(U::GetFileSize(P("missing.bin")), 0);
    // The two texts differ in content and length, so the later read shows whether the move really
    // replaced the target.
    U::WriteFile(P("a.txt"), "alpha");
    U::WriteFile(P("b.txt"), "bravo!");
    U::MoveFile(P("a.txt"), P("b.txt"));  // replaces the target
    EXPECT_FALSE(U::IsFileExists(P("a.txt")));
    EXPECT_EQ(U::ReadFile(P("b.txt")), "alpha");
    U::CopyFile(P("b.txt"), P("c.txt"));
    EXPECT_EQ(U::GetFileSize(P("c.txt")), 5);
    // Unlike the reads, copy and move throw when the source is missing.
    EXPECT_THROW(U::CopyFile(P("nothing"), P("d.txt")), std::runtime_error);
    EXPECT_THROW(U::MoveFile(P("nothing"), P("d.txt")), std::runtime_error);

    // Neither x nor x/y exists yet, so the parent has to be created too.
    U::CheckDirectory(P("x/y"));
    EXPECT_TRUE(U::IsDirectoryExists(P("x/y")));
    // Entries come back joined to the path that was passed in, not as bare names.
    EXPECT_EQ(U::GetDirectories(P("x")), std::vector<std::string>{P("x/y")});
    // By now a.txt has been moved away, the failed calls have left no d.txt, and the directory x
    // is not listed as a file. The comparison includes the order.
    EXPECT_EQ(U::GetFiles(dir.string()), (std::vector<std::string>{P("b.txt"), P("c.txt")}));
    // x still holds y, so the deletion has to be recursive.
    U::DeleteDirectory(P("x"));
    EXPECT_FALSE(U::IsDirectoryExists(P("x")));
}

TEST_F(NativeFiles, WebLocationsGoThroughTheFetcher) {
    EXPECT_EQ(U::ReadFile("http://example.invalid/a"), "");  // no fetcher: an error reads as empty
    // The fetcher receives the location unchanged and reports success through its return value.
    // Echoing the address in the body lets the test see exactly what was passed.
    U::SetWebFetcher([](const std::string& url, std::string& text) {
        if (url.find("bad") != std::string::npos) return false;
        text = "body of " + url;
        return true;
    });
    EXPECT_EQ(U::ReadFile("jar:file://x!/ok"), "body of jar:file://x!/ok");
    EXPECT_EQ(U::ReadFile("http://host/bad"), "");
    // The same refusal that reads as "" in the text call is an empty optional here.
    EXPECT_FALSE(U::ReadBinaryFile("http://host/bad").has_value());
    // The fetcher is shared static state; the first check of this test relies on none being
    // installed.
    U::SetWebFetcher(nullptr);
}

TEST_F(NativeFiles, AFailedReadSaysWhy) {
    struct Case {
        const char* what;
        std::function<void()> install;
        std::string path, error;
    };
    // Cases run in order and each install replaces the fetcher before it. The last one installs
    // nothing, so the "HTTP 503" loader is still active, which shows that a plain path does not go
    // through it. The trailing blank in its message is part of the expected text.
    const Case cases[] = {
        {"no web loader", [] { U::SetWebFetcher(nullptr); }, "http://host/a", "no web loader"},
        {"a loader without error text",
         [] { U::SetWebFetcher([](const std::string&, std::string&) { return false; }); }, "http://host/a",
         "web request failed"},
        {"a loader that says why",
         [] {
             U::SetWebFetcherWithError([](const std::string&, std::string&, std::string& error) {
                 error = "HTTP 503";
                 return false;
             });
         },
         "http://host/a", "HTTP 503"},
        {"a missing plain file", [] {}, P("missing.bin"), "file not exist "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.install();
        // A new string for each case, so text from the previous failure cannot satisfy the check.
        std::string error;
        EXPECT_FALSE(U::ReadBinaryFileWithError(c.path, error).has_value());
        EXPECT_EQ(error, c.error);
    }
    U::SetWebFetcherWithError([](const std::string& url, std::string& text, std::string&) {
        text = "body of " + url;
        return true;
    });
    std::string error;
    EXPECT_EQ(U::ReadBinaryFileWithError("http://host/ok", error), "body of http://host/ok");
    // A fetcher installed with error text also serves the plain read, so both setters feed the
    // same look-up.
    EXPECT_EQ(U::ReadFile("http://host/ok"), "body of http://host/ok");
    U::SetWebFetcher(nullptr);
}

TEST_F(NativeFiles, FileDigestFailureCarriesThePrefixOnce) {
    U::WriteFile(P("f.bin"), "abc");
    EXPECT_EQ(U::MD5File(P("f.bin")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(U::BinaryMD5File(P("f.bin")), U::BinaryMD5("abc"));
    // Both helpers share one signature, which lets their addresses sit in a single list.
    for (auto fn : {&U::MD5File, &U::BinaryMD5File}) {
        try {
            fn(P("missing.bin"));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            std::string msg = e.what();
            // Searching backwards from position 0 can match only at the start, so this is a
            // "starts with" test.
            EXPECT_EQ(msg.rfind("md5file() fail, error:", 0), 0u) << msg;
            // Starting at index 1 skips the expected prefix and finds a second one, as would
            // appear if two nested calls each added it.
            EXPECT_EQ(msg.find("md5file() fail, error:", 1), std::string::npos) << msg;
        }
    }
}

TEST_F(NativeFiles, CompressImageScalesAndAnswersFalseForBadInput) {
    // Declared before the textures, so it is destroyed after them.
    OvraEngine::Engine engine;
    OvraEngine::Texture2D src(40, 20);
    // 40 x 20 gives the 800 pixels that fill the texture.
    std::vector<OvraEngine::Color> px(800, OvraEngine::Color(1, 0, 0, 1));
    src.SetPixels(px);
    auto png = src.EncodeToPNG();
    U::WriteBinaryFile(P("in.png"), std::string(png.begin(), png.end()));
    // The fitting rule applies: 40x20 in a 10x10 box has ratios 1/4 and 1/2, so the result is
    // 10x5.
    ASSERT_TRUE(U::CompressImage(P("in.png"), P("out.jpg"), 80, 10, 10));
    auto out = U::ReadBinaryFile(P("out.jpg"));
    ASSERT_TRUE(out);
    OvraEngine::Texture2D back;
    ASSERT_TRUE(back.LoadImage(reinterpret_cast<const uint8_t*>(out->data()), out->size()));
    EXPECT_EQ(back.width(), 10);
    EXPECT_EQ(back.height(), 5);
    // A threshold instead of equality, because scaling and image encoding may shift the colour a
    // little.
    EXPECT_GT(back.GetPixel(5, 2).r, 0.9f);

    EXPECT_FALSE(U::CompressImage(P("none.png"), P("o2.jpg"), 80, 10, 10));
    // The file exists but cannot be decoded. That answers false like a missing input, and must not
    // leave an output file behind.
    U::WriteFile(P("junk.png"), "not an image");
    EXPECT_FALSE(U::CompressImage(P("junk.png"), P("o3.jpg"), 80, 10, 10));
    EXPECT_FALSE(U::IsFileExists(P("o3.jpg")));
}

TEST(NativeScale, SamplesAtThePixelsLowerCorner) {
    OvraEngine::Engine engine;
    // The source has no mip chain but the scaled copy must have one, while the format is taken
    // over from the source.
    OvraEngine::Texture2D src(4, 4, OvraEngine::TextureFormat::RGBA32, false);
    std::vector<OvraEngine::Color> px;
    // Red follows x and green follows y, so swapped axes would show up as wrong colours.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) px.emplace_back(x / 3.0f, y / 3.0f, 0, 1);
    src.SetPixels(px);
    auto scaled = U::ScaleTexture(src, 2, 2);
    ASSERT_EQ(scaled->width(), 2);
    EXPECT_EQ(scaled->format(), src.format());
    EXPECT_TRUE(scaled->mipChain());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // Target pixels 0 and 1 sample at 0 and 0.5, not at their centres 0.25 and 0.75. The
            // 0.01 tolerance leaves room for 8-bit rounding, about 0.004 a step.
            OvraEngine::Color want = src.GetPixelBilinear(x / 2.0f, y / 2.0f);
            EXPECT_NEAR(scaled->GetPixel(x, y).r, want.r, 0.01f);
            EXPECT_NEAR(scaled->GetPixel(x, y).g, want.g, 0.01f);
        }
}

TEST(NativeFont, CoverageOfTheDefaultFont) {
    OvraEngine::Font* font = OvraEngine::Font::GetDefault();
    // Font look-up depends on the machine, so a null font skips the test before it is used.
    if (!font) GTEST_SKIP() << "no default font installed";
    // With no characters to look for, nothing can be missing.
    EXPECT_TRUE(U::CheckStringVisibleInFont("", font));
    EXPECT_TRUE(U::CheckStringVisibleInFont("Hello", font));
    EXPECT_FALSE(U::CheckStringVisibleInFont("A\xE4\xB8\xAD", font));   // a CJK character DejaVu lacks
    EXPECT_FALSE(U::CheckStringVisibleInFont("\xF0\x9F\x98\x80", font));  // surrogate units are never glyphs
}

TEST(NativeNet, HostLookUpAnswersTheFirstAddressAndLogsIt) {
    OvraEngine::LogCapture log;
    OvraEngine::Debug::SetConsoleOutput(false);
    // The stub keeps the test off the network: one known name with two addresses, and an empty
    // list for other names, which the look-up must turn into an exception.
    ovra::NetWorkUtil::SetResolver([](const std::string& host) {
        return host == "game.test" ? std::vector<std::string>{"10.0.0.7", "10.0.0.8"} : std::vector<std::string>{};
    });
    EXPECT_EQ(ovra::NetWorkUtil::GetHostAddress("game.test"), "10.0.0.7");
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Log, "GetHostAddresses, host:game.test, ip:10.0.0.7"));
    EXPECT_THROW(ovra::NetWorkUtil::GetHostAddress("nowhere.test"), std::runtime_error);
    ovra::NetWorkUtil::SetResolver(nullptr);
    // With the stub removed, a numeric address needs no name server and must come back as it is.
    EXPECT_EQ(ovra::NetWorkUtil::GetHostAddress("127.0.0.1"), "127.0.0.1");
    std::string ip = U::GetLocalIP();
    // A machine without a usable network may answer an empty string; otherwise a dotted address is
    // expected.
    EXPECT_TRUE(ip.empty() || ip.find('.') != std::string::npos) << ip;
}

}  // namespace
