#pragma once

#include <string>
#include <vector>

namespace runner {

// The process's arguments after the program name, as UTF-8. An argument that is
// not valid UTF-8 becomes an empty string; the list keeps its length and order.
[[nodiscard]] std::vector<std::string> commandLineArguments(int argc, const char* const* argv);

}  // namespace runner
