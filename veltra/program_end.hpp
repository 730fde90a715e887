// How the host program ends: the work posted during the command runs, then the results reach
// standard output, or the exit status says they did not.
#pragma once

namespace veltra {

// The host's idle point at exit: runs the posted requests, and those they post in turn, for at
// most kIdleRounds rounds. False, with the count on standard error, when requests were still
// queued after the last round: they never ran.
inline constexpr int kIdleRounds = 100;
bool runPostedWork();

// Flushes standard output. Returns `status`, or 1 (at least) with an error on standard error
// when some result could not be written there (a full disk, a closed pipe).
int flushResults(int status);

}  // namespace veltra
