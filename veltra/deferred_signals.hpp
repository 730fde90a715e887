// Holding back the signals that end a program while a file is being replaced, so that the write
// finishes or rolls back (and its temporary file goes) before the program ends.
#pragma once

namespace veltra {

// While one lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT wait, whichever thread they reach; when
// it goes, the first that came ends the program as it would have at once. A process-wide
// handler rather than a blocked mask, because the module's writer threads do not block them.
class DeferredSignals {
 public:
  DeferredSignals();
  ~DeferredSignals();
  DeferredSignals(const DeferredSignals&) = delete;
  DeferredSignals& operator=(const DeferredSignals&) = delete;
};

}  // namespace veltra
