#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <sys/stat.h>

#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/tar_writer.hpp"
#include "qx/update/updater.hpp"

namespace qx::update::test {

namespace fs = std::filesystem;

// A stand-in for the code-signature tool, driven by marker files inside the bundle it is asked about:
// "--verify" succeeds when the bundle holds "Contents/_CodeSignature/CodeResources"; "-dv" reports the team
// written in "Contents/team" (or "not set"). Every call is logged; an executable "hook" beside the tool runs
// with the bundle path on each "-dv" call, so tests can disturb the installation between its steps.
inline fs::path fake_codesign(const fs::path& dir) {
    const fs::path tool = dir / "codesign";
    qx::testkit::write_file(tool, fmt::format(R"SH(#!/bin/sh
echo "$@" >> "{0}/codesign.log"
case "$1" in
  --verify) [ -f "$4/Contents/_CodeSignature/CodeResources" ] ;;
  -dv)
    [ -x "{0}/hook" ] && "{0}/hook" "$3"
    if [ -f "$3/Contents/team" ]; then echo "TeamIdentifier=$(cat "$3/Contents/team")" >&2
    else echo "Executable=$3/Contents/MacOS/qx" >&2; echo "TeamIdentifier=not set" >&2; fi ;;
  *) exit 2 ;;
esac
)SH",
                                              dir.string()));
    ::chmod(tool.c_str(), 0755);
    return tool;
}

inline void write_script(const fs::path& path, std::string_view body) {
    qx::testkit::write_file(path, fmt::format("#!/bin/sh\n{}\n", body));
    ::chmod(path.c_str(), 0755);
}

// A running bundle "Qx.app" in `dir`, signed by `team` when given.
inline fs::path make_bundle(const fs::path& dir, std::string_view team = "") {
    const fs::path b = dir / "Qx.app";
    qx::testkit::write_file(b / "Contents/MacOS/qx", "old program");
    qx::testkit::write_file(b / "Contents/Info.plist", "<plist>old</plist>");
    if (!team.empty()) qx::testkit::write_file(b / "Contents/team", team);
    return b;
}

// The archive of a new bundle "Qx.app" with a signature marker and, when given, a team.
inline qx::testkit::TarWriter new_bundle(std::string_view team = "", bool signed_ = true) {
    qx::testkit::TarWriter t;
    t.folder("Qx.app/").folder("Qx.app/Contents/").folder("Qx.app/Contents/MacOS/");
    t.file("Qx.app/Contents/MacOS/qx", "new program", 0755);
    t.file("Qx.app/Contents/Info.plist", "<plist>new</plist>");
    if (signed_) t.file("Qx.app/Contents/_CodeSignature/CodeResources", "sealed");
    if (!team.empty()) t.file("Qx.app/Contents/team", team);
    return t;
}

inline Settings fake_settings(const fs::path& tools) {
    Settings s;
    s.codesign = fake_codesign(tools);
    s.open = tools / "open";
    return s;
}

}  // namespace qx::update::test
