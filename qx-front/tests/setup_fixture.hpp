#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "qx/front/setup.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/env_guard.hpp"
#include "qx/testkit/fixtures.hpp"

namespace qx::front::setup {
inline void PrintTo(const Message& m, std::ostream* os) {
    *os << (m.error ? "error: " : "ok: ") << m.text;
}
inline void PrintTo(const Status& s, std::ostream* os) {
    *os << (s.ok ? "ok: " : "not: ") << s.text;
}
}  // namespace qx::front::setup

namespace qx::front::test {

namespace fs = std::filesystem;

// A wizard over a temporary configuration folder, with its default targets inside it.
class WizardTest : public ::testing::Test {
  protected:
    testkit::TempDir tmp;
    testkit::EnvGuard config{"QX_CONFIG_DIR", tmp.path().string() + "/config"};
    testkit::EnvGuard home{"HOME", std::nullopt};
    front::Setup setup = created();

    static front::Setup created() {
        auto s = front::Setup::create({});
        EXPECT_TRUE(s.has_value());
        return std::move(*s);
    }

    // Lets the running job end and takes its result, as the window's next frame would.
    void finish() {
        ASSERT_TRUE(setup.job.has_value());
        ASSERT_TRUE(setup.job->finish);
        {
            std::unique_lock lock(setup.job->finish->mutex);
            ASSERT_TRUE(setup.job->finish->cv.wait_for(lock, std::chrono::seconds(15),
                                                       [&] { return setup.job->finish->finished; }));
        }
        setup.poll();
        ASSERT_FALSE(setup.busy());
    }

    // A readable game folder; `Exe/` left empty, so its version warnings name the two missing files.
    fs::path game_folder(const std::string& rel) const {
        const fs::path dir = tmp / rel;
        testkit::DataFolderBuilder b;
        b.entry(testkit::Archive::Gfx, "Gfx\\a.bin", "abc");
        b.file("Snd/a.wav", "RIFF").file("Gfx/b.bin", "b");
        b.write(dir);
        return dir;
    }

    static fs::path canonical(const fs::path& p) { return fs::weakly_canonical(fs::absolute(p)); }
};

}  // namespace qx::front::test
