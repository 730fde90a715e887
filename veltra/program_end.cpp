// The host program's last steps: draining the posted work, and results that must not be lost
// without a word.
#include "program_end.hpp"

#include <cstdio>
#include <iostream>

#include "vtutil/cmd_distributor.hpp"

namespace veltra {

bool runPostedWork() {
  const std::size_t left = vtutil::drainPostedWork();
  if (left == 0) return true;
  std::cerr << "error: " << left << " posted request(s) were still queued after " << vtutil::kExitRounds
            << " rounds of posted work, and did not run\n";
  return false;
}

int flushResults(int status) {
  // Any write may have been the one that failed, long before this (posted work flushes its own
  // lines), so the stream's error flag tells, not errno.
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout) && std::cout) return status;
  std::cerr << "error: the results could not all be written to standard output\n";
  return status == 0 ? 1 : status;
}

}  // namespace veltra
