/*
 * Runs the updater as a whole: check the signed manifest, download, install, and publish each
 * outcome as a status. A local server plays the release, a scripted tool answers the signature
 * questions, and a temporary folder holds the running bundle. Most tests start a background worker
 * and poll its status until it stops changing, then compare both the status and the program text
 * on disk. The rest call run directly, try the relaunch, or show that copies of an updater share
 * one status.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/http_server.hpp"
#include "qx/testkit/update_signer.hpp"
#include "qx/update/updater.hpp"
#include "tools.hpp"

namespace {

using namespace qx::update;
using namespace qx::update::test;
using qx::testkit::Ed25519Signer;
using qx::testkit::HttpResponse;
using qx::testkit::HttpServer;
using qx::testkit::read_file;
using qx::testkit::TempDir;
using ::testing::HasSubstr;

// Idle counts as final because a failed check ends there. settle therefore relies on a started
// worker having left Idle by the time start_with returns; otherwise it would take the initial Idle
// for the result.
bool final_state(const Status& s) {
    return std::holds_alternative<Idle>(s) || std::holds_alternative<UpToDate>(s) ||
           std::holds_alternative<Ready>(s) || std::holds_alternative<Failed>(s);
}

// Polls until the worker reaches a final state (or gives up after a generous bound).
Status settle(const Updater& u) {
    // 3000 rounds of 10 ms give up after about 30 seconds. The status returned then is not a final
    // one, so the caller's comparison fails and shows where the worker got stuck.
    for (int i = 0; i < 3000; ++i) {
        const Status s = u.status();
        if (final_state(s)) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return u.status();
}

std::string text_of(const fs::path& p) {
    const auto b = read_file(p);
    return std::string(b.begin(), b.end());
}

// An update server offering `version` with the given archive, signed with the test key.
struct Release {
    // Members are initialised in this order, and each later one needs earlier ones: the manifest
    // is made from the archive, and the server's routes use the archive, the manifest and the
    // signer. Reordering them would read members before they are constructed.
    Ed25519Signer signer{3};
    std::vector<std::uint8_t> archive;
    std::string manifest;
    HttpServer server;

    // An empty digest means the true one, and a response without a body means the archive is
    // served as it is. The signature is made after the digest is filled in, so a false digest
    // still comes in a validly signed manifest and is noticed only at the download.
    Release(std::string version, std::vector<std::uint8_t> bytes, std::string digest = "",
            HttpResponse archive_response = {})
        : archive(std::move(bytes)),
          manifest(fmt::format(R"({{"version":"{}","platform":"macos-arm64","archive":"Qx.tar.gz",)"
                               R"("sha256":"{}","size":{}}})",
                               version, digest.empty() ? sha256_hex(archive) : digest, archive.size())),
          server(qx::testkit::routes({
              {"/u/manifest.json", HttpResponse::text(200, manifest)},
              {"/u/manifest.json.sig", HttpResponse::text(200, signer.sign_hex(manifest))},
              {"/u/Qx.tar.gz",
               archive_response.body.empty() ? HttpResponse::bytes(archive) : archive_response},
          })) {}

    std::string url() const { return server.url("/u/manifest.json"); }
};

class Worker : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path tools = dir / "tools";
    Settings settings = fake_settings(tools);
    fs::path bundle = make_bundle(dir / "Applications");

    // Works on a copy, so the fixture's own settings stay without this release's key.
    Settings with_key(const Release& r) {
        Settings s = settings;
        s.public_key = r.signer.public_hex();
        return s;
    }
};

TEST_F(Worker, InstallsANewerReleaseInTheBackground) {
    Release release("0.2.0", new_bundle().finish_gz());
    // Stands for the remains of an interrupted update: a staging folder that already exists must
    // neither stop the new install nor outlive it.
    qx::testkit::write_file(sibling(bundle, "update") / "stale", "x");
    auto u = Updater::start_with(bundle, release.url(), "0.1.1", with_key(release));
    EXPECT_EQ(settle(u), Status(Ready{"0.2.0"}));
    EXPECT_EQ(text_of(bundle / "Contents/MacOS/qx"), "new program");
    EXPECT_FALSE(fs::exists(sibling(bundle, "update")));
    EXPECT_FALSE(fs::exists(sibling(bundle, "update-old")));
}

TEST_F(Worker, NoNewerReleaseIsUpToDate) {
    // The offered version equals the running one, which must not count as newer even though the
    // archive is valid.
    Release release("0.1.1", new_bundle().finish_gz());
    auto u = Updater::start_with(bundle, release.url(), "0.1.1", with_key(release));
    EXPECT_EQ(settle(u), Status(UpToDate{}));
    EXPECT_EQ(text_of(bundle / "Contents/MacOS/qx"), "old program");
}

TEST_F(Worker, FailedCheckIsIdleAndFailedDownloadIsFailed) {
    // One release serves both halves. With the wrong key the manifest's signature fails, so the
    // check ends in Idle without a visible error. With the right key the check passes, and the
    // false digest then turns the download into Failed with a message.
    Release release("0.2.0", new_bundle().finish_gz(), std::string(64, '0'));
    Settings wrong_key = with_key(release);
    wrong_key.public_key = Ed25519Signer(9).public_hex();
    auto checked = Updater::start_with(bundle, release.url(), "0.1.1", wrong_key);
    EXPECT_EQ(settle(checked), Status(Idle{}));

    auto downloaded = Updater::start_with(bundle, release.url(), "0.1.1", with_key(release));
    EXPECT_EQ(settle(downloaded), Status(Failed{"archive hash does not match the manifest"}));
    EXPECT_EQ(text_of(bundle / "Contents/MacOS/qx"), "old program");
}

TEST_F(Worker, RunReportsOnStandardError) {
    Release release("0.2.0", new_bundle("TEAM9").finish_gz());
    Settings s = with_key(release);
    // Without a bundle and an address no background work starts, so the status changes seen below
    // come from the run calls alone.
    auto u = Updater::start_with(std::nullopt, std::nullopt, "0.1.1", s);

    ::testing::internal::CaptureStderr();
    auto ok = u.run(release.url(), bundle, "0.1.1");
    const std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << ok.error().full();
    // The 4 files are the program, Info.plist, CodeResources and the team file; folders are not
    // counted.
    EXPECT_EQ(out, "Update 0.2.0 installiert: 4 Dateien, Team TEAM9\n");
    EXPECT_EQ(u.status(), Status(Ready{"0.2.0"}));

    ::testing::internal::CaptureStderr();
    auto failed_check = u.run(release.server.url("/u/missing.json"), bundle, "0.1.1");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // A check that fails is reported on standard error but is no failure of run itself. The status
    // goes from Ready back to Idle.
    EXPECT_TRUE(failed_check);
    EXPECT_EQ(err,
              fmt::format("Update-Suche: GET {}: HTTP status 404\n", release.server.url("/u/missing.json")));
    EXPECT_EQ(u.status(), Status(Idle{}));
}

TEST_F(Worker, StalledArchiveFailsTheUpdate) {
    const auto archive = new_bundle().finish_gz();
    HttpResponse slow = HttpResponse::bytes(archive);
    // The response begins and then pauses for 10 seconds after 10 bytes, far beyond the stall
    // limit of 1 second set below, so the worker ends in Failed long before settle gives up.
    slow.cut_after = 10;
    slow.stall = std::chrono::milliseconds(10'000);
    Release release("0.2.0", archive, "", slow);
    Settings s = with_key(release);
    s.archive.stall = std::chrono::seconds(1);
    auto u = Updater::start_with(bundle, release.url(), "0.1.1", s);
    const Status done = settle(u);
    ASSERT_TRUE(std::holds_alternative<Failed>(done));
    EXPECT_THAT(std::get<Failed>(done).message,
                ::testing::StartsWith("reading " + release.server.url("/u/Qx.tar.gz")));
    EXPECT_EQ(text_of(bundle / "Contents/MacOS/qx"), "old program");
}

TEST_F(Worker, WithoutBundleOrAddressNothingRuns) {
    Release release("0.2.0", new_bundle().finish_gz());
    auto no_bundle = Updater::start_with(std::nullopt, release.url(), "0.1.1", with_key(release));
    auto no_url = Updater::start_with(bundle, std::nullopt, "0.1.1", with_key(release));
    // Gives a worker started by mistake the time to send a request, which the empty request list
    // would then reveal. Idle alone would prove little, as a failed check ends there too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(no_bundle.status(), Status(Idle{}));
    EXPECT_EQ(no_url.status(), Status(Idle{}));
    EXPECT_FALSE(no_bundle.relaunch());
    EXPECT_TRUE(release.server.requests().empty());

    // The test program runs from no bundle: the real start does nothing either.
    auto plain = Updater::start("0.1.1");
    EXPECT_EQ(plain.bundle(), std::nullopt);
    EXPECT_EQ(plain.status(), Status(Idle{}));
    EXPECT_FALSE(plain.relaunch());
}

TEST_F(Worker, RelaunchStartsTheBundleAnew) {
    auto u = Updater::start_with(bundle, std::nullopt, "0.1.1", settings);
    // The arguments go to a temporary file that is then renamed, so the polling loop cannot find
    // "opened" half written. printf is used because echo could take the leading -n for an option
    // of its own.
    write_script(tools / "open",
                 fmt::format(R"(printf '%s\n' "$*" > "{}.tmp"; mv "{}.tmp" "{}")", (dir / "opened").string(),
                             (dir / "opened").string(), (dir / "opened").string()));
    EXPECT_TRUE(u.relaunch());
    // relaunch may return before the tool has done its work, so the test waits up to 5 seconds for
    // the file. The -n expected below asks macOS for a new instance even while one is running.
    for (int i = 0; i < 500 && !fs::exists(dir / "opened"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(text_of(dir / "opened"), fmt::format("-n {}\n", bundle.string()));

    Settings missing = settings;
    missing.open = dir / "no-open";
    EXPECT_FALSE(Updater::start_with(bundle, std::nullopt, "0.1.1", missing).relaunch());
}

TEST(Status, CopiesShareOneStatus) {
    auto u = Updater::start_with(std::nullopt, std::nullopt, "0.1.1");
    const Updater copy = u;
    // set can be called on a const copy because the status lives in shared state and not in the
    // object. This is how a worker holding a copy can report to the updater that the program
    // keeps.
    copy.set(Downloading{"1.0.0"});
    EXPECT_EQ(u.status(), Status(Downloading{"1.0.0"}));
    u.set(Failed{"x"});
    EXPECT_EQ(copy.status(), Status(Failed{"x"}));
}

}  // namespace
