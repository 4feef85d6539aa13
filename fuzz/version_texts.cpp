#include <array>
#include <string>

#include "input.hpp"
#include "qx/install/hd.hpp"
#include "qx/testkit/update_signer.hpp"
#include "qx/update/check.hpp"

// The texts of versions and manifests: a version label, an HD archive address, and an update manifest that
// is signed with a test key here, so that its JSON is read as the updater reads a genuine one.
QX_FUZZ_TARGET(in) {
    const std::string_view text = qx::fuzz::text(in);
    (void)qx::update::parse_version(text);
    (void)qx::install::hd::version_of(text);
    static const qx::testkit::Ed25519Signer signer(7);
    static const std::array<std::uint8_t, 32> key = [] {
        std::array<std::uint8_t, 32> k{};
        const std::string hex = signer.public_hex();
        for (std::size_t i = 0; i < k.size(); ++i)
            k[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        return k;
    }();
    (void)qx::update::verify_manifest(in, signer.sign_hex(in), key);
}
