/*
 * Checks the upload client from the bottom up: escaping, canonical strings, digests, log masking
 * and reply parsing as plain functions, then whole uploads against a local storage server. An
 * upload first asks for a token and then sends the data with it; an expired-token answer starts
 * both steps again, a limited number of times, before the callback gets the outcome. Callbacks
 * arrive from Engine::Tick, so a test has to tick for anything to complete. The clock, base
 * address, logging switch and timeout are process-wide settings, which the fixture sets before
 * each test or puts back after it.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "framework/utils/native_app_utils.h"
#include "platform/quv/quv.h"
#include "quv_test_server.h"

using namespace OvraEngine;
using namespace ovra::KIVOQUV;

namespace {

// 2026-12-27T15:04:05Z
constexpr double kFixedNow = 1798383845.0;

// Copies the string's full length, embedded zero bytes included.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Escaping works on bytes, not characters: a two-byte UTF-8 letter becomes two escapes, "%C3%A9".
// Hex digits are upper case, a space becomes %20 rather than a plus, and the marks ! * ' ( ) are
// escaped too. A signature depends on such details, since both ends must build identical text.
TEST(QUVUtilTest, EscapesEverythingButUnreservedBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"(x)", "%28x%29"},
        {"!*'", "%21%2A%27"},
        {"a/b?c=d&e", "a%2Fb%3Fc%3Dd%26e"},
        {"\xC3\xA9", "%C3%A9"},
        {"2026-12-27T15:04:05Z", "2026-12-27T15%3A04%3A05Z"},
        {"", ""},
    };
    for (auto [in, out] : cases) EXPECT_EQ(QUVUtil::URLEscapeDataEncode(in), out) << in;
}

// Sorting by name gives ak, empty, key whatever the order of insertion, and a parameter with an
// empty value keeps its "=". Signing would fail if the order depended on the caller.
TEST(QUVUtilTest, CanonicalQueryIsSortedAndIgnoresInsertionOrder) {
    EXPECT_EQ(QUVUtil::GetCanonicalQueryString({}), "");
    Parameters a = {{"key", "my file(1).txt"}, {"ak", "A K"}, {"empty", ""}};
    Parameters b = {{"empty", ""}, {"ak", "A K"}, {"key", "my file(1).txt"}};
    EXPECT_EQ(QUVUtil::GetCanonicalQueryString(a), "ak=A%20K&empty=&key=my%20file%281%29.txt");
    EXPECT_EQ(QUVUtil::GetCanonicalQueryString(a), QUVUtil::GetCanonicalQueryString(b));
}

TEST(QUVUtilTest, CanonicalHeadersTrimLowerEscapeAndSort) {
    EXPECT_EQ(QUVUtil::GetCanonicalHeaders(Parameters{}), "");
    std::vector<std::pair<std::string, std::optional<std::string>>> h = {
        {" X-Jeb-Date ", std::string(" 2026-12-27T15:04:05Z ")},
        {"Content-MD5", std::string("abc")},
        {"", std::string("dropped")},
        {"Content-Length", std::nullopt},
    };
    // Names are trimmed and lowered, values trimmed and escaped, and lines sorted by name. A
    // missing value leaves "content-length:" with nothing after the colon, while an entry with an
    // empty name is dropped. Lines are joined by a newline with none at the end.
    EXPECT_EQ(QUVUtil::GetCanonicalHeaders(h), "content-length:\ncontent-md5:abc\nx-jeb-date:2026-12-27T15%3A04%3A05Z");
}

TEST(QUVUtilTest, DigestsMatchKnownAnswers) {
    // HMAC-SHA256 known answer (key "Jefe").
    EXPECT_EQ(QUVUtil::Sha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(QUVUtil::MD5Hash(B("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(QUVUtil::MD5Hash(B("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(QUVUtilTest, IsoTimeFromTheReplaceableClock) {
    // The extra 0.75 s shows that fractions are cut off, not rounded up to the next second.
    ovra::NativeAppUtils::SetTimeSource([] { return kFixedNow + 0.75; });
    EXPECT_EQ(QUVUtil::FormatUtcNowISO8601(), "2026-12-27T15:04:05Z");
    ovra::NativeAppUtils::SetTimeSource(nullptr);
    EXPECT_EQ(QUVUtil::FormatUtcISO8601(0), "1970-01-01T00:00:00Z");
}

TEST(QUVUtilTest, SecretIsMaskedInTheLogText) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"retCode":0,"data":{"ak":"A","sk":"S3cr\"et"}})", R"({"retCode":0,"data":{"ak":"A","sk":"***"}})"},
        {R"({"data": {"sk" : "S", "ak":"A"}})", R"({"data": {"sk" : "***", "ak":"A"}})"},
        {R"({"data":{"sk":12345}})", R"({"data":{"sk":"***"}})"},
        {R"({"data":{"sk":"trunc)", R"({"data":{"sk":"***")"},  // a cut-off reply is masked as well
        {R"({"retCode":99001})", R"({"retCode":99001})"},
        {R"({"name":"sk","sk":"S","again":{"sk":"T"}})", R"({"name":"sk","sk":"***","again":{"sk":"***"}})"},
        {R"({"sk":)", R"({"sk":"***")"},
        // Names the reply reader decodes to "sk" are masked as well.
        {R"({"data":{"ak":"A","s\u006b":"S"}})", R"({"data":{"ak":"A","s\u006b":"***"}})"},
        {R"({"\u0073\u006B" : "S"})", R"({"\u0073\u006B" : "***"})"},
        {R"({"s\/k":"S","s\\k":"T"})", R"({"s\/k":"S","s\\k":"T"})"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(QUVUtil::MaskSecret(in), out) << in;
}

// 4294967296 is 2^32, which would turn into 0, the success code, if it were cut to 32 bits. Values
// out of range therefore give DefaultErrorCode, also when written as a string. -2147483648 is the
// lowest value that still fits, numeric strings are read as numbers, and 99003.5 loses its
// fraction.
TEST(QUVReplyTest, ACodeOutsideThe32BitRangeIsNoCode) {
    const std::pair<const char*, int32_t> cases[] = {
        {R"({"retCode":0,"data":{"ak":"A","sk":"S"}})", 0},
        {R"({"retCode":4294967296,"data":{"ak":"A","sk":"S"}})", AuthResponse::DefaultErrorCode},
        {R"({"retCode":18446744073709551615,"data":{"ak":"A","sk":"S"}})", AuthResponse::DefaultErrorCode},
        {R"({"retCode":1e300,"data":{"ak":"A","sk":"S"}})", AuthResponse::DefaultErrorCode},
        {R"({"retCode":"4294967296","data":{"ak":"A","sk":"S"}})", AuthResponse::DefaultErrorCode},
        {R"({"retCode":-2147483648,"data":{}})", -2147483648},
        {R"({"retCode":"99001"})", 99001},
        {R"({"retCode":99003.5})", 99003},
    };
    for (auto [body, code] : cases) {
        // Braces are needed: with parentheses this line would declare a function instead of an
        // object.
        AuthResponse auth{std::string(body)};
        EXPECT_EQ(auth.code, code) << body;
        EXPECT_EQ(auth.success, code == 0) << body;
        EXPECT_EQ(UploadResponse{std::string(body)}.code, code) << body;
    }
}

// Unlike the canonical query, the address keeps the order given. The first parameter is joined
// with "?" or, if the address already has a query, with "&"; without parameters nothing is added.
TEST(WebRequestTest, AddressKeepsInsertionOrderAndJoinsAnExistingQuery) {
    EXPECT_EQ(WebRequest::FullAddress("http://h/p", {{"z", "1"}, {"a", "x y"}}), "http://h/p?z=1&a=x%20y");
    EXPECT_EQ(WebRequest::FullAddress("http://h/p?v=2", {{"k", "(1)"}}), "http://h/p?v=2&k=%281%29");
    EXPECT_EQ(WebRequest::FullAddress("http://h/p", {}), "http://h/p");
}

// Runs uploads against a local server that knows two buckets, each with its own signing key. The
// engine and the server are new for each test, while the settings reset in TearDown are static and
// would otherwise carry over.
class QUVTest : public ::testing::Test {
protected:
    QUVTest() : server_({{"bucket1", "key-one"}, {"bucket2", "key-two"}}) {}

    void SetUp() override {
        Debug::SetConsoleOutput(false);
        ovra::NativeAppUtils::SetTimeSource([] { return kFixedNow; });
        QUV::Init(server_.base());
        KIVOLog::LoggingEnabled = false;
    }
    void TearDown() override {
        ovra::NativeAppUtils::SetTimeSource(nullptr);
        KIVOLog::LoggingEnabled = false;
        // TimeoutIsASetting lowers this value; 60 s is what the stalled-request test counts on.
        QUVSetting::request_timeout = 60.0;
        Debug::SetConsoleOutput(true);
    }

    // Ticking with 0.0 delivers finished requests without advancing the engine's time, so however
    // long the real wait takes, it does not count towards a request timeout. The timeout tests
    // depend on this. If the frames run out it simply returns, and the caller's checks fail.
    void RunUntil(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames && !done(); ++i) {
            HttpClient::Instance().WaitForActivity(20);
            engine_.Tick(0.0);
        }
    }

    // Filled by the callback. Counting the calls, rather than keeping a flag, lets a test notice a
    // second callback; result stays empty until the first.
    struct Outcome {
        int calls = 0;
        std::optional<QUVResult> result;
    };
    std::shared_ptr<Outcome> Start(const std::string& data, const std::string& bucket, const std::string& key,
                                   const std::string& name) {
        // Shared between the test and the callback, so a callback that comes late still writes to
        // live memory.
        auto out = std::make_shared<Outcome>();
        QUV::UploadFile(B(data), bucket, key, name, [out](const QUVResult& r) {
            ++out->calls;
            out->result.emplace(r);
        });
        return out;
    }
    // Waits for the callback, then ticks once more to catch a second one. The server's list of
    // problems has to be empty, so each upload that goes through here also had its requests
    // accepted by the server.
    void Await(const std::shared_ptr<Outcome>& out) {
        RunUntil([&] { return out->calls > 0; });
        ASSERT_EQ(out->calls, 1);
        engine_.Tick(0.0);  // nothing else may arrive afterwards
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(server_.problems(), std::vector<std::string>{});
    }

    Engine engine_;
    quv_test::StorageServer server_;
};

TEST_F(QUVTest, UploadsWithSignedRequestsAndAnswersTheLocation) {
    // The literal passes through a conversion from const char*, which stops at the zero byte, so
    // the data sent is the 10 bytes "file bytes" that are expected below.
    auto out = Start("file bytes\0\x01", "bucket1", "key-one", "dir/my file(1).png");
    Await(out);
    EXPECT_EQ(out->result->FileURL, "http://files/dir/my file(1).png");
    EXPECT_EQ(out->result->Error(), "");
    EXPECT_EQ(out->result->ResponseCode, 200);
    EXPECT_EQ(server_.token_requests(), 1);
    ASSERT_EQ(server_.uploads().size(), 1u);
    EXPECT_EQ(server_.uploads()[0].body, "file bytes");
}

// Each row fills in one more argument, which fixes the order of the checks: data, bucket, key,
// name. The errors are thrown by the call itself, before any request goes out, so the callback
// plays no part and the token count stays 0.
TEST_F(QUVTest, ArgumentErrorsInOrder) {
    struct Case {
        std::string data, bucket, key, name, message;
    } cases[] = {
        {"", "", "", "", "fileData cannot be null or empty!"},
        {"d", "", "", "", "bucket cannot be null or empty!"},
        {"d", "b", "", "", "key cannot be null or empty!"},
        {"d", "b", "k", "", "fileName cannot be null or empty!"},
    };
    for (const auto& c : cases) {
        try {
            QUV::UploadFile(B(c.data), c.bucket, c.key, c.name, [](const QUVResult&) {});
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(server_.token_requests(), 0);
}

TEST_F(QUVTest, ExpiredTokenIsRetriedThreeTimesThenSucceeds) {
    // Three attempts get the expired answer and the fourth finds the queue empty and succeeds.
    // Each retry fetches a new token before uploading again, hence 4 token requests and 4 uploads.
    for (int i = 0; i < 3; ++i) server_.QueueUploadReply(R"({"retCode":99003,"retMsg":"expired"})");
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    Await(out);
    EXPECT_EQ(out->result->FileURL, "http://files/a.txt");
    EXPECT_EQ(server_.token_requests(), 4);
    EXPECT_EQ(server_.uploads().size(), 4u);
}

TEST_F(QUVTest, FourthExpiredAnswerGivesUpAndTheNextUploadStartsItsCountAtZero) {
    KIVOLog::LoggingEnabled = true;
    LogCapture log;
    for (int i = 0; i < 4; ++i) server_.QueueUploadReply(R"({"retCode":99003,"retMsg":"expired"})");
    auto first = Start("abc", "bucket1", "key-one", "a.txt");
    Await(first);
    EXPECT_EQ(first->result->FileURL, "");
    EXPECT_EQ(first->result->Error(), "") << "a service-side failure carries no transport error";
    // One first attempt plus three retries; the fourth expired answer ends the upload instead of
    // starting a fifth round.
    EXPECT_EQ(server_.token_requests(), 4);
    EXPECT_TRUE(log.Contains(LogType::Log, "QZLog token过期，重新请求aksk的次数已经超过最大请求次数，不允许再请求"));

    // With a shared counter left at its maximum this one would give up at once.
    server_.QueueUploadReply(R"({"retCode":99003,"retMsg":"expired"})");
    auto second = Start("def", "bucket1", "key-one", "b.txt");
    Await(second);
    EXPECT_EQ(second->result->FileURL, "http://files/b.txt");
    // The 4 requests of the first upload plus 2 for this one: its first token is answered as
    // expired, the second works.
    EXPECT_EQ(server_.token_requests(), 6);
}

// A success code is not enough to go on: without "sk" there is nothing to sign with, so the upload
// ends here and the caller gets the raw token reply with an empty address.
TEST_F(QUVTest, TokenReplyWithoutSecretEndsWithoutUpload) {
    server_.QueueTokenReply(R"({"retCode":0,"retMsg":"ok","data":{"ak":"AK"}})");
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    Await(out);
    EXPECT_EQ(out->result->FileURL, "");
    EXPECT_EQ(out->result->RawResult(), R"({"retCode":0,"retMsg":"ok","data":{"ak":"AK"}})");
    EXPECT_TRUE(server_.uploads().empty());
}

// The JSON breaks off in the middle of an object. The callback must still come, or the caller
// would wait for good.
TEST_F(QUVTest, BrokenTokenBodyEndsWithoutUpload) {
    server_.QueueTokenReply("{\"retCode\":0,\"data\":{");
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    Await(out);
    EXPECT_EQ(out->result->FileURL, "");
    EXPECT_TRUE(server_.uploads().empty());
}

// The code arrives as a string and is still recognised. As the HTTP exchange itself went well,
// Error() is empty, and the empty FileURL is what tells the caller that it failed.
TEST_F(QUVTest, ServiceErrorCodeOnTokenReachesTheCallerAsEmptyAddress) {
    server_.QueueTokenReply(R"({"retCode":"99001","retMsg":"bad bucket"})");
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    Await(out);
    EXPECT_EQ(out->result->FileURL, "");
    EXPECT_EQ(out->result->Error(), "");
    EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(QUVTest, WrongSigningKeyGivesTheHttpErrorInTheResult) {
    LogCapture log;
    auto out = std::make_shared<Outcome>();
    QUV::UploadFile(B("abc"), "bucket1", "not-the-key", "a.txt", [out](const QUVResult& r) {
        ++out->calls;
        out->result.emplace(r);
    });
    // Waits by itself instead of through Await, which would require the server's list of problems
    // to be empty.
    RunUntil([&] { return out->calls > 0; });
    ASSERT_EQ(out->calls, 1);
    EXPECT_EQ(out->result->ResponseCode, 403);
    EXPECT_EQ(out->result->Error(), "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(log.Contains(LogType::Error, "HTTP/1.1 403 Forbidden"));
}

// The secret must not appear in any log line, while the line with the reply must still show the
// rest of it, including the ak value.
TEST_F(QUVTest, TokenReplyIsLoggedWithTheSecretMasked) {
    KIVOLog::LoggingEnabled = true;
    LogCapture log;
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    Await(out);
    bool seen = false;
    for (const auto& m : log.Messages(LogType::Log)) {
        EXPECT_EQ(m.find("SK-secret-"), std::string::npos) << m;
        if (m.rfind("QZLog QUV -> RequestAkSk: text = ", 0) == 0) {
            seen = true;
            EXPECT_NE(m.find(R"("sk":"***")"), std::string::npos) << m;
            EXPECT_NE(m.find(R"("ak":"AK1")"), std::string::npos) << m;
        }
    }
    // Without this the checks inside the loop would pass unnoticed if the reply were never logged.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(log.Contains(LogType::Log, "QZLog kivoAuthFileURL=" + server_.base() + "/api/sts"));
    EXPECT_TRUE(log.Contains(LogType::Log, "QZLog QUV -> RequestAkSk: code = 200"));
    EXPECT_TRUE(log.Contains(LogType::Log, "QZLog QUV -> uploadFile: code = 200"));
}

TEST_F(QUVTest, NothingIsLoggedWhileLoggingIsOff) {
    LogCapture log;
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    Await(out);
    EXPECT_FALSE(log.Contains(LogType::Log, "QZLog"));
}

// The uploads overlap and may finish in either order, so the server's records are matched by file
// name and not by position. bucket_of_ak shows that each upload used the token issued for its own
// bucket.
TEST_F(QUVTest, TwoUploadsInFlightKeepTheirOwnNamesAndKeys) {
    auto a = Start("AAAA", "bucket1", "key-one", "a.txt");
    auto b = Start("BB", "bucket2", "key-two", "b.txt");
    RunUntil([&] { return a->calls > 0 && b->calls > 0; });
    ASSERT_EQ(a->calls, 1);
    ASSERT_EQ(b->calls, 1);
    EXPECT_EQ(server_.problems(), std::vector<std::string>{});
    EXPECT_EQ(a->result->FileURL, "http://files/a.txt");
    EXPECT_EQ(b->result->FileURL, "http://files/b.txt");
    auto ups = server_.uploads();
    ASSERT_EQ(ups.size(), 2u);
    for (const auto& u : ups) {
        if (u.key == "a.txt") {
            EXPECT_EQ(u.body, "AAAA");
            EXPECT_EQ(u.bucket_of_ak, "bucket1");
        } else {
            EXPECT_EQ(u.key, "b.txt");
            EXPECT_EQ(u.body, "BB");
            EXPECT_EQ(u.bucket_of_ak, "bucket2");
        }
    }
}

TEST_F(QUVTest, StalledRequestTimesOutWithOneCallback) {
    server_.StallTokens();
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    // The request has to reach the server in real time before engine time is moved on, so that a
    // request already in flight is what times out.
    RunUntil([&] { return server_.stalled_one(); });
    ASSERT_TRUE(server_.stalled_one());
    // 59.5 s is just short of the 60 s limit and must not fire; the further 0.5 s reaches it
    // exactly. The 10 s tick afterwards checks that the callback does not come twice.
    engine_.Tick(59.5);
    EXPECT_EQ(out->calls, 0);
    engine_.Tick(0.5);
    ASSERT_EQ(out->calls, 1);
    EXPECT_EQ(out->result->Error(), "Request timeout");
    EXPECT_EQ(out->result->FileURL, "");
    engine_.Tick(10.0);
    EXPECT_EQ(out->calls, 1);
    server_.Release();
}

TEST_F(QUVTest, TimeoutIsASetting) {
    // Set before the upload starts; a single tick of 5.0 s is then enough to end the request.
    QUVSetting::request_timeout = 5.0;
    server_.StallTokens();
    auto out = Start("abc", "bucket1", "key-one", "a.txt");
    RunUntil([&] { return server_.stalled_one(); });
    engine_.Tick(5.0);
    ASSERT_EQ(out->calls, 1);
    EXPECT_EQ(out->result->Error(), "Request timeout");
    server_.Release();
}

// An empty address makes Init read kivo_url from the built-in text named "kivoquv", and the two
// request addresses are that base plus /api/sts and /api/upload. The steps build on each other, so
// their order matters.
TEST(QUVInitTest, BaseAddressFromTheBuiltInAssetOrKept) {
    QUVRequest::SetBuiltInTextReader([](const std::string& name) -> std::optional<std::string> {
        if (name == "kivoquv") return R"({"kivo_url":"http://127.0.0.1:9/store"})";
        return std::nullopt;
    });
    QUV::Init("");
    EXPECT_EQ(QUVRequest::kivoAuthFileURL, "http://127.0.0.1:9/store/api/sts");
    EXPECT_EQ(QUVRequest::kivoQuvFileURL, "http://127.0.0.1:9/store/api/upload");

    // Now the reader finds nothing, and the base address from the step before has to survive the
    // second Init.
    QUVRequest::SetBuiltInTextReader([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    QUV::Init("");
    EXPECT_EQ(QUVRequest::kivoURL, "http://127.0.0.1:9/store");

    // An address that is given replaces the stored one, and the request addresses are built anew
    // from it.
    QUV::Init("http://127.0.0.1:10");
    EXPECT_EQ(QUVRequest::kivoAuthFileURL, "http://127.0.0.1:10/api/sts");
    QUVRequest::SetBuiltInTextReader(nullptr);
}

}  // namespace
