#include "views/mask_undo.h"

#include <cstdio>

#include "support/exception.h"
#include "support/files.h"
#include "views/view_strings.h"

namespace velmora {

MaskUndoStack::MaskUndoStack(std::string folderName, std::string programFolder)
    : folderName_(std::move(folderName)), programFolder_(std::move(programFolder)) {}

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
        UndoFolderFor(programFolder_.empty() ? ProgramFolder() : programFolder_, folderName_);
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
}

}  // namespace velmora
