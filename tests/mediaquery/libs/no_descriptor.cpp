// A library in a plugin folder that is no plugin: it exports no descriptor.
#include "lifetime_log.hpp"

extern "C" [[gnu::visibility("default")]] int somethingElse() { return 1; }
