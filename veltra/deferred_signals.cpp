// The signal holding of deferred_signals.hpp.
#include "deferred_signals.hpp"

#include <array>
#include <csignal>

namespace veltra {
namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t pending = 0;
std::array<struct sigaction, kSignals.size()> previous{};
int depth = 0;  // nested holds restore once, at the outermost

extern "C" void remember(int signal) {
  if (pending == 0) pending = signal;
}

}  // namespace

DeferredSignals::DeferredSignals() {
  if (depth++ > 0) return;
  pending = 0;
  struct sigaction hold {};
  hold.sa_handler = remember;
  hold.sa_flags = SA_RESTART;  // the interrupted write goes on
  sigemptyset(&hold.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &hold, &previous[i]);
}

DeferredSignals::~DeferredSignals() {
  if (--depth > 0) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  if (const int signal = pending) {
    pending = 0;
    std::raise(signal);
  }
}

}  // namespace veltra
