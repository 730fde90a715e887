// The plugin queries of the host's audio and video file functions, answered as new host arrays.
// A null manager (none built yet) gives empty answers: empty text, or a 0-by-0 cell array.
#pragma once

#include "libhv/hv.hpp"

class PluginManager;

namespace gwutils {

// The name of the plugin that reads the file named by the text `fileName` (by its content when
// the file exists, else by its extension), as text; empty text when no plugin does.
// A `fileName` that is not text raises "VELTRA:hv:notText"; one the system would take for
// another name (it holds a NUL or an unpaired surrogate) throws "VELTRA:mediaioutils:fileNameNotExact".
hvArray* getPluginForRead(PluginManager* manager, const hvArray* fileName);
// The name of the plugin that writes files of `fileName`'s extension; empty text when none.
hvArray* getPluginForWrite(PluginManager* manager, const hvArray* fileName);
// The extensions read (written) by the plugins, sorted and each once, as a 1-by-N cell of text.
hvArray* getReadableFileTypes(PluginManager* manager);
hvArray* getWriteableFileTypes(PluginManager* manager);
// The names of the plugins that read, sorted, as a 1-by-N cell of text.
hvArray* getAllPluginsForRead(PluginManager* manager);

}  // namespace gwutils
