/*
 * Exercises the HTTP client against a real server on the loopback address, which runs on its own
 * thread for each test. Requests are started with Send and then move forward as the test waits for
 * socket activity and ticks the engine, so the test thread acts as the frame loop. Ticks of 0 s
 * let network work proceed with engine time standing still, and larger ticks trigger timeouts
 * without real waiting. The cases cover replies, raw bodies, error statuses, refused connections,
 * timeouts, aborts, blocking fetches and parallel requests.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/net/http.h"

using namespace OvraEngine;

namespace {

// Owns the server, its thread and the engine. Handlers run off the test thread, so mutex_ guards
// stalled_, released_ and the put_ strings on both sides; port_ is set before the thread starts
// and needs no lock.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        // Echoes one header and one query value. Without X-Who its part is empty and both spaces
        // remain, which is why other tests expect "hi  2" with two spaces.
        server_.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Reply", "yes");
            res.set_content("hi " + req.get_header_value("X-Who") + " " + req.get_param_value("q"), "text/plain");
        });
        server_.Put("/put", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            put_body_ = req.body;
            put_type_ = req.get_header_value("Content-Type");
            put_length_ = req.get_header_value("Content-Length");
            put_md5_ = req.get_header_value("Content-MD5");
            res.set_content("stored", "text/plain");
        });
        server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nothing here", "text/plain");
        });
        // Holds its reply until TearDown sets released_. Waiting on cv_ gives up the mutex, so the
        // test can take it and read stalled_ while the handler is still blocked.
        server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            stalled_ = true;
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
            res.set_content("late", "text/plain");
        });
        server_.set_keep_alive_max_count(1);  // closes after each reply, so stop() need not wait
        // Binding comes before the thread starts, so Url() already has the real port when a test
        // body runs.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the accept loop has begun would leave the loop running for ever.
        while (!server_.is_running()) std::this_thread::yield();
    }
    // The order matters. A handler still waiting in /stall would keep the server thread from
    // finishing, so it is released first, and the lock is dropped before join() because the
    // handler needs the mutex to wake up.
    void TearDown() override {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        server_.stop();
        thread_.join();
        Debug::SetConsoleOutput(true);
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    // Drives frames until the request is done; each frame waits for socket activity, not time.
    void RunUntilDone(const std::shared_ptr<HttpRequest>& r, int frames = 400) {
        // The frame cap keeps a request that never finishes from hanging the run; the loop then
        // just ends and the caller's checks fail.
        for (int i = 0; i < frames && !r->isDone(); ++i) {
            HttpClient::Instance().WaitForActivity(20);
            // Zero seconds, so frames spent waiting for the network never use up a request's
            // timeout.
            engine_.Tick(0.0);
        }
    }

    Engine engine_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stalled_ = false;
    bool released_ = false;
    std::string put_body_, put_type_, put_length_, put_md5_;
};

TEST_F(HttpTest, GetSendsHeadersAndReadsStatusBodyAndHeaders) {
    auto r = HttpRequest::Get(Url("/hello?q=1"));
    r->SetRequestHeader("X-Who", "me");
    bool completed = false;
    r->Send()->AddCompletedHandler([&](AsyncOperation&) { completed = true; });
    // Nothing has ticked yet, so a request that is already done here would mean that Send waited
    // for the reply.
    EXPECT_FALSE(r->isDone()) << "Send must not block";
    RunUntilDone(r);
    ASSERT_TRUE(completed);
    EXPECT_EQ(r->result(), HttpResult::Success);
    EXPECT_EQ(r->responseCode(), 200);
    EXPECT_EQ(r->text(), "hi me 1");
    EXPECT_EQ(r->error(), "");
    // The server sent X-Reply; the lookup in lower case shows that header names match without
    // regard to case.
    EXPECT_EQ(r->GetResponseHeader("x-reply"), "yes");
    EXPECT_EQ(r->GetResponseHeader("Content-Type"), "text/plain");
}

TEST_F(HttpTest, PutSendsTheRawBodyAsOctetStream) {
    // Seven bytes picked to break text handling: a leading zero would cut a C string short, 0xff
    // is not valid UTF-8, and CR LF could be altered as a line ending.
    std::vector<std::uint8_t> body = {0, 1, 2, 'a', 0xff, '\r', '\n'};
    auto r = HttpRequest::Put(Url("/put"), body);
    r->SetRequestHeader("Content-MD5", "abc");
    r->Send();
    RunUntilDone(r);
    ASSERT_EQ(r->result(), HttpResult::Success);
    EXPECT_EQ(r->text(), "stored");
    // The put_ strings were written on a server thread, so they are read under the same lock.
    std::lock_guard lock(mutex_);
    EXPECT_EQ(put_body_, std::string(body.begin(), body.end()));
    EXPECT_EQ(put_type_, "application/octet-stream");
    EXPECT_EQ(put_length_, "7");
    EXPECT_EQ(put_md5_, "abc");
}

TEST_F(HttpTest, EmptyPutBodyStillCompletes) {
    auto r = HttpRequest::Put(Url("/put"), {});
    r->Send();
    RunUntilDone(r);
    EXPECT_EQ(r->result(), HttpResult::Success);
    std::lock_guard lock(mutex_);
    // An empty body must still announce its length as 0 instead of leaving the header out.
    EXPECT_EQ(put_length_, "0");
}

TEST_F(HttpTest, HttpErrorKeepsBodyAndGivesTheStatusLine) {
    auto r = HttpRequest::Get(Url("/missing"));
    r->Send();
    RunUntilDone(r);
    // A 404 is a complete exchange: code and body stay readable, and the error text is the status
    // line. ConnectionError is for requests that got no full reply.
    EXPECT_EQ(r->result(), HttpResult::ProtocolError);
    EXPECT_EQ(r->responseCode(), 404);
    EXPECT_EQ(r->text(), "nothing here");
    EXPECT_EQ(r->error(), "HTTP/1.1 404 Not Found");
}

TEST_F(HttpTest, RefusedConnectionGivesTransportErrorText) {
    // A port nobody listens on: bind one, learn its number, close it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 here, so bind lets the system pick a free one and getsockname reads it
    // back. listen() is never called on it.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    auto r = HttpRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/");
    r->Send();
    RunUntilDone(r);
    EXPECT_EQ(r->result(), HttpResult::ConnectionError);
    EXPECT_FALSE(r->error().empty());
    // No reply arrived, so there is no status to report and the code stays 0.
    EXPECT_EQ(r->responseCode(), 0);
}

TEST_F(HttpTest, StalledRequestEndsWithTimeoutInEngineTime) {
    auto r = HttpRequest::Get(Url("/stall"));
    r->set_timeout(60.0);
    int completions = 0;
    r->Send()->AddCompletedHandler([&](AsyncOperation&) { ++completions; });
    {
        // Let the server take the request before the clock moves.
        std::unique_lock lock(mutex_);
        // Each round drops the lock while it drives a frame, because the handler needs the mutex
        // to set stalled_. The condition is read with the lock held again.
        for (int i = 0; i < 400 && !stalled_; ++i) {
            lock.unlock();
            HttpClient::Instance().WaitForActivity(20);
            engine_.Tick(0.0);
            lock.lock();
        }
        ASSERT_TRUE(stalled_);
    }
    // The limit is 60 s of engine time: 59 leaves the request open and one more second reaches it
    // exactly, so the end point counts as expired.
    engine_.Tick(59.0);
    EXPECT_FALSE(r->isDone());
    engine_.Tick(1.0);
    ASSERT_TRUE(r->isDone());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(r->result(), HttpResult::ConnectionError);
    EXPECT_EQ(r->error(), "Request timeout");
    // A further tick after the timeout must not call the completion handler again.
    engine_.Tick(1.0);
    EXPECT_EQ(completions, 1);
}

TEST_F(HttpTest, AbortCompletesOnceWithError) {
    auto r = HttpRequest::Get(Url("/stall"));
    int completions = 0;
    r->Send()->AddCompletedHandler([&](AsyncOperation&) { ++completions; });
    // Abort finishes the request at once, with no tick in between, and a second call does nothing,
    // so the handler runs a single time.
    r->Abort();
    r->Abort();
    EXPECT_TRUE(r->isDone());
    EXPECT_EQ(r->error(), "Request aborted");
    EXPECT_EQ(completions, 1);
}

TEST_F(HttpTest, HeaderWithLineBreakIsRefused) {
    LogCapture log;
    auto r = HttpRequest::Get(Url("/hello"));
    // A line break would end this header and begin another. The whole header is dropped, not
    // trimmed, and the refusal is logged.
    r->SetRequestHeader("X-Who", "me\r\nX-Evil: 1");
    EXPECT_TRUE(r->requestHeaders().empty());
    EXPECT_TRUE(log.Contains(LogType::Error, "refused header X-Who"));
}

TEST_F(HttpTest, BlockingFetchForImmediateReads) {
    std::string body, error;
    // Needs no ticks: the call returns when the transfer is over. Its error text for a 404 holds
    // just the protocol and code, without the reason phrase that HttpRequest gives.
    EXPECT_TRUE(HttpClient::FetchBlocking(Url("/hello?q=2"), body, error));
    EXPECT_EQ(body, "hi  2");
    EXPECT_EQ(error, "");
    EXPECT_FALSE(HttpClient::FetchBlocking(Url("/missing"), body, error));
    EXPECT_EQ(error, "HTTP/1.1 404");
    EXPECT_FALSE(HttpClient::FetchBlocking("gopher://127.0.0.1/", body, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(HttpTest, ManyRequestsRunTogether) {
    std::vector<std::shared_ptr<HttpRequest>> rs;
    for (int i = 0; i < 8; ++i) {
        rs.push_back(HttpRequest::Get(Url("/hello?q=" + std::to_string(i))));
        rs.back()->Send();
    }
    // One loop drives all eight requests until each is done. The distinct q values then show that
    // no reply reached the wrong request.
    for (int f = 0; f < 800; ++f) {
        bool all = true;
        for (auto& r : rs) all = all && r->isDone();
        if (all) break;
        HttpClient::Instance().WaitForActivity(20);
        engine_.Tick(0.0);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rs[i]->text(), "hi  " + std::to_string(i));
}

}  // namespace
