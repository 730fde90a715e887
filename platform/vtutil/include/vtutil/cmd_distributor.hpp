// The command distributor of one runtime context. Anyone, on any thread, posts requests; the
// host runs them on its interpreter thread at its idle points (processEvents), in the order
// they were posted, each once. A request never runs inside the post that queued it.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <deque>
#include <mutex>

#include "libqrms/ids.hpp"
#include "vtutil/cmd_request.hpp"
#include "vtutil/context_registry.hpp"
#include "vtutil/run_options.hpp"

namespace vtutil {

class [[gnu::visibility("default")]] CmdDistributor {
  struct Token {};  // only instance() makes distributors

 public:
  // The distributor of `context`, made on first use; never empty. Safe from any thread.
  static boost::shared_ptr<CmdDistributor> instance(ContextId context);

  explicit CmdDistributor(ContextId context, Token) : context_(context) {}

  // Queues `request` and returns at once. Raises std::invalid_argument for an empty request.
  void post(const boost::shared_ptr<CmdRequest>& request, RunOptions options, qrms::IDType exchange);

  // Runs the requests that were queued when it was called, oldest first, on the calling thread
  // (the interpreter's). Requests they post wait for the next call. While a request runs, its
  // sinks are on top of the host's output and error streams; an error it raises is written to
  // its error sink and the next request runs. Returns how many requests ran.
  std::size_t processEvents();

  std::size_t pending() const;
  ContextId context() const { return context_; }

  CmdDistributor(const CmdDistributor&) = delete;
  CmdDistributor& operator=(const CmdDistributor&) = delete;

 private:
  struct Queued {
    boost::shared_ptr<CmdRequest> request;
    RunOptions options;
    qrms::IDType exchange;
  };
  static void run(const Queued& queued);

  const ContextId context_;
  mutable std::mutex mutex_;
  std::deque<Queued> queue_;
};

// The host's idle point: runs the current context's queued requests.
[[gnu::visibility("default")]] std::size_t processEvents();

// The host's last idle point, at exit: runs the current context's requests, and those they post
// in turn, for at most kExitRounds rounds (a round runs what was queued when it began). Returns
// how many were still queued after the last round: they never run.
inline constexpr int kExitRounds = 100;
[[gnu::visibility("default")]] std::size_t drainPostedWork();

}  // namespace vtutil
