/*
 * Copies the process's arguments into owned strings, testing each one for UTF-8 separately so that
 * a bad one does not affect its neighbours.
 */
#include "runner/utils.h"

#include <cstring>

#include "platform/utf8.h"

namespace runner {

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  if (argv == nullptr) {
    return arguments;
  }
  for (int i = 1; i < argc; ++i) {
    // A null entry still takes its place in the list.
    const char* argument = argv[i] != nullptr ? argv[i] : "";
    const QByteArrayView bytes(argument, static_cast<qsizetype>(std::strlen(argument)));
    arguments.emplace_back(platform::isValidUtf8(bytes) ? std::string(argument) : std::string());
  }
  return arguments;
}

}  // namespace runner
