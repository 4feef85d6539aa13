/*
 * Runs the HTTP client against a local test server through its two entry points: fetch, which
 * returns a whole body under a size cap, and perform, which feeds a request's callbacks and
 * returns an outcome. The server's answers are scripted, with cut_after and stall shaping a body
 * that ends early or falls silent. Failures are told apart by kind or stop reason, by head_done
 * and by text. In the stall and cancel tests the server's silence has to outlast the client's
 * limit, or the transfer would end for another reason.
 */
#include "qx/install/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "qx/testkit/http_server.hpp"

namespace {

namespace http = qx::install::http;
using qx::testkit::HttpResponse;
using qx::testkit::HttpServer;

// The factor 7 is odd, so the values repeat only after 256 bytes and a body shifted by less shows
// up as a mismatch. For the resume test, byte 0 is 1 but byte 1200 is 8401 mod 256 = 209.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

// A request that collects the body and remembers the final head.
struct Collect {
    http::Request request;
    std::vector<std::uint8_t> body;
    long status = 0;
    http::Headers headers;

    // Both handlers capture this, so a Collect has to stay where it was built: in a copy or a
    // moved object they would still write into the old one.
    explicit Collect(std::string url) {
        request.url = std::move(url);
        request.on_head = [this](long s, const http::Headers& h) -> qx::install::Result<void> {
            status = s;
            headers = h;
            return {};
        };
        request.on_data = [this](std::span<const char> data) -> qx::install::Result<void> {
            body.insert(body.end(), data.begin(), data.end());
            return {};
        };
    }
};

TEST(HttpFetch, TheSizeCapRefusesOneByteMore) {
    const auto body = pattern(5000);
    HttpServer server(qx::testkit::routes({{"/f", HttpResponse::bytes(body)}}));
    struct Case {
        std::uint64_t limit;
        bool ok;
    };
    for (const Case c : {Case{5000, true}, Case{4999, false}, Case{0, false}}) {
        SCOPED_TRACE(c.limit);
        auto got = http::fetch(server.url("/f"), c.limit, {}, "qx-test");
        ASSERT_EQ(got.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*got, body);
        } else {
            EXPECT_EQ(got.error().kind, http::FetchError::Kind::over_limit);
            EXPECT_TRUE(got.error().head_done);
        }
    }
}

TEST(HttpFetch, FailuresSayWhatWentWrong) {
    HttpResponse cut = HttpResponse::bytes(pattern(1000));
    cut.cut_after = 10;
    // Copied after cut_after is set, so this answer also sends 10 bytes, but then holds the
    // connection instead of ending at once.
    HttpResponse stalled = cut;
    stalled.stall = std::chrono::milliseconds(10'000);
    HttpServer server(qx::testkit::routes({{"/cut", cut}, {"/stall", stalled}}));

    auto missing = http::fetch(server.url("/nothing"), 100, {}, "qx-test");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, http::FetchError::Kind::status);
    EXPECT_EQ(missing.error().status, 404);
    EXPECT_EQ(missing.error().text, "HTTP status 404");

    auto broken = http::fetch(server.url("/cut"), 4096, {}, "qx-test");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, http::FetchError::Kind::request);
    EXPECT_TRUE(broken.error().head_done);

    // The third field is the stall limit. One second is well under the server's ten, so the client
    // gives up first.
    const http::Timeouts quick{{}, {}, std::chrono::seconds(1)};
    auto stall = http::fetch(server.url("/stall"), 4096, quick, "qx-test");
    ASSERT_FALSE(stall);
    EXPECT_EQ(stall.error().kind, http::FetchError::Kind::stalled);
    EXPECT_EQ(stall.error().text, "no data for 1 seconds");
}

TEST(HttpPerform, ResumesFromAByteRange) {
    const auto file = pattern(3000);
    HttpServer server([&](const qx::testkit::HttpRequest& r) { return qx::testkit::serve_ranged(r, file); });
    Collect c(server.url("/a.zip"));
    c.request.range_from = 1200;
    c.request.user_agent = "qx-test";
    const http::Outcome out = http::perform(c.request);
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(c.status, 206);
    EXPECT_EQ(c.headers.at("content-range"), "bytes 1200-2999/3000");
    EXPECT_EQ(c.body, std::vector<std::uint8_t>(file.begin() + 1200, file.end()));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("range"), "bytes=1200-");
    EXPECT_EQ(requests[0].header("user-agent"), "qx-test");

    // A range past the end is refused by the server, not glued to anything.
    Collect past(server.url("/a.zip"));
    // The last of the 3000 bytes is at offset 2999, so 3000 is the smallest start that cannot be
    // served.
    past.request.range_from = 3000;
    const http::Outcome refused = http::perform(past.request);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.stop, http::Stop::error_status);
    EXPECT_EQ(refused.status, 416);
    EXPECT_TRUE(past.body.empty());
}

TEST(HttpPerform, StallAndCancelEndARunningTransfer) {
    HttpResponse h = HttpResponse::bytes(pattern(1000));
    h.cut_after = 100;
    h.stall = std::chrono::milliseconds(20'000);
    // One server each: the test server answers one connection at a time and sits out the stall.
    HttpServer server(qx::testkit::routes({{"/a", h}}));
    HttpServer second(qx::testkit::routes({{"/a", h}}));

    Collect stalled(server.url("/a"));
    stalled.request.timeouts.stall = std::chrono::seconds(1);
    const http::Outcome s = http::perform(stalled.request);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.stop, http::Stop::stalled);
    EXPECT_TRUE(s.head_done);
    EXPECT_EQ(s.text, "no data for 1 seconds");
    // What arrived before the silence has already gone to on_data; a stall takes none of it back.
    EXPECT_EQ(stalled.body.size(), 100u);

    std::atomic<bool> cancel{false};
    Collect cancelled(second.url("/a"));
    cancelled.request.cancel = &cancel;
    // The 200 ms give the first 100 bytes time to arrive, which the size check at the end counts
    // on, while the 20-second stall keeps the transfer open until the flag flips.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const http::Outcome c = http::perform(cancelled.request);
    canceller.join();
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.stop, http::Stop::cancelled);
    EXPECT_EQ(cancelled.body.size(), 100u);
}

TEST(HttpPerform, ACallbackErrorEndsTheRequestWithIt) {
    HttpServer server(qx::testkit::routes({{"/a", HttpResponse::bytes(pattern(10))}}));
    Collect c(server.url("/a"));
    // Replaces the handler Collect installed, while its on_data stays in place; the empty body
    // below thus shows that no data is delivered once the head is refused.
    c.request.on_head = [](long, const http::Headers&) -> qx::install::Result<void> {
        return qx::install::fail("no thanks");
    };
    const http::Outcome out = http::perform(c.request);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.stop, http::Stop::callback);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->full(), "no thanks");
    EXPECT_TRUE(c.body.empty());
}

TEST(HttpPerform, ConcurrentFirstRequestsShareOneGlobalSetUp) {
    // Both workers of the program may make their first request at the same moment.
    HttpServer server(qx::testkit::routes({{"/a", HttpResponse::bytes(pattern(10))}}));
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            // The threads just count, and the total is checked after they are joined. The cap of
            // 100 leaves room for the 10-byte body, so a miss means a failed request.
            if (http::fetch(server.url("/a"), 100, {}, "qx-test")) ++ok;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 4);
}

}  // namespace
