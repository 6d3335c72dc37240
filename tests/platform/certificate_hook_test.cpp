/*
 * Runs HTTPS requests against a server in the same process and checks that the certificate hook of
 * a request decides whether the server is accepted, then reads plain HTTP addresses through the
 * web fetcher. The fixture serves one page from its own thread, and Fetch sends a request and
 * ticks the engine until it is done. The hook is tried as a bare lambda, as a wrapped certificate
 * handler and left empty. Console output is off while a test runs and is switched on again at its
 * end.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>

#include <cstdio>
#include <thread>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "platform/http/certificate_hook.h"
#include "tls_test_support.h"

using namespace OvraEngine;
namespace tt = ovra::tls_testing;

namespace {

// An HTTPS server on 127.0.0.1 presenting a throwaway self-signed certificate.
class HttpsHookTest : public ::testing::Test {
protected:
    // The order matters: both PEM files must be closed before the server loads them by path, and
    // the port must be bound before the listening thread starts, so that port_ is set when Fetch
    // builds its address.
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        key_ = tt::MakeKey();
        tt::CertOptions o;
        // Fetch asks for this same address, so the certificate fits the host and a refusal has to
        // come from the hook or from the trusted roots.
        o.common_name = "127.0.0.1";
        o.ip_addresses = {"127.0.0.1"};
        leaf_ = tt::MakeCertificate(o, key_.get(), nullptr, nullptr);
        // Per test: ctest runs the cases as parallel processes, which must not share the files.
        const std::string stem = std::string(OVRA_BUILD_DIR) + "/hook_test_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        cert_path_ = stem + "_cert.pem";
        key_path_ = stem + "_key.pem";
        FILE* f = std::fopen(cert_path_.c_str(), "w");
        PEM_write_X509(f, leaf_.get());
        std::fclose(f);
        f = std::fopen(key_path_.c_str(), "w");
        PEM_write_PrivateKey(f, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        server_ = std::make_unique<httplib::SSLServer>(cert_path_.c_str(), key_path_.c_str());
        ASSERT_TRUE(server_->is_valid());
        // One request per connection: a second Fetch in the same test needs a new handshake, so
        // its own hook is asked, and no idle connection is left over.
        server_->set_keep_alive_max_count(1);
        server_->Get("/secure", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret page", "text/plain"); });
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::yield();
    }
    // stop() makes listen_after_bind() return; joining first would wait for ever.
    void TearDown() override {
        server_->stop();
        thread_.join();
        std::remove(cert_path_.c_str());
        std::remove(key_path_.c_str());
        Debug::SetConsoleOutput(true);
    }
    // The request advances as this loop ticks the engine. It gives up after 400 rounds, so a
    // request that hangs comes back not done instead of blocking the test; callers judge it by
    // result().
    std::shared_ptr<HttpRequest> Fetch(CertificateHook hook) {
        auto r = HttpRequest::Get("https://127.0.0.1:" + std::to_string(port_) + "/secure");
        r->set_certificateHook(std::move(hook));
        r->Send();
        for (int i = 0; i < 400 && !r->isDone(); ++i) {
            HttpClient::Instance().WaitForActivity(20);
            engine_.Tick(0.0);
        }
        return r;
    }

    Engine engine_;
    tt::PkeyPtr key_;
    tt::X509Ptr leaf_;
    std::string cert_path_, key_path_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

TEST_F(HttpsHookTest, HookIsHandedTheHostAndTheChainAndDecides) {
    std::string host_seen;
    std::vector<CertificateBytes> chain_seen;
    // Host and chain are copied out because the checks run after Fetch has returned.
    auto accepted = Fetch([&](std::string_view host, const std::vector<CertificateBytes>& chain) {
        host_seen = host;
        chain_seen = chain;
        return true;
    });
    EXPECT_EQ(accepted->result(), HttpResult::Success) << accepted->error();
    EXPECT_EQ(accepted->text(), "secret page");
    EXPECT_EQ(host_seen, "127.0.0.1");
    ASSERT_FALSE(chain_seen.empty());
    // The server's own certificate comes first in the chain, as DER bytes.
    EXPECT_EQ(chain_seen[0], tt::ToDer(leaf_.get()));

    auto refused = Fetch([](std::string_view, const std::vector<CertificateBytes>&) { return false; });
    EXPECT_EQ(refused->result(), HttpResult::ConnectionError);
    EXPECT_FALSE(refused->error().empty());
    EXPECT_EQ(refused->text(), "");
}

TEST_F(HttpsHookTest, StandardHandlerTrustsOnlyItsRoots) {
    // The server's certificate is self-signed, so it can serve as its own trusted root.
    auto trusting = std::make_shared<ovra::AllPassCertificateHandler>(std::vector<ovra::CertificateBytes>{tt::ToDer(leaf_.get())});
    trusting->SetVerificationTime(tt::kTestNow);
    auto ok = Fetch(ovra::MakeCertificateHook(trusting));
    EXPECT_EQ(ok->result(), HttpResult::Success) << ok->error() << " / " << trusting->LastError();

    auto other_key = tt::MakeKey();
    tt::CertOptions o;
    // An unrelated root that never signed the server's certificate; trusting only this one must
    // end in a refusal.
    o.is_ca = true;
    auto other_root = tt::MakeCertificate(o, other_key.get(), nullptr, nullptr);
    auto strict = std::make_shared<ovra::AllPassCertificateHandler>(std::vector<ovra::CertificateBytes>{tt::ToDer(other_root.get())});
    strict->SetVerificationTime(tt::kTestNow);
    auto refused = Fetch(ovra::MakeCertificateHook(strict));
    EXPECT_EQ(refused->result(), HttpResult::ConnectionError);
    EXPECT_FALSE(strict->LastError().empty());
}

TEST_F(HttpsHookTest, WithoutAHookAnUntrustedServerIsRefused) {
    auto r = Fetch({});
    EXPECT_EQ(r->result(), HttpResult::ConnectionError);
}

}  // namespace

#include "framework/utils/native_app_utils.h"

namespace {

TEST(WebFetcherTest, ReadFileOfAnAddressGoesThroughTheHttpClient) {
    Debug::SetConsoleOutput(false);
    httplib::Server server;
    server.set_keep_alive_max_count(1);
    server.Get("/sdk_info", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"sdk":{"NativeInterface":{}}})", "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
    ovra::InstallHttpWebFetcher();
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(ovra::NativeAppUtils::ReadFile(base + "/sdk_info"), R"({"sdk":{"NativeInterface":{}}})");
    // Capturing starts after the successful read, so the error found below belongs to the missing
    // page.
    LogCapture log;
    EXPECT_EQ(ovra::NativeAppUtils::ReadFile(base + "/missing"), "");
    EXPECT_TRUE(log.Contains(LogType::Error, "ReadFile " + base + "/missing: HTTP/1.1 404"));
    // The reason reaches the callers that report it themselves (the bundle layer's file reader).
    std::string error;
    EXPECT_FALSE(ovra::NativeAppUtils::ReadBinaryFileWithError(base + "/missing", error).has_value());
    EXPECT_NE(error.find("404"), std::string::npos) << error;
    // The fetcher is set through the class and would outlive this test, so it is taken out before
    // the server goes away.
    ovra::NativeAppUtils::SetWebFetcher(nullptr);
    server.stop();
    t.join();
    Debug::SetConsoleOutput(true);
}

}  // namespace
