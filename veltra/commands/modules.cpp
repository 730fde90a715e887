// veltra modules: the modules on the module path and the API version each reports.
#include <iostream>

#include "../command.hpp"
#include "../command_line.hpp"
#include "libgw/module_host.hpp"

namespace veltra {
namespace {

// Prints one tab-separated line for each module the host finds: its name, its API version and
// flags, its file and, if there is one, its problem in parentheses. Finding no modules is not an
// error: the status stays 0 and the note goes to standard error, leaving standard output empty.
int runModules(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> words;
  line.positionals(words);
  if (!line.parse(args)) {
    printHelp("modules", "Lists every module on the module path with the API version it reports.");
    return 0;
  }
  if (!words.empty()) throw UsageError("modules takes no arguments");
  const auto found = gw::ModuleHost::instance().available();
  for (const auto& m : found) {
    std::cout << m.name << "\t";
    // Flags are read on the strength of the version alone, so a module with a version must have
    // flags too. The dash keeps the file in the same column.
    if (m.version) {
      std::cout << "api " << *m.version << " flags " << *m.flags;
    } else {
      std::cout << "-";
    }
    std::cout << "\t" << m.file.string();
    if (!m.problem.empty()) std::cout << "\t(" << m.problem << ")";
    std::cout << "\n";
  }
  if (found.empty()) std::cerr << "no modules found on the module path\n";
  return 0;
}

const CommandRegistration registration{
    {"modules", "modules", "list the loadable modules and their API versions", runModules}};

}  // namespace
}  // namespace veltra
