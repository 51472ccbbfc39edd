#include "views/mask_undo.h"

#include <unistd.h>

#include <cstdio>

#include "support/exception.h"
#include "support/files.h"
#include "views/view_strings.h"

namespace velmora {

MaskUndoStack::MaskUndoStack(std::string folderName, std::string baseFolder)
    : folderName_(std::move(folderName)), baseFolder_(std::move(baseFolder)) {}

MaskUndoStack::~MaskUndoStack() {
  try {
    Clear();
  } catch (...) {
    // A destructor never throws; a folder left behind is removed with the next view.
  }
}

void MaskUndoStack::Push(const TMBitmap& mask) {
  if (folder_.empty()) {
    const std::string folder =
        UndoFolderFor(baseFolder_.empty() ? UndoBaseFolder() : baseFolder_, folderName_);
    if (!IsPrivateFolder(folder)) throw Exception(Res(rsUndoFolderUnsafe) + folder);
    folder_ = folder;
  } else if (!IsPrivateFolder(folder_)) {
    throw Exception(Res(rsUndoFolderUnsafe) + folder_);
  }
  const std::string file = folder_ + "/UD" + std::to_string(files_.size()) + ".bmp";
  mask.SaveToFile(file);
  files_.push_back(file);
}

bool MaskUndoStack::Pop(TMBitmap& mask) {
  if (files_.empty()) return false;
  if (!IsPrivateFolder(folder_)) throw Exception(Res(rsUndoFolderUnsafe) + folder_);
  const std::string file = files_.back();
  mask.LoadFromFile(file);
  std::remove(file.c_str());
  files_.pop_back();
  return true;
}

void MaskUndoStack::Clear() {
  files_.clear();
  if (folder_.empty()) return;
  const std::string folder = folder_;
  folder_.clear();
  // Only our own real folder is emptied and removed; a link put in its place is left alone.
  std::string report;
  RemovePrivateFolder(folder, report);
  // The running program's own folder goes with its last undo folder (rmdir takes
  // only an empty real folder).
  if (baseFolder_.empty()) ::rmdir(folder.substr(0, folder.find_last_of('/')).c_str());
}

}  // namespace velmora
