/*
 * Tests the update check and its helpers against a loopback HTTP server. UpdateSite serves a
 * manifest and a signature chosen by the test, and check is then called with the site's address, a
 * running version and the site's settings. The Fetch tests skip the manifest logic and look at
 * size limits, timeouts and which phase an error names. The remaining tests cover version parsing,
 * address resolution and hex output without a server. Many tests compare the error chain, so the
 * wording and order of its messages are part of what they pin down.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/http_server.hpp"
#include "qx/testkit/update_signer.hpp"
#include "qx/update/check.hpp"

namespace {

using namespace qx::update;
using qx::testkit::bytes_of;
using qx::testkit::Ed25519Signer;
using qx::testkit::HttpResponse;
using qx::testkit::HttpServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Doubled braces are how fmt writes a literal brace. extra is pasted straight after the size
// value, so it must be empty or begin with a comma; an empty one makes the text end in "size":42}.
std::string manifest_json(std::string_view version, std::string_view platform = "macos-arm64",
                          std::string_view extra = ",\"notes\":\"Neu\"") {
    return fmt::format(
        "{{\"version\":\"{}\",\"platform\":\"{}\",\"archive\":\"Qx.tar.gz\",\"sha256\":\"{}\",\"size\":42{}}"
        "}",
        version, platform, std::string(64, 'a'), extra);
}

// A loopback update server with a manifest and its signature.
struct UpdateSite {
    // The tests rely on the seed fixing the key: a separate Ed25519Signer(1) signs what this
    // site's public key verifies, and Ed25519Signer(2) stands for a foreign key.
    Ed25519Signer signer{1};
    HttpServer server;
    Settings settings;

    // The signature is passed in rather than computed here, so a test can serve a pair that does
    // not match.
    UpdateSite(std::string manifest, std::string signature)
        : server(qx::testkit::routes({{"/update/manifest.json", HttpResponse::text(200, manifest)},
                                      {"/update/manifest.json.sig", HttpResponse::text(200, signature)}})) {
        settings.public_key = signer.public_hex();
        settings.manifest.total = std::chrono::seconds(10);
    }
    std::string url() const { return server.url("/update/manifest.json"); }
};

std::string signed_by(const Ed25519Signer& s, std::string_view text) {
    return s.sign_hex(text);
}

// An offered version that does not parse, such as 1.2 or 1.2.x, yields an empty result rather than
// an error. The same holds for an unreadable running version, so 2.0.0 is not offered to
// "garbage".
TEST(UpdateCheck, OffersOnlyNewerVersionsComparedByNumber) {
    struct Case {
        std::string offered;
        std::string running;
        bool offers;
    };
    // 0.1.10 against 0.1.9 separates numeric from textual order: 10 is greater than 9, but as text
    // "0.1.10" sorts before "0.1.9".
    const std::vector<Case> cases = {
        {"v0.2.0", "0.1.1", true}, {"0.1.1", "0.1.1", false},   {"0.1.10", "0.1.9", true},
        {"0.1.0", "0.1.1", false}, {"1.2", "0.1.1", false},     {"1.2.3.4", "0.1.1", false},
        {"1.2.x", "0.1.1", false}, {"2.0.0", "garbage", false}, {"vv1.0.0", "0.9.9", true},
    };
    for (const auto& c : cases) {
        const std::string m = manifest_json(c.offered);
        UpdateSite site(m, signed_by(Ed25519Signer(1), m));
        auto r = check(site.url(), c.running, site.settings);
        // The result has two layers: the outer one says whether the check worked, the inner
        // optional whether there is something to offer.
        ASSERT_TRUE(r) << c.offered << ": " << r.error().full();
        EXPECT_EQ(r->has_value(), c.offers) << c.offered << " against " << c.running;
        if (*r) {
            // The version comes back as the manifest spelled it, so "v0.2.0" keeps its prefix
            // although the comparison ignores it.
            EXPECT_EQ((*r)->version, c.offered);
            EXPECT_EQ((*r)->notes, "Neu");
            EXPECT_EQ((*r)->size, 42u);
        }
    }
}

TEST(UpdateCheck, AcceptsUpperCaseSignatureWithNewlineAndMissingNotes) {
    const std::string m = manifest_json("1.0.0", "macos-arm64", "");
    std::string sig = signed_by(Ed25519Signer(1), m);
    // toupper needs a value in the range of unsigned char; a negative char would be undefined
    // behaviour.
    for (auto& c : sig)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Blanks before and a newline after the hex text must not count towards its 128 digits.
    UpdateSite site(m, "  " + sig + "\n");
    auto r = check(site.url(), "0.1.1", site.settings);
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->notes, "");
    // The signature was asked for beside the manifest.
    const auto requests = site.server.requests();
    // Exactly two requests, the manifest first, since the signature's address is the manifest's
    // with .sig added.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/update/manifest.json.sig");
}

// All of these must fail at the signature stage. "not json" shows the order: if parsing came
// first, the error would concern the manifest's content instead.
TEST(UpdateCheck, RefusesBadSignaturesBeforeParsing) {
    const std::string m = manifest_json("1.0.0");
    const std::string good = signed_by(Ed25519Signer(1), m);
    struct Case {
        std::string manifest;
        std::string signature;
        std::vector<std::string> chain_head;
    };
    // A good signature has 128 hex digits, so substr(1) leaves 127 and the added "0" makes 129,
    // and both fail on length. Replacing the first two digits with "zz" keeps 128, which gets past
    // the length check and reaches the digit check.
    const std::vector<Case> cases = {
        // The same JSON with one more newline is not what was signed.
        {m + "\n", good, {"the manifest's signature does not match"}},
        // Signed by another key.
        {m, signed_by(Ed25519Signer(2), m), {"the manifest's signature does not match"}},
        // Signed garbage is still refused before any parsing: the signature covers other bytes.
        {"not json", good, {"the manifest's signature does not match"}},
        {m, good.substr(1), {"signature", "expected 128 hex digits"}},
        {m, good + "0", {"signature", "expected 128 hex digits"}},
        {m, "zz" + good.substr(2), {"signature", "hex digit"}},
        {m, std::string(), {"signature", "expected 128 hex digits"}},
    };
    for (const auto& c : cases) {
        UpdateSite site(c.manifest, c.signature);
        auto r = check(site.url(), "0.1.1", site.settings);
        ASSERT_FALSE(r) << c.signature;
        const auto& chain = r.error().chain();
        // Only the first entries of the chain are compared, so deeper causes may follow. The size
        // assertion also keeps the indexing below in range.
        ASSERT_GE(chain.size(), c.chain_head.size());
        for (std::size_t i = 0; i < c.chain_head.size(); ++i)
            EXPECT_EQ(chain[i], c.chain_head[i]);
    }
}

TEST(UpdateCheck, RefusesOtherPlatformsAndBrokenManifests) {
    {
        // The manifest is correctly signed and newer than 0.1.1, so the platform is the only
        // reason left to refuse it.
        const std::string m = manifest_json("9.0.0", "linux-x86_64");
        UpdateSite site(m, signed_by(Ed25519Signer(1), m));
        auto r = check(site.url(), "0.1.1", site.settings);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "manifest for linux-x86_64, this is macos-arm64");
    }
    struct Case {
        std::string manifest;
        std::string cause;
    };
    // One defect per row: a missing field, a repeated field, a number where text is expected, text
    // after the closing brace, and a negative size.
    const std::vector<Case> cases = {
        {R"({"version":"1.0.0","platform":"macos-arm64","archive":"a","sha256":"00"})",
         "missing field `size`"},
        {R"({"version":"1.0.0","version":"1.0.0","platform":"macos-arm64","archive":"a","sha256":"00","size":1})",
         "duplicate field `version`"},
        {R"({"version":1,"platform":"macos-arm64","archive":"a","sha256":"00","size":1})", "invalid type"},
        {R"({"version":"1.0.0","platform":"macos-arm64","archive":"a","sha256":"00","size":1} x)",
         "trailing"},
        {R"({"version":"1.0.0","platform":"macos-arm64","archive":"a","sha256":"00","size":-1})", "invalid"},
    };
    for (const auto& c : cases) {
        // Each broken text is signed as it stands, so the signature passes and the error has to
        // come from reading the manifest.
        UpdateSite site(c.manifest, signed_by(Ed25519Signer(1), c.manifest));
        auto r = check(site.url(), "0.1.1", site.settings);
        ASSERT_FALSE(r) << c.manifest;
        // The chain is the context "manifest" followed by the parser's cause, of which only a
        // fragment is matched.
        ASSERT_EQ(r.error().chain().size(), 2u);
        EXPECT_EQ(r.error().chain()[0], "manifest");
        EXPECT_THAT(r.error().chain()[1], HasSubstr(c.cause));
    }
}

TEST(UpdateCheck, ExtraKeysAreIgnored) {
    // The unknown key holds a nested object with an array, so ignoring it means skipping a whole
    // value and not just a plain string. It also replaces the default notes.
    const std::string m = manifest_json("1.0.0", "macos-arm64", R"(,"channel":{"x":[1,2]})");
    UpdateSite site(m, signed_by(Ed25519Signer(1), m));
    auto r = check(site.url(), "0.1.1", site.settings);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_TRUE(r->has_value());
}

// The manifest and its signature stay valid throughout and only the configured key changes, so
// each refusal is due to the key.
TEST(UpdateCheck, KeyMustBeAValidEd25519Key) {
    const std::string m = manifest_json("1.0.0");
    UpdateSite site(m, signed_by(Ed25519Signer(1), m));
    struct Case {
        std::string key;
        std::vector<std::string> chain_head;
    };
    // y = 2 has no x on the curve; y = p is not canonical.
    const std::vector<Case> cases = {
        {"", {"no update key configured: build with QX_UPDATE_PUBLIC_KEY set", "expected 64 hex digits"}},
        {"  ", {"no update key configured: build with QX_UPDATE_PUBLIC_KEY set", "expected 64 hex digits"}},
        {std::string(63, '0'), {"update key QX_UPDATE_PUBLIC_KEY", "expected 64 hex digits"}},
        {"g" + std::string(63, '0'), {"update key QX_UPDATE_PUBLIC_KEY", "hex digit"}},
        {"02" + std::string(62, '0'), {"public key"}},
        {"ed" + std::string(60, 'f') + "7f", {"public key"}},
    };
    for (const auto& c : cases) {
        // Changing a copy leaves the site's own settings intact for the following rows.
        Settings s = site.settings;
        s.public_key = c.key;
        auto r = check(site.url(), "0.1.1", s);
        ASSERT_FALSE(r) << c.key;
        for (std::size_t i = 0; i < c.chain_head.size(); ++i)
            EXPECT_EQ(r.error().chain()[i], c.chain_head[i]);
    }
    // A key without a configured value never lets a manifest through.
    Settings unset = site.settings;
    unset.public_key = std::string(PUBLIC_KEY);
    if (PUBLIC_KEY.empty()) {
        EXPECT_FALSE(check(site.url(), "0.1.1", unset));
    }
}

// The limit is inclusive: a body of exactly MANIFEST_LIMIT bytes is accepted and one byte more is
// refused. Errors name the phase as well as the address, "GET" for a failed request or status and
// "reading" for a failed body.
TEST(Fetch, LimitsAndFailuresNameTheAddress) {
    const std::vector<std::uint8_t> big(MANIFEST_LIMIT + 1, 'x');
    HttpServer server(qx::testkit::routes({
        {"/big", HttpResponse::bytes(big)},
        {"/exact", HttpResponse::bytes(std::vector<std::uint8_t>(MANIFEST_LIMIT, 'x'))},
        {"/error", HttpResponse::text(500, "boom")},
    }));
    auto exact = fetch(server.url("/exact"), MANIFEST_LIMIT);
    ASSERT_TRUE(exact) << exact.error().full();
    EXPECT_EQ(exact->size(), MANIFEST_LIMIT);

    auto over = fetch(server.url("/big"), MANIFEST_LIMIT);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "reading " + server.url("/big"));

    // /nothing has no route, and the server answers it with 404.
    auto missing = fetch(server.url("/nothing"), MANIFEST_LIMIT);
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().chain(), ElementsAre("GET " + server.url("/nothing"), "HTTP status 404"));

    auto error = fetch(server.url("/error"), MANIFEST_LIMIT);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().message(), "GET " + server.url("/error"));
}

// What matters is how far the exchange got. Once a response has begun, a break or a stall is a
// "reading" error, but if nothing arrives in time the error is "GET".
TEST(Fetch, BrokenAndStalledBodiesAreReadingErrors) {
    HttpResponse cut = HttpResponse::bytes(std::vector<std::uint8_t>(1000, 'x'));
    cut.cut_after = 10;
    // Starts as a copy of cut, so cut_after = 10 applies here too before the stall is added.
    HttpResponse stalled = cut;
    stalled.stall = std::chrono::milliseconds(5000);
    HttpResponse silent = HttpResponse::text(200, "late");
    silent.delay = std::chrono::milliseconds(5000);
    HttpServer server(qx::testkit::routes({{"/cut", cut}, {"/stall", stalled}, {"/silent", silent}}));

    auto broken = fetch(server.url("/cut"), 4096);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "reading " + server.url("/cut"));

    // 300 ms is far below the 5000 ms of the stall and the delay, so the timeout ends both
    // requests long before the server would go on.
    const Timeouts quick{std::chrono::milliseconds(300), {}, {}};
    auto stall = fetch(server.url("/stall"), 4096, quick);
    ASSERT_FALSE(stall);
    EXPECT_EQ(stall.error().message(), "reading " + server.url("/stall"));

    auto late = fetch(server.url("/silent"), 4096, quick);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), "GET " + server.url("/silent"));
}

TEST(Fetch, UnreachableServerIsARequestError) {
    std::string url;
    {
        // The server lives only in this block. Afterwards url still names its port, but nothing
        // listens there, so the connection itself fails.
        HttpServer gone([](const qx::testkit::HttpRequest&) { return HttpResponse::text(200, ""); });
        url = gone.url("/m.json");
    }
    auto r = fetch(url, 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "GET " + url);
}

// The environment belongs to the whole process, so the earlier value is put back at the end. The
// checks are EXPECT and not ASSERT, which lets the test reach that last line even after a
// mismatch.
TEST(UpdateUrl, EnvironmentOverridesTheBuiltInAddress) {
    const char* saved = std::getenv("QX_UPDATE_URL");
    // Copied at once, because the pointer from getenv may become invalid with the first setenv.
    const std::string keep = saved ? saved : "";
    ::setenv("QX_UPDATE_URL", "http://127.0.0.1:1/m.json", 1);
    EXPECT_EQ(update_url(), "http://127.0.0.1:1/m.json");
    ::setenv("QX_UPDATE_URL", "", 1);
    EXPECT_EQ(update_url(), std::string(UPDATE_URL));
    ::setenv("QX_UPDATE_URL", "\xff\xfe", 1);
    // These two bytes are not valid UTF-8, and such a value falls back to the built-in address
    // just as an empty one does.
    EXPECT_EQ(update_url(), std::string(UPDATE_URL));
    ::unsetenv("QX_UPDATE_URL");
    EXPECT_EQ(update_url(), std::string(UPDATE_URL));
    EXPECT_THAT(std::string(UPDATE_URL), StartsWith("https://"));
    EXPECT_THAT(std::string(UPDATE_URL), ::testing::EndsWith("/update/manifest.json"));
    // If the variable was not set before, the unsetenv above has already restored that state.
    if (saved) ::setenv("QX_UPDATE_URL", keep.c_str(), 1);
}

// Surrounding whitespace and any number of leading lower-case v's are dropped, then exactly three
// numbers must remain. A plus sign before a number is allowed, but it needs digits after it, so
// "+1.+2.3" parses and "1.+.3" does not.
TEST(ParseVersion, AcceptsThreeNumbersOnly) {
    struct Case {
        std::string text;
        std::optional<Version> want;
    };
    // 4294967295 is the largest 32-bit unsigned value. One more must give nullopt, since wrapping
    // round to 0 would make a huge version look old.
    const std::vector<Case> cases = {
        {"1.2.3", Version{1, 2, 3}},
        {" v1.2.3\n", Version{1, 2, 3}},
        {"vv0.0.1", Version{0, 0, 1}},
        {"+1.+2.3", Version{1, 2, 3}},
        {"4294967295.0.0", Version{4294967295u, 0, 0}},
        {"4294967296.0.0", std::nullopt},
        {"V1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"1.2.x", std::nullopt},
        {"1.+.3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

// A relative name replaces everything after the last slash of the manifest's address, and may
// bring its own subdirectory. A full address is used unchanged, and a manifest address without a
// slash leaves just the name.
TEST(ArchiveUrl, ResolvesBesideTheManifest) {
    EXPECT_EQ(archive_url("https://h/update/manifest.json", "Qx-1.0.tar.gz"),
              "https://h/update/Qx-1.0.tar.gz");
    EXPECT_EQ(archive_url("https://h/update/manifest.json", "rel/Qx.tar.gz"),
              "https://h/update/rel/Qx.tar.gz");
    EXPECT_EQ(archive_url("https://h/update/manifest.json", "https://cdn/x.tar.gz"), "https://cdn/x.tar.gz");
    EXPECT_EQ(archive_url("manifest.json", "x.tar.gz"), "x.tar.gz");
}

TEST(Hex, DigestAndBytes) {
    EXPECT_EQ(sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // 0x00 and 0x0f check that each byte gives two digits: without padding they would shrink to
    // "0" and "f". The expected text also fixes lower case.
    const std::vector<std::uint8_t> b = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(to_hex(b), "000fa0ff");
}

}  // namespace
