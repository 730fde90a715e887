// How the host program ends: the work posted during the command runs, then the results reach
// standard output, or the exit status says they did not.
#pragma once

namespace veltra {

// The host's idle point at exit (vtutil::drainPostedWork). False, with the count on standard
// error, when requests were still queued after the last round: they never ran.
bool runPostedWork();

// Flushes standard output. Returns `status`, or 1 (at least) with an error on standard error
// when some result could not be written there (a full disk, a closed pipe).
int flushResults(int status);

}  // namespace veltra
