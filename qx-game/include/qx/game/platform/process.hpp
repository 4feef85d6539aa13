#pragma once

#include <string>
#include <vector>

namespace qx::game::platform {

// The process's command-line arguments after the program name, as the bytes the system passed.
std::vector<std::string> process_arguments();

}  // namespace qx::game::platform
