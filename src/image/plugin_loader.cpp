/*
 * Keeps one process-wide list of loaded plug-in libraries, each with the trimmed name it was
 * loaded under, guarded by a single recursive mutex. LoadPlugin resolves the name through
 * PluginPath, opens the library, records it and then calls its exported entry; each failure after
 * the record is made removes and closes the library again through Unload. FindPlugin and
 * UnloadPlugin look names up trimmed and case-insensitively, so "  Foo.so" and "foo.SO" name the
 * same entry.
 */
#include "image/plugin_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "support/data_files.h"
#include "support/error.h"
#include "support/exception.h"
#include "support/files.h"

namespace velmora {
namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Entry {
  std::string name;  // as given, trimmed
  ModuleHandle module;
};

// The loaded libraries; every one is freed when the program ends.
class PluginList {
 public:
  ~PluginList() {
    for (auto& e : entries) ::dlclose(e.module);
  }
  std::vector<Entry>::iterator Find(const std::string& name) {
    const std::string key = Lower(Trim(name));
    // Stored names are already trimmed, so only case is folded on each comparison.
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return Lower(e.name) == key; });
  }
  void Unload(const std::string& name) {
    auto it = Find(name);
    if (it == entries.end()) return;
    ::dlclose(it->module);
    entries.erase(it);
  }
  // Recursive so that a thread that already holds it, as LoadPlugin does while the plug-in's entry
  // runs, can take it again.
  std::recursive_mutex lock;
  std::vector<Entry> entries;
};

PluginList& List() {
  static PluginList list;
  return list;
}

// The loader's own error record, never showing a box itself.
TError& LoaderError() {
  static TError error;
  return error;
}

}  // namespace

std::string PluginPath(const std::string& libraryName) {
  const std::string name = Trim(libraryName);
  if (name.empty()) return {};
  if (name.front() == '/') return name;
  std::string folder = ProgramFolder();
  // A relative or unknown program folder gives an empty path, which LoadPlugin treats as
  // unloadable and PluginExists as missing.
  if (folder.empty() || folder.front() != '/') return {};
  if (folder.back() != '/') folder += '/';
  if (name.find('/') == std::string::npos)
    if (std::string installed = FindPluginFile(name, folder); !installed.empty()) return installed;
  return folder + name;
}

bool PluginExists(const std::string& libraryName) {
  const std::string path = PluginPath(libraryName);
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts; a directory does not.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* LoadPlugin(const std::string& libraryName, const std::string& params, void* windowHandle,
                 ModuleHandle& module) {
  TError& error = LoaderError();
  error.Clear();
  const std::string name = Trim(libraryName);
  PluginList& list = List();
  std::lock_guard guard(list.lock);
  list.Unload(name);

  const std::string path = PluginPath(name);
  ModuleHandle handle = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) error.Raise(Res(rsUnableToLoadLibrary), name);
  // Recorded before the entry is looked up so that the failure paths below can close it through
  // Unload.
  list.entries.push_back({name, handle});

  auto entry = reinterpret_cast<void* (*)(const char*, void*)>(::dlsym(handle, kPluginEntry));
  if (!entry) {
    list.Unload(name);
    error.Raise(Res(rsLibraryEntryNotFound), kPluginEntry);
  }
  // params.c_str() stays valid only for this call, and the entry runs with the list's lock held.
  void* result = entry(params.c_str(), windowHandle);
  if (!result) {
    list.Unload(name);
    error.Raise(Res(rsPluginRefusedStart), name);
  }
  module = handle;
  return result;
}

bool FindPlugin(const std::string& libraryName, ModuleHandle& module) {
  PluginList& list = List();
  std::lock_guard guard(list.lock);
  auto it = list.Find(libraryName);
  if (it == list.entries.end()) return false;
  module = it->module;
  return true;
}

void UnloadPlugin(const std::string& libraryName) {
  PluginList& list = List();
  std::lock_guard guard(list.lock);
  list.Unload(libraryName);
}

}  // namespace velmora
