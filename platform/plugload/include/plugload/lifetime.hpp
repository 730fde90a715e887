// A host-visible record of when the host's plugin objects (loaders, managers) are built and
// destroyed, for diagnostics: the dynamic loader may unmap their libraries later, in its own
// order, so only the objects themselves can tell. One observer per process, host thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plugload {

enum class Lifetime { built, destroyed };

// `kind` names the object's class ("PluginLoader", "PluginManager"); `location` is what it was built from.
using LifetimeObserver = std::function<void(Lifetime event, std::string_view kind, const std::string& location)>;

// Installs `observer` (an empty one: none) and returns the one it replaces.
LifetimeObserver setLifetimeObserver(LifetimeObserver observer);

// Tells the observer, if there is one. Never throws.
void noteLifetime(Lifetime event, std::string_view kind, const std::string& location) noexcept;

}  // namespace plugload
