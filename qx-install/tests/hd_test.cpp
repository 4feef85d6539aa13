/*
 * Checks the HD patch client against an HTTP server run by the test: asking for the archive's
 * address, downloading with resume, unpacking, and the install call that joins the three. loopback
 * points the client at that server, and Reports collects the progress calls. A download keeps its
 * bytes in a .part file and the address they came from in .part.source; HdDownload plants both to
 * stand for an earlier, broken run. Unpacking keeps a marker in the folder until it has finished,
 * so a failed or cancelled run leaves a folder that is_hd_dir refuses.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qx/install/folders.hpp"
#include "qx/install/hd.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/http_server.hpp"
#include "qx/testkit/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qx::install;
using qx::testkit::bytes_of;
using qx::testkit::ByteVec;
using qx::testkit::HttpRequest;
using qx::testkit::HttpResponse;
using qx::testkit::HttpServer;
using qx::testkit::read_file;
using qx::testkit::TempDir;
using qx::testkit::write_file;
using qx::testkit::ZipWriter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Both the API and the patch site are the test's own server, over plain http. The stall limit of
// five seconds bounds how long a silent server can hold up a test.
hd::Service loopback(const HttpServer& server) {
    hd::Service s;
    s.scheme = "http";
    s.api_host = server.host();
    s.site_host = server.host();
    s.stall = std::chrono::seconds(5);
    return s;
}

std::string text_of(const fs::path& p) {
    const auto b = read_file(p);
    return std::string(b.begin(), b.end());
}

using Call = std::pair<std::uint64_t, std::uint64_t>;

struct Reports {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // The callback keeps a pointer to this object, so the object must outlive it and must not be
    // moved. Reports().fn() as a call argument works because the temporary lives until the whole
    // call has returned.
    Progress fn() {
        return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
    }
};

TEST(HdLatestUrl, AcceptsOnlyArchivesOnThePatchSite) {
    struct Case {
        std::string answer;
        std::optional<std::string> want;  // none: refused as unexpected
    };
    // The answers have to name the accepted host before the server of each case exists, so this
    // extra server only supplies a host and port to write into them.
    HttpServer probe([](const HttpRequest&) { return HttpResponse::text(200, ""); });
    const std::string host = probe.host();
    // Blanks, newlines and quotes around the address are dropped, even a doubled quote. What
    // remains needs the service's scheme, its site host or the assets subdomain of it, and a .zip
    // name. https is refused here because the scheme is set to http, and the host followed by
    // .evil.test shows that comparing only the start of the host is not enough.
    const std::vector<Case> cases = {
        {fmt::format("\"http://{}/1.4.2/HDPatch.zip\"\n", host),
         fmt::format("http://{}/1.4.2/HDPatch.zip", host)},
        {fmt::format("  http://assets.{}/x.zip ", host), fmt::format("http://assets.{}/x.zip", host)},
        {fmt::format("\"\"http://{}/a.zip\"", host), fmt::format("http://{}/a.zip", host)},
        {"http://elsewhere.test/a.zip", std::nullopt},
        {fmt::format("ftp://{}/a.zip", host), std::nullopt},
        {fmt::format("https://{}/a.zip", host), std::nullopt},
        {fmt::format("http://{}/a.tar", host), std::nullopt},
        {fmt::format("http://{}.evil.test/a.zip", host), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The server answers as the API, while the site host is set to the probe's. The address is
        // checked as text only; nothing is fetched from it.
        HttpServer server(qx::testkit::routes({{"/patch/url", HttpResponse::text(200, c.answer)}}));
        hd::Service s = loopback(server);
        s.site_host = host;
        auto r = hd::latest_url(s);
        if (c.want) {
            ASSERT_TRUE(r) << c.answer << ": " << r.error().full();
            EXPECT_EQ(*r, *c.want);
        } else {
            ASSERT_FALSE(r) << c.answer;
            EXPECT_EQ(r.error().full(), "unexpected answer of the HD patch API: " + c.answer);
        }
        const auto requests = server.requests();
        // One question, no second try, and the address in the answer is not requested.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/patch/url?asset=assets&branch=main");
    }
}

TEST(HdLatestUrl, ServiceFailures) {
    HttpServer server(qx::testkit::routes({}));
    hd::Service s = loopback(server);
    auto missing = hd::latest_url(s);
    ASSERT_FALSE(missing);
    // The chain runs from the outside in: what was being done first, then the cause.
    EXPECT_THAT(missing.error().chain(), ElementsAre("GET " + s.api_url(), "HTTP status 404"));

    HttpServer big(qx::testkit::routes({{"/patch/url", HttpResponse::text(200, std::string(4097, 'a'))}}));
    auto too_long = hd::latest_url(loopback(big));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().chain().size(), 1u);

    // The byte FF cannot occur in UTF-8, so this answer is not valid text although it looks like
    // an address.
    HttpServer bad(qx::testkit::routes({{"/patch/url", HttpResponse::text(200, "http://\xff/a.zip")}}));
    auto invalid = hd::latest_url(loopback(bad));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().chain().size(), 1u);
}

// The version is the path part just above the file name, taken only if it looks like one: the
// accepted values here start with a digit, while "latest", an empty part and a bare file name give
// none.
TEST(HdVersionOf, FolderAboveTheFileName) {
    EXPECT_EQ(hd::version_of("https://h/1.4.2/HDPatch.zip"), "1.4.2");
    EXPECT_EQ(hd::version_of("https://h/2024-05-01/a.zip"), "2024-05-01");
    EXPECT_EQ(hd::version_of("https://h/latest/a.zip"), std::nullopt);
    EXPECT_EQ(hd::version_of("https://h//a.zip"), std::nullopt);
    EXPECT_EQ(hd::version_of("a.zip"), std::nullopt);
    EXPECT_EQ(hd::version_of("1/a.zip"), "1");
}

// The suffix goes onto the folder's own name. With a trailing slash the last part of the path is
// empty, so the slash has to go first or the archive would end up inside the folder.
TEST(HdArchivePath, BesideTheFolder) {
    EXPECT_EQ(hd::archive_path("/cfg/HDPatch"), fs::path("/cfg/HDPatch-assets.zip"));
    EXPECT_EQ(hd::archive_path("/cfg/HDPatch/"), fs::path("/cfg/HDPatch-assets.zip"));
}

class HdDownload : public ::testing::Test {
  protected:
    TempDir dir;
    // The dl folder does not exist at the start, so a fresh download has to create it. dir is
    // declared before the paths because members are initialised in that order.
    fs::path dest = dir / "dl/HDPatch-assets.zip";
    fs::path part = dir / "dl/HDPatch-assets.zip.part";
    // One set of bytes serves as the archive on the server and as the source of the partial files,
    // so a resumed download can be compared whole.
    ByteVec file = qx::testkit::TestRng(5).bytes(3000);
    std::atomic<bool> cancel{false};
    Reports reports;

    // A partial file of the first `n` bytes, left by an earlier call for `url`.
    void leave_partial(const std::string& url, std::size_t n) {
        // n may be at most the size of file, since the span is not checked against it.
        write_file(part, std::span(file.data(), n));
        // The address beside the partial file is what permits a resume: with another address in it
        // the bytes count as those of another archive.
        write_file(dir / "dl/HDPatch-assets.zip.part.source", url);
    }
};

TEST_F(HdDownload, FreshDownloadReportsAndRenames) {
    HttpServer server([&](const HttpRequest& r) { return qx::testkit::serve_ranged(r, file); });
    auto r = hd::download(server.url("/2.0/a.zip"), dest, reports.fn(), cancel, loopback(server));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(read_file(dest), file);
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(dir / "dl/HDPatch-assets.zip.part.source"));
    ASSERT_GE(reports.calls.size(), 2u);
    // The first report comes before any data, with the total already known from the answer's
    // length.
    EXPECT_EQ(reports.calls.front(), Call(0, 3000));
    EXPECT_EQ(reports.calls.back(), Call(3000, 3000));
    // Without a partial file the request must not carry a Range header.
    EXPECT_FALSE(server.requests()[0].header("range"));
}

TEST_F(HdDownload, ResumesWhereThePartialFileEnds) {
    HttpServer server([&](const HttpRequest& r) { return qx::testkit::serve_ranged(r, file); });
    const std::string url = server.url("/2.0/a.zip");
    leave_partial(url, 300);
    auto r = hd::download(url, dest, reports.fn(), cancel, loopback(server));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(read_file(dest), file);
    // Byte positions count from 0, so 300 bytes on disk are 0 to 299 and the next one needed is
    // 300. Progress starts at 300 as well, not at 0.
    EXPECT_EQ(server.requests()[0].header("range"), "bytes=300-");
    EXPECT_EQ(reports.calls.front(), Call(300, 3000));
}

TEST_F(HdDownload, StartsOverWhenTheAnswerCannotContinue) {
    struct Case {
        std::string name;
        bool same_address;
        qx::testkit::HttpHandler handler;
        std::vector<std::optional<std::string>> ranges;  // the Range header of each request
    };
    const ByteVec& whole = file;
    // Three reasons to drop the partial file. An answer that ignores the range already carries the
    // whole file, so one request is enough. An answer that starts at the wrong byte is useless, so
    // a second request goes out without a range. Another address rules out a range from the start.
    const std::vector<Case> cases = {
        {"range ignored",
         true,
         [&](const HttpRequest&) { return HttpResponse::bytes(whole); },
         {"bytes=300-"}},
        {"wrong range",
         true,
         [&](const HttpRequest& r) {
             if (!r.header("range")) return HttpResponse::bytes(whole);
             // Asked for byte 300 onwards, this answer starts at 200 and says so in Content-Range.
             // Appending it would repeat 100 bytes, so the client has to compare the header with
             // what it asked for.
             HttpResponse h = HttpResponse::bytes(ByteVec(whole.begin() + 200, whole.end()));
             h.status = 206;
             h.headers.emplace_back("Content-Range", "bytes 200-2999/3000");
             return h;
         },
         {"bytes=300-", std::nullopt}},
        {"another patch version",
         false,
         [&](const HttpRequest& r) { return qx::testkit::serve_ranged(r, whole); },
         {std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpServer server(c.handler);
        const std::string url = server.url("/2.1/a.zip");
        // This also writes the address file, which stays in place when the next write swaps the
        // partial bytes.
        leave_partial(c.same_address ? url : server.url("/2.0/a.zip"), 300);
        // The partial file's bytes differ from the new archive's, so gluing would show.
        write_file(part, ByteVec(300, 0xee));
        Reports rep;
        auto r = hd::download(url, dest, rep.fn(), cancel, loopback(server));
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(read_file(dest), file);
        std::vector<std::optional<std::string>> ranges;
        for (const auto& q : server.requests())
            ranges.push_back(q.header("range"));
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(rep.calls.front().first, 0u);
    }
}

TEST_F(HdDownload, CompletePartialFileStartsOverAfterRangeRefusal) {
    HttpServer server([&](const HttpRequest& r) { return qx::testkit::serve_ranged(r, file); });
    const std::string url = server.url("/2.0/a.zip");
    // With all 3000 bytes on disk the request asks for byte 3000 onwards, but the last one is
    // 2999. No range can be served, so a second request fetches the whole file.
    leave_partial(url, file.size());
    auto r = hd::download(url, dest, reports.fn(), cancel, loopback(server));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(read_file(dest), file);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HdDownload, UnknownLengthCompletesAtTheEnd) {
    HttpResponse h = HttpResponse::bytes(file);
    // Without a length the total is reported as 0, meaning unknown, and the end of the body counts
    // as the end of the file.
    h.omit_length = true;
    HttpServer server(qx::testkit::routes({{"/a.zip", h}}));
    auto r = hd::download(server.url("/a.zip"), dest, reports.fn(), cancel, loopback(server));
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(read_file(dest), file);
    EXPECT_EQ(reports.calls.front(), Call(0, 0));
    EXPECT_EQ(reports.calls.back(), Call(3000, 0));
}

TEST_F(HdDownload, ShortBodyIsIncompleteAndResumable) {
    int calls = 0;
    HttpServer server([&](const HttpRequest& r) {
        HttpResponse h = qx::testkit::serve_ranged(r, file);
        // Only the first answer is cut. It still promises the full 3000 bytes and stops after
        // 1000, which is how the client can tell that the body is short.
        if (calls++ == 0) {
            h.content_length = h.body.size();
            h.cut_after = 1000;
        }
        return h;
    });
    const std::string url = server.url("/a.zip");
    auto first = hd::download(url, dest, reports.fn(), cancel, loopback(server));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().full(), "download incomplete (1000 of 3000 bytes)");
    // The received bytes stay in the partial file and the final name is not used, so a file under
    // that name is a complete one.
    EXPECT_EQ(fs::file_size(part), 1000u);
    EXPECT_FALSE(fs::exists(dest));

    // This resume runs on what the first call itself left behind, not on files planted by
    // leave_partial.
    auto second = hd::download(url, dest, reports.fn(), cancel, loopback(server));
    ASSERT_TRUE(second) << second.error().full();
    EXPECT_EQ(read_file(dest), file);
    EXPECT_EQ(server.requests()[1].header("range"), "bytes=1000-");
}

TEST_F(HdDownload, RequestFailuresKeepThePartialFile) {
    HttpServer server(qx::testkit::routes({}));
    const std::string url = server.url("/a.zip");
    leave_partial(url, 300);
    auto r = hd::download(url, dest, reports.fn(), cancel, loopback(server));
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().chain(), ElementsAre("GET " + url, "HTTP status 404"));
    EXPECT_EQ(fs::file_size(part), 300u);
    // The error status is noticed before any progress is reported, and the body of the 404 must
    // not get into the partial file.
    EXPECT_TRUE(reports.calls.empty());
}

TEST_F(HdDownload, StalledTransferIsInterrupted) {
    HttpResponse h = HttpResponse::bytes(file);
    h.cut_after = 100;
    h.stall = std::chrono::milliseconds(10'000);
    HttpServer server(qx::testkit::routes({{"/a.zip", h}}));
    hd::Service s = loopback(server);
    // The server sends 100 bytes and then stays silent for ten seconds, far beyond this limit of
    // one. The 100 bytes are kept for a later resume.
    s.stall = std::chrono::seconds(1);
    auto r = hd::download(server.url("/a.zip"), dest, reports.fn(), cancel, s);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().chain(), ElementsAre("download interrupted", "no data for 1 seconds"));
    EXPECT_EQ(fs::file_size(part), 100u);
}

TEST_F(HdDownload, CancelEndsARunningTransfer) {
    HttpResponse h = HttpResponse::bytes(file);
    h.cut_after = 100;
    // Twenty seconds of silence, with the stall limit at five: the cancel after 200 milliseconds
    // comes well before both, so the message has to be "cancelled" and not the one for a stall.
    h.stall = std::chrono::milliseconds(20'000);
    HttpServer server(qx::testkit::routes({{"/a.zip", h}}));
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    auto r = hd::download(server.url("/a.zip"), dest, reports.fn(), cancel, loopback(server));
    // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
    // that was not joined ends the whole program.
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "cancelled");
    EXPECT_EQ(fs::file_size(part), 100u);
}

// Stored members only: the test-kit ZIP writer leaves the CRC of deflated members at 0, which a checking
// reader refuses.
ByteVec patch_zip() {
    // The paks-lite member is there to be left out. a/../readme.txt contains a step up but stays
    // inside the folder, so it has to be written as readme.txt and not refused.
    return ZipWriter()
        .stored("paks/", "")
        .stored("paks/0.pak", std::string(5000, 'p'))
        .stored("paks-lite/0.pak", std::string(700, 'l'))
        .stored("fonts/a.ttf", "font")
        .stored("a/../readme.txt", "read me")
        .finish();
}

TEST(HdUnpack, WritesEverythingButTheLitePaks) {
    TempDir dir;
    write_file(dir / "patch.zip", patch_zip());
    // One file that the archive replaces and one that it does not know: the first has to change,
    // the second has to survive.
    write_file(dir / "HD/fonts/a.ttf", "old");
    write_file(dir / "HD/mine.txt", "keep");
    std::atomic<bool> cancel{false};
    Reports rep;
    auto n = hd::unpack(dir / "patch.zip", dir / "HD", rep.fn(), cancel);
    ASSERT_TRUE(n) << n.error().full();
    // The pak, the font and the readme; neither the paks/ folder entry nor the lite pak is
    // counted.
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(text_of(dir / "HD/paks/0.pak"), std::string(5000, 'p'));
    EXPECT_EQ(text_of(dir / "HD/fonts/a.ttf"), "font");
    EXPECT_EQ(text_of(dir / "HD/readme.txt"), "read me");
    EXPECT_EQ(text_of(dir / "HD/mine.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir / "HD/paks-lite"));
    EXPECT_FALSE(fs::exists(dir / "HD" / INCOMPLETE_MARKER));
    EXPECT_TRUE(is_hd_dir(dir / "HD"));
    ASSERT_FALSE(rep.calls.empty());
    // The sizes of the written files: 5000 + 4 + 7 = 5011. The 700 bytes of the lite pak are left
    // out of the total too, or the progress would never reach it.
    EXPECT_EQ(rep.calls.back(), Call(5011, 5011));
}

TEST(HdUnpack, RefusesForeignAndUnsafeArchives) {
    struct Case {
        std::string name;
        ByteVec zip;
        std::string message;
        bool folder_made;
    };
    // An archive without paks/ or one that is no zip is refused before the folder is made. A bad
    // path is found only once unpacking has begun, so the folder exists by then and carries the
    // marker. paks/../../evil goes down one level and up two, which ends outside although it
    // starts with an allowed name.
    const std::vector<Case> cases = {
        {"no paks", ZipWriter().stored("fonts/a.ttf", "x").finish(),
         "is not the HD patch's assets.zip (no paks/)", false},
        {"not a zip", bytes_of("just text, no archive at all"), "not a zip file", false},
        {"climbs out", ZipWriter().stored("paks/a", "x").stored("../evil", "x").finish(),
         "unsafe path in the zip: ../evil", true},
        {"climbs out later", ZipWriter().stored("paks/a", "x").stored("paks/../../evil", "x").finish(),
         "unsafe path in the zip: paks/../../evil", true},
        {"absolute", ZipWriter().stored("paks/a", "x").stored("/tmp/evil", "x").finish(),
         "unsafe path in the zip: /tmp/evil", true},
        {"drive", ZipWriter().stored("paks/a", "x").stored("C:/evil", "x").finish(),
         "unsafe path in the zip: C:/evil", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "patch.zip", c.zip);
        std::atomic<bool> cancel{false};
        auto r = hd::unpack(dir / "patch.zip", dir / "HD", Reports().fn(), cancel);
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().full(), HasSubstr(c.message));
        EXPECT_EQ(fs::exists(dir / "HD"), c.folder_made);
        if (c.folder_made) {
            EXPECT_TRUE(fs::exists(dir / "HD" / INCOMPLETE_MARKER));
            EXPECT_FALSE(is_hd_dir(dir / "HD"));
        }
        // ../evil seen from the HD folder would land here, beside it.
        EXPECT_FALSE(fs::exists(dir / "evil"));
        EXPECT_FALSE(fs::exists("/tmp/evil"));
    }
    TempDir dir;
    std::atomic<bool> cancel{false};
    auto missing = hd::unpack(dir / "none.zip", dir / "HD", Reports().fn(), cancel);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), fmt::format("opening {}", (dir / "none.zip").string()));
}

TEST(HdUnpack, CancelLeavesTheMarker) {
    TempDir dir;
    write_file(dir / "patch.zip", patch_zip());
    // Set before the call, so the run stops at its first look at the flag; by then the folder and
    // its marker have already been made.
    std::atomic<bool> cancel{true};
    auto r = hd::unpack(dir / "patch.zip", dir / "HD", Reports().fn(), cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "cancelled");
    EXPECT_TRUE(fs::exists(dir / "HD" / INCOMPLETE_MARKER));
    EXPECT_FALSE(is_hd_dir(dir / "HD"));
}

TEST(HdUnpack, TruncatedAndFlippedArchivesFailCleanly) {
    TempDir dir;
    const ByteVec zip =
        ZipWriter().stored("paks/", "").stored("paks/0.pak", "pak").stored("paks-lite/0.pak", "l").finish();
    std::atomic<bool> cancel{false};
    std::size_t i = 0;
    auto attempt = [&](std::span<const std::uint8_t> bytes) {
        // The counter is shared by both loops below, so every sixth case runs across truncations
        // and flips together.
        if (i++ % 6 != 0) return;  // a sample: each case unpacks into a folder
        write_file(dir / "patch.zip", bytes);
        // Without this, a good folder from an earlier attempt could satisfy the check below.
        fs::remove_all(dir / "HD");
        auto r = hd::unpack(dir / "patch.zip", dir / "HD", Reports().fn(), cancel);
        // Success is allowed, since not every byte of a zip matters for its content, but then the
        // folder has to be complete and unmarked.
        if (r) {
            EXPECT_TRUE(is_hd_dir(dir / "HD"));
        }
        EXPECT_FALSE(fs::exists(dir / "evil"));
    };
    qx::testkit::for_each_truncation(zip, attempt);
    qx::testkit::for_each_byte_flip(zip, attempt);
}

TEST(HdInstall, LooksUpDownloadsAndUnpacks) {
    TempDir dir;
    const ByteVec zip = patch_zip();
    // The address needs the server's port, so it is filled in once the server runs. The handler
    // holds a reference and reads it only when a request comes.
    std::string archive_url;
    HttpServer server([&](const HttpRequest& r) {
        if (r.target.starts_with("/patch/url")) return HttpResponse::text(200, "\"" + archive_url + "\"\n");
        if (r.target == "/files/2.0.1/HDPatch-assets.zip") return qx::testkit::serve_ranged(r, zip);
        return HttpResponse::text(404, "");
    });
    archive_url = server.url("/files/2.0.1/HDPatch-assets.zip");
    std::vector<hd::Stage> stages;
    std::atomic<bool> cancel{false};
    auto r = hd::install(
        dir / "HDPatch", [&](const hd::Stage& s) { stages.push_back(s); }, cancel, loopback(server));
    ASSERT_TRUE(r) << r.error().full();
    // The version comes from the folder above the file name in the archive's address.
    EXPECT_EQ(*r, "2.0.1");
    EXPECT_TRUE(is_hd_dir(dir / "HDPatch"));
    // The archive is only needed until it is unpacked, so neither it nor its partial file may
    // remain.
    EXPECT_FALSE(fs::exists(dir / "HDPatch-assets.zip"));
    EXPECT_FALSE(fs::exists(dir / "HDPatch-assets.zip.part"));
    // Guards the access to stages[1]: one lookup, at least one download report and at least one
    // unpack report.
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages.front(), hd::Stage(hd::Lookup{}));
    EXPECT_EQ(stages[1], hd::Stage(hd::Download{0, zip.size()}));
    EXPECT_EQ(stages.back(), hd::Stage(hd::Unpack{5011, 5011}));
}

TEST(HdInstall, FailedLookupWritesNothing) {
    TempDir dir;
    HttpServer server(
        qx::testkit::routes({{"/patch/url", HttpResponse::text(200, "http://elsewhere.test/a.zip")}}));
    std::atomic<bool> cancel{false};
    auto r = hd::install(
        dir / "HDPatch", [](const hd::Stage&) {}, cancel, loopback(server));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "unexpected answer of the HD patch API: http://elsewhere.test/a.zip");
    // The lookup comes first, so when it fails there is no target folder, no marker and no partial
    // file.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
