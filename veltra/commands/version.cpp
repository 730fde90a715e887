// veltra version: the host's version and the module API it loads.
#include <iostream>

#include "../command.hpp"
#include "../command_line.hpp"
#include "libgw/gw.hpp"

namespace veltra {

void printVersion() {
  std::cout << "veltra " << VELTRA_VERSION << "\nmodule API " << gw::kRequiredApiVersion << " (flags "
            << gw::kRequiredApiFlags << ")\n";
}

namespace {

int runVersion(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> words;
  line.positionals(words);
  if (!line.parse(args)) {
    printHelp("version", "Prints the host's version and the module API version it loads (also: veltra --version).");
    return 0;
  }
  if (!words.empty()) throw UsageError("version takes no arguments");
  printVersion();
  return 0;
}

const CommandRegistration registration{{"version", "version", "print the host's version", runVersion}};

}  // namespace
}  // namespace veltra
