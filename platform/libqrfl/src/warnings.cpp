// Warnings: recorded by whoever listens (the current call) and shown on standard error.
#include <cstdio>
#include <utility>
#include <vector>

#include "libqrfl/host_error.hpp"

namespace qrfl {
namespace {

// Keeps a stack of warning handlers and hands each warning to the one pushed last, not to those
// beneath it, then prints it while warningsShown is true. Pushes and pops must pair up, or later
// warnings reach the wrong handler.
std::vector<WarningHandler>& handlers() {
  static std::vector<WarningHandler> stack;
  return stack;
}

bool warningsShown = true;

}  // namespace

void pushWarningHandler(WarningHandler handler) { handlers().push_back(std::move(handler)); }

void popWarningHandler() {
  // pop_back on an empty vector is undefined, so a surplus pop is ignored.
  if (!handlers().empty()) handlers().pop_back();
}

bool setWarningsShown(bool shown) { return std::exchange(warningsShown, shown); }

}  // namespace qrfl

void hvWarningMsgId(const qrfl::BaseMsgID& msg) {
  const qrfl::Warning warning{msg.identifier(), qrfl::formatMessage(msg), msg.arguments};
  if (!qrfl::handlers().empty()) qrfl::handlers().back()(warning);
  if (qrfl::warningsShown) {
    std::fprintf(stderr, "warning: %s: %s\n", warning.identifier.c_str(), warning.message.c_str());
  }
}
