#pragma once

#include <string_view>

// Whether a benchmark's command line asks for its usage: "-h" or "--help"
// among its arguments.
inline bool BenchAsksForHelp(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "-h" || argument == "--help") {
      return true;
    }
  }
  return false;
}
