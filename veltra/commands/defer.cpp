// veltra defer [--times N] MESSAGE: hands the defer module a function handle that prints MESSAGE.
// The call returns before the handle runs; the host runs it at its next idle point, after this
// command. With --times, each run posts the next one, N runs in all.
#include <iostream>

#include "../command.hpp"
#include "../command_line.hpp"
#include "../program_end.hpp"
#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "libqrservices/vtstream.hpp"
#include "vtutil/cmd_distributor.hpp"
#include "vtutil/context_registry.hpp"

namespace veltra {
namespace {

// Posts, through the defer module, a handle that prints `line` and then posts the next of
// `runs` runs.
void postMessage(const std::string& line, long runs) {
  hvArrayPtr handle(hvCreateFunctionHandle([line, runs](int, hvArray*[], int, const hvArray* const[]) {
    qrservices::VTStream::VTOut().write(line);
    if (runs > 1) postMessage(line, runs - 1);
  }));
  gw::ModuleHost::instance().call("defer", 0, std::vector<const hvArray*>{handle.get()});
}

int runDefer(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::string> words;
  std::optional<std::string> times;
  line.option("--times", times);
  line.positionals(words);
  if (!line.parse(args)) {
    printHelp("defer",
              "Posts a function handle that prints MESSAGE through the defer module. defer returns at once;\n"
              "the handle runs at the host's next idle point, once this command has finished.\n"
              "  --times N   each run posts the next, N runs in all (the host runs posted work for\n"
              "              at most " +
                  std::to_string(vtutil::kExitRounds) + " rounds before it exits)");
    return 0;
  }
  if (words.size() != 1) throw UsageError("defer takes one MESSAGE");
  long runs = 1;
  if (times) {
    std::size_t used = 0;
    try {
      runs = std::stol(*times, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != times->size() || runs < 1) throw UsageError("--times takes a whole number of runs, 1 or more");
  }
  postMessage(words[0] + "\n", runs);
  const auto distributor = vtutil::CmdDistributor::instance(vtutil::ContextRegistry::instance().currentContextId());
  std::cout << "defer returned; " << distributor->pending() << " request(s) wait for the host's next idle point\n";
  return 0;
}

const CommandRegistration registration{{"defer", "defer [--times N] MESSAGE",
                                        "post a function handle that prints MESSAGE once the host is idle", runDefer}};

}  // namespace
}  // namespace veltra
