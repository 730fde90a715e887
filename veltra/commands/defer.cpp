// veltra defer MESSAGE: hands the defer module a function handle that prints MESSAGE. The call
// returns before the handle runs; the host runs it at its next idle point, after this command.
#include <iostream>

#include "../command.hpp"
#include "../command_line.hpp"
#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "libqrservices/vtstream.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"

namespace veltra {
namespace {

int runDefer(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> words;
  line.positionals(words);
  if (!line.parse(args)) {
    printHelp("defer",
              "Posts a function handle that prints MESSAGE through the defer module. defer returns at once;\n"
              "the handle runs at the host's next idle point, once this command has finished.");
    return 0;
  }
  if (words.size() != 1) throw UsageError("defer takes one MESSAGE");
  const std::string text = words[0] + "\n";
  hvArrayPtr handle(hvCreateFunctionHandle(
      [text](int, hvArray*[], int, const hvArray* const[]) { qrservices::VTStream::VTOut().write(text); }));
  gw::ModuleHost::instance().call("defer", 0, std::vector<const hvArray*>{handle.get()});
  handle.reset();  // the module keeps its own copy
  const auto distributor = vtutil::CmdDistributor::instance(vtutil::ContextRegistry::instance().currentContextId());
  std::cout << "defer returned; " << distributor->pending() << " request(s) wait for the host's next idle point\n";
  return 0;
}

const CommandRegistration registration{
    {"defer", "defer MESSAGE", "post a function handle that prints MESSAGE once the host is idle", runDefer}};

}  // namespace
}  // namespace veltra
