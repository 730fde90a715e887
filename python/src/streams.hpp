// The host's output and error streams, written to Python's sys.stdout and sys.stderr, so that
// what posted work prints goes where the rest of the program's output goes.
#pragma once

namespace veltrapy {

// Puts sinks writing to sys.stdout and sys.stderr on top of the host's streams for the process.
void routeHostStreamsToPython();

}  // namespace veltrapy
