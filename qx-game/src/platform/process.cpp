/*
 * Returns the process's arguments without the program name, from the C runtime on Apple systems
 * and from /proc elsewhere.
 */
#include "qx/game/platform/process.hpp"

#include <fstream>
#include <iterator>

#if defined(__APPLE__)
#include <crt_externs.h>
#endif

namespace qx::game::platform {

#if defined(__APPLE__)
std::vector<std::string> process_arguments() {
    const int argc = *_NSGetArgc();
    char** argv = *_NSGetArgv();
    std::vector<std::string> out;
    // Starts at 1 because entry 0 is the program name.
    for (int i = 1; i < argc; ++i)
        out.emplace_back(argv[i]);
    return out;
}
#else
// The kernel's copy of the arguments, each ended by a NUL byte.
std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        // A last argument without its NUL still counts.
        if (end == std::string::npos) end = bytes.size();
        out.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    // Drops the program name; an unreadable file leaves the list empty.
    if (!out.empty()) out.erase(out.begin());
    return out;
}
#endif

}  // namespace qx::game::platform
