// veltra version: the host's version and the module API it loads.
#include <iostream>

#include "../command.hpp"
#include "libgw/gw.hpp"

namespace veltra {
namespace {

int runVersion(const std::vector<std::string>& args) {
  if (wantsHelp(args)) {
    printHelp("version", "Prints the host's version and the module API version it loads.");
    return 0;
  }
  if (!args.empty()) throw UsageError("version takes no arguments");
  std::cout << "veltra " << VELTRA_VERSION << "\nmodule API " << gw::kRequiredApiVersion << " (flags "
            << gw::kRequiredApiFlags << ")\n";
  return 0;
}

const CommandRegistration registration{{"version", "version", "print the host's version", runVersion}};

}  // namespace
}  // namespace veltra
