// make-install-set DIR [--tamper-msi | --tamper-settings]: writes a complete
// signed install set into DIR for the tests and for checking by hand.

#include <cstdio>
#include <string>

#include "setup/tests/tools/MakeInstallSet.h"

namespace {

// Exit codes: 0 when the install set is written, 1 when MakeInstallSet fails, 2 for bad arguments.
constexpr int kMade = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kUsageText = "usage: make-install-set DIR [--tamper-msi | --tamper-settings]\n";

int Usage() {
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the sole argument; it goes to stdout with exit 0, while usage
  // errors go to stderr with exit 2.
  if (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help")) {
    std::fputs(kUsageText, stdout);
    return 0;
  }
  if (argc < 2 || argc > 3) return Usage();
  setuptest::InstallSetOptions options;
  // Only argv[2] is read as a flag, so at most one tamper option can be set, and any other flag
  // text is a usage error.
  if (argc == 3) {
    const std::string flag = argv[2];
    if (flag == "--tamper-msi") {
      options.tamperPackage = true;
    } else if (flag == "--tamper-settings") {
      options.tamperSettings = true;
    } else {
      return Usage();
    }
  }
  std::string error;
  // On failure the error text filled in by MakeInstallSet is printed after the tool's name.
  if (!setuptest::MakeInstallSet(argv[1], KAVO_SETUP_PROGRAM, options, &error)) {
    std::fprintf(stderr, "make-install-set: %s\n", error.c_str());
    return kFailed;
  }
  return kMade;
}
