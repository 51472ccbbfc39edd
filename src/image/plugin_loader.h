#pragma once
// A small loader for plug-in libraries. Libraries are only ever loaded from an
// absolute path: a name without a folder is looked up in the program's own
// folders, never in the current directory or on the library search path.
#include <string>

#include "support/resource_strings.h"

namespace velmora {

VELMORA_RESOURCE_STRING(rsUnableToLoadLibrary, "2 Unable to load library ~");
VELMORA_RESOURCE_STRING(rsLibraryEntryNotFound, "7 Library entry ~ not found");
VELMORA_RESOURCE_STRING(rsPluginRefusedStart, "The plug-in library ~ refused to start.");

using ModuleHandle = void*;

// The entry every plug-in exports.
inline constexpr char kPluginEntry[] = "WxInitDll";

// Loads the library afresh (unloading it first when it is already loaded), calls
// its entry with the parameter text and the window handle, and returns what the
// entry returned. Raises "2 Unable to load library ~", "7 Library entry ~ not
// found" or, when the entry returns null, the refusal text; a library that
// failed is not kept loaded.
void* LoadPlugin(const std::string& libraryName, const std::string& params, void* windowHandle,
                 ModuleHandle& module);
// True and the handle when the library is loaded (names compared trimmed and
// case-insensitively).
bool FindPlugin(const std::string& libraryName, ModuleHandle& module);
// Frees the library and forgets it, if it is loaded.
void UnloadPlugin(const std::string& libraryName);
// Whether the library's file exists (see PluginPath).
bool PluginExists(const std::string& libraryName);
// The absolute file a library name stands for: a bare name is the first such file
// of the program's plug-in folders (beside the program, then <prefix>/lib/velmora/
// of an installed program; see support/data_files.h), else the name beside the
// program; a name with a relative folder is taken relative to the program's folder;
// empty when the program's folder is unknown.
std::string PluginPath(const std::string& libraryName);

}  // namespace velmora
