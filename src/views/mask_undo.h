#pragma once
// The mask editor's undo states: each fill saves the mask as "UD" + n + ".bmp" in
// a private folder named after the view ("Temp_MI2"), created with the first state
// and removed with its files when the stack goes. A folder that is a link or
// belongs to someone else is never written to, read from or removed.
#include <string>
#include <vector>

#include "image/mbitmap.h"

namespace velmora {

class MaskUndoStack {
 public:
  // folderName is "Temp_" + the view's name; the folder lies in baseFolder, by
  // default the running program's folder in the user's runtime or cache folder.
  explicit MaskUndoStack(std::string folderName, std::string baseFolder = {});
  ~MaskUndoStack();
  MaskUndoStack(const MaskUndoStack&) = delete;
  MaskUndoStack& operator=(const MaskUndoStack&) = delete;

  // Saves the mask as the newest state. Raises when the folder is not private or
  // the file cannot be written (nothing is stacked then).
  void Push(const TMBitmap& mask);
  // Loads the newest state into the mask, deletes its file and drops it; false
  // when there is none.
  bool Pop(TMBitmap& mask);
  std::size_t Count() const { return files_.size(); }
  // The folder once the first state was pushed, else empty.
  const std::string& Folder() const { return folder_; }
  // Drops every state and removes the folder.
  void Clear();

 private:
  std::string folderName_;
  std::string baseFolder_;
  std::string folder_;
  std::vector<std::string> files_;
};

}  // namespace velmora
