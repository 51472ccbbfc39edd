// Opening and saving: images, masks, the recent list, the clipboard, and the
// image information line.
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/app_strings.h"
#include "app/main_form.h"
#include "app/qt_text.h"
#include "image/conversions.h"
#include "support/data_files.h"
#include "support/exception.h"
#include "support/files.h"
#include "support/memory_limit.h"
#include "support/string_utils.h"
#include "views/screen_image.h"
#include "workflow/batch_methods.h"
#include "workflow/result_naming.h"

namespace velmora {

// Every message and error in this file goes through here, with the application title and a single
// OK button.
void TMainForm::ShowMessage(const std::string& text) {
  // The box beeps for an error itself.
  Interaction().MsgBox(ApplicationTitle(), text, {Res(rsBtnOk)}, MsgSound::Error);
}

void TMainForm::ShowException(const std::exception& e) { ShowMessage(e.what()); }

// Returns false during a run, or when leaving the mask or regions page for `leaveTo` is refused.
// Otherwise it asks about an unsaved mask edit, and callers replace the mask only when this
// returns true.
bool TMainForm::ReadyToReplaceMask(WindowPage leaveTo) {
  if (Running()) return false;
  if ((page_ == WindowPage::Mask || page_ == WindowPage::Regions) && !ShowPage(leaveTo)) return false;
  return AskSaveMask();
}

// Called after the document's mask is replaced or dropped, because the view's undo states and
// modified flag belonged to the old mask.
void TMainForm::ForgetMaskEdits() {
  mi2_->ClearUndo();
  mi2_->SetMaskModified(false);
}

// Returns false when the mask question is declined or loading throws. Both the failure path and
// the success path end the bar with an empty caption and -1.
bool TMainForm::OpenImage(const std::string& path, bool remember) {
  if (!ReadyToReplaceMask(WindowPage::Method1)) return false;
  // Stored before loading, so a photo that then fails to load is still remembered as the last file
  // name.
  if (remember) store_.RememberLastFileName(settings_, path);
  const std::string name = ExtractFileName(path);
  progress_->Progress(Res(rsLoadImageCaption) + name, 0.01f);
  try {
    // The same limit as velmora-cli's: the picture and what a run on it needs.
    const ImageMemoryRun memory(RunBytesPerPixel(true, true, cbSlopeCOG_->DatB()));
    doc_.Open(path, progress_->Reporter());
  } catch (const std::exception& e) {
    progress_->Progress(std::string(), -1);
    ShowMessage(e.what());
    return false;
  }
  progress_->Progress(std::string(), -1);
  // Method1, Method2 and the batch page keep showing; any other page switches to Method1.
  if (page_ != WindowPage::Method2 && page_ != WindowPage::Batch && page_ != WindowPage::Method1)
    ShowPage(WindowPage::Method1);
  const TIEBitmap& src = doc_.Source();
  // Estimated as three bytes per pixel and computed in 64 bits, so 40000 × 30000 × 3 =
  // 3,600,000,000 does not overflow. An empty warning means nothing is shown.
  const std::string warning =
      MemoryWarning(static_cast<std::uint64_t>(src.Width()) * static_cast<std::uint64_t>(src.Height()) * 3u,
                    FreePhysicalMemory());
  if (!warning.empty()) ShowMessage(warning);
  return true;
}

// The dialog starts at the last opened file; a cancel returns "".
void TMainForm::OpenImageFromMenu() {
  if (Running()) return;
  const std::string preset = settings_.lastFName;
  const std::string path = OpenImageDialog(CaptionAsTitle(Res(rsItemOpen)), preset);
  if (path.empty()) return;
  OpenImageChosen(path);
}

// The recent list gains the path before the open is tried. After a successful open, the batch page
// gives way to Method1, and the Method1 page button is pressed down when that page is showing.
void TMainForm::OpenImageChosen(const std::string& path) {
  if (Running()) return;
  AddRecent(path, "");
  if (!OpenImage(path, true)) return;
  if (page_ == WindowPage::Batch) ShowPage(WindowPage::Method1);
  if (TKtImgBtn* b = PageButton(WindowPage::Method1); b && page_ == WindowPage::Method1) b->SetDown(true);
  openedFromMenu_ = true;
}

void TMainForm::OpenRecent(const std::string& imagePath, const std::string& maskPath) {
  if (Running()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct Restore {
    ~Restore() { QApplication::restoreOverrideCursor(); }
  } restore;
  if (!FileExists(imagePath)) {
    // Moved or deleted since: say so, and the entry goes.
    RemoveRecent(settings_.recent, imagePath);
    RebuildRecentMenu();
    ShowMessage(Res(rsFileDoesNotExist) + imagePath);
    return;
  }
  if (OpenImage(imagePath, true)) {
    if (page_ == WindowPage::Batch) ShowPage(WindowPage::Method1);
    openedFromMenu_ = true;
  }
  AddRecent(imagePath, maskPath);
  // The mask is tried only when a mask path was given and the file exists.
  if (!maskPath.empty() && FileExists(maskPath)) OpenMask(maskPath);
}

void TMainForm::OpenRecentEntry(int index) {
  // An index outside the recent list does nothing; the mask comes from the entry's extra field for
  // that photo.
  if (index < 0 || index >= static_cast<int>(settings_.recent.size())) return;
  const std::string photo = RecentPath(settings_.recent, static_cast<std::size_t>(index));
  OpenRecent(photo, RecentExtra(settings_.recent, photo));
}

bool TMainForm::OpenMask(const std::string& path) {
  if (!ReadyToReplaceMask(WindowPage::Method2)) return false;
  try {
    doc_.LoadMask(path);
  } catch (const std::exception& e) {
    // A failed load leaves no mask file name behind.
    maskFile_.clear();
    ShowMessage(e.what());
    return false;
  }
  ForgetMaskEdits();
  maskFile_ = path;
  settings_.lastMaskFName = path;
  // The current photo's recent entry is updated to carry this mask.
  AddRecent(settings_.lastFName, path);
  ShowStoredImage(mi2_, kMaskImageName);
  return true;
}

void TMainForm::OpenMaskFromMenu() {
  if (Running()) return;
  const std::string path = OpenMaskDialog(CaptionAsTitle(Res(rsItemOpenMask)), maskFile_);
  if (path.empty()) return;
  OpenMask(path);
}

std::string TMainForm::ProposedResultName() const {
  // Prefers the document's source path, and uses the last opened file name when that path is
  // empty.
  return velmora::ProposedResultName(settings_.saveName,
                                     doc_.SourcePath().empty() ? settings_.lastFName : doc_.SourcePath());
}

bool TMainForm::SaveResultFromMenu() {
  // A run writes the document: saving waits until it has ended.
  if (Running()) return false;
  if (!doc_.HasResult()) {
    ShowMessage(Res(rsResultImageNotFound));
    return false;
  }
  const std::string path = AskSaveName(
      [this](const std::string& preset) { return SaveResultDialog(Res(rsSaveResultTitle), preset); },
      ProposedResultName(), ".jpg", true, Interaction());
  if (path.empty()) return false;
  // The save is refused only when the chosen path matches both the sample path and the last opened
  // file.
  if (SameText(path, samplePath_) && SameText(path, settings_.lastFName)) {
    ShowMessage(Res(rsUnableToOverwrite) + path);
    return false;
  }
  return SaveResultAs(path);
}

bool TMainForm::SaveResultAs(const std::string& path) {
  if (Running()) return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Encoding a large picture takes a moment: the bar shows the window is busy.
  progress_->Progress(Res(rsSavingCaption) + ExtractFileName(path), 0.5f);
  struct EndBar {
    TMProgressBar* bar;
    // The destructor ends the bar on every exit, including the exception path; the cursor, by
    // contrast, is restored by hand on both paths.
    ~EndBar() { bar->Progress(std::string(), -1); }
  } endBar{progress_};
  try {
    SaveResultOptions options;
    options.settingsJpegQuality = settings_.options.jpegQuality;
    // What of the source's metadata the file could not hold goes to the status line.
    if (const std::string warning = doc_.SaveResult(path, options); !warning.empty())
      edStat_->setText(Q(warning));
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    // Nothing is lost: the result stays in the window for another try.
    ShowMessage(std::string(e.what()) + "\r\n" + Res(rsSaveFailedKept));
    return false;
  }
  QApplication::restoreOverrideCursor();
  // Recorded only after a successful save, because ProposedResultName builds the next suggestion
  // from it.
  settings_.saveName = path;
  return true;
}

bool TMainForm::SaveMaskFromMenu(bool fromPrompt) {
  if (Running()) return false;
  std::string preset;
  // The preset is taken in this order: the current mask file if it exists, then (unless asked from
  // the mask-changed prompt) maskFName2 if it exists, then a name derived from the last photo.
  if (FileExists(maskFile_))
    preset = maskFile_;
  else if (!fromPrompt && FileExists(settings_.maskFName2))
    preset = settings_.maskFName2;
  else
    preset = DefaultMaskName(settings_.lastFName);
  const std::string path =
      AskSaveName([this](const std::string& p) { return SaveMaskDialog(Res(rsSaveMaskTitle), p); }, preset,
                  ".bmp", !fromPrompt, Interaction());
  if (path.empty()) return false;
  try {
    // While the view is editing, its mask layer goes into the document first, so the file holds
    // what the view shows.
    if (mi2_->Editing()) doc_.SetMask(std::as_const(*mi2_).MaskLayer());
    doc_.SaveMask(path);
  } catch (const std::exception& e) {
    ShowMessage(e.what());
    return false;
  }
  maskFile_ = path;
  settings_.lastMaskFName = path;
  settings_.maskFName2 = path;
  AddRecent(settings_.lastFName, path);
  // Cleared after saving, so AskSaveMask no longer asks about these edits.
  mi2_->SetMaskModified(false);
  return true;
}

void TMainForm::AddRecent(const std::string& image, const std::string& mask) {
  velmora::AddRecent(settings_.recent, image, mask);
  RebuildRecentMenu();
}

bool TMainForm::PasteImage(TZDImage* view) {
  if (Running()) return false;
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  // Nothing changes when the clipboard holds no image or a null one.
  if (!clip || !clip->hasImage()) return false;
  const QImage image = qvariant_cast<QImage>(clip->imageData());
  if (image.isNull()) return false;
  const TMBitmap bitmap = BitmapFromImage(image);
  // Pasted into the right view, the image becomes the mask; anywhere else it becomes the source,
  // with default parameters and the clipboard caption.
  if (view == mi2_) {
    if (!ReadyToReplaceMask(WindowPage::Method2)) return false;
    doc_.SetMask(bitmap);
    ForgetMaskEdits();
    ShowStoredImage(mi2_, kMaskImageName);
  } else {
    if (!ReadyToReplaceMask(WindowPage::Method1)) return false;
    TIEBitmap source;
    MBitmapToIEBitmap(bitmap, source);
    doc_.SetSource(std::move(source), ImageParams{}, Res(rsFromClipboard));
  }
  view->SetAutoZoom(true);
  WriteImageInfo(mi1_);
  return true;
}

void TMainForm::CopyImage(TZDImage* view) {
  if (!view || !view->HasPicture()) return;
  QImage image;
  // Copies the whole shown picture, from (0,0) to its full width and height.
  BitmapPartToImage(view->Shown(), 0, 0, view->PictureWidth(), view->PictureHeight(), image);
  QGuiApplication::clipboard()->setImage(image);
}

void TMainForm::WriteImageInfo(TZDImage* view) {
  if (!view) return;
  const std::string name = view->ImageName().toStdString();
  std::string shortPath;
  if (view == mi1_ && !doc_.SourcePath().empty())
    shortPath = QFontMetrics(font()).elidedText(Q(doc_.SourcePath()), Qt::ElideMiddle, 160).toStdString();
  // The depth reads 48 for a 16-bit-per-channel source in the left view, otherwise 8 for one
  // channel, 32 for four, and 24 for any other count.
  int bits = 24;
  if (view == mi1_ && doc_.Source().BitsPerChannel() == 16)
    bits = 48;
  else if (view->Shown().ColorsPerPixel == 1)
    bits = 8;
  else if (view->Shown().ColorsPerPixel == 4)
    bits = 32;
  const QString text =
      Q(ImageInfoText(name, shortPath, view->PictureWidth(), view->PictureHeight(), bits, view->Zoom()));
  edImgInfo_->show();
  // The text is set only when it differs, to avoid a needless update.
  if (edImgInfo_->text() != text) edImgInfo_->setText(text);
}

void TMainForm::EnableMaskControls(bool on) {
  // Even with a mask present, the mask button is enabled only while the window is idle.
  mbMask_->setEnabled(on && state_ == WindowState::Idle);
  if (items_.clearMask) items_.clearMask->setEnabled(on);
  // Visibility changes only while not busy, followed by a relayout if the window is visible.
  if (!busy_) {
    mbMask_->setVisible(on);
    PageButton(WindowPage::Regions)->setVisible(on);
    PageButton(WindowPage::Mask)->setVisible(on);
    if (isVisible()) FormResize();
  }
  if (!on) maskFile_.clear();
}

std::vector<std::string> TMainForm::StoredImageNames(TZDImage* view) const {
  std::vector<std::string> names = view->NamedImageNames();
  if (Running()) return names;  // the document belongs to the run
  // The result is listed first and the mask last, each at most once and only while the document
  // holds one.
  if (view == mi2_ && doc_.HasResult() &&
      std::find(names.begin(), names.end(), kResultImageName) == names.end())
    names.insert(names.begin(), kResultImageName);
  if (view == mi2_ && doc_.Mask() && std::find(names.begin(), names.end(), kMaskImageName) == names.end())
    names.push_back(kMaskImageName);
  return names;
}

void TMainForm::ShowStoredImage(TZDImage* view, const std::string& name) {
  if (Running()) return;
  // The result view's result comes from the document, which keeps it.
  if (view == mi2_ && name == kResultImageName && doc_.HasResult()) {
    // Result and mask are shown shared from the document; the check avoids re-setting a result
    // that is already shown.
    if (!mi2_->ShowsShared(&doc_.Result())) mi2_->ShowShared(doc_.SharedResult());
    mi2_->SetImageName(Q(name));
    return;
  }
  if (view == mi2_ && name == kMaskImageName) {
    if (auto mask = doc_.SharedMask()) {
      mi2_->ShowShared(std::move(mask));
      mi2_->SetImageName(Q(name));
    }
    return;
  }
  // Any other name comes from the view's own stored images; an unknown name does nothing.
  TMBitmap* stored = view->NamedImage(name);
  if (!stored) return;
  const TMBitmap copy = *stored;
  view->SetPicture(copy);
  view->SetImageName(Q(name));
}

void TMainForm::ClearMask() {
  if (!ReadyToReplaceMask(WindowPage::Method2)) return;
  ForgetMaskEdits();
  // The picture is emptied only when the mask is what the right view shows.
  if (mi2_->ImageName() == kMaskImageName) {
    mi2_->SetPicture(TMBitmap());
    mi2_->SetImageName(QString());
  }
  mi2_->RemoveNamedImage(kMaskImageName);
  doc_.RemoveMask();
  EnableMaskControls(false);
}

void TMainForm::SetLanguage(const std::string& code) {
  // Choosing the current language, or choosing during a run, does nothing.
  if (code == settings_.currentLanguage || Running()) return;
  ShowMessage(Res(rsLanguageRestart1) + "\r\n" + Res(rsLanguageRestart2) + "\r\n" + Res(rsLanguageRestart3));
  settings_.currentLanguage = code;
  // restart_ holds whether the window actually closed.
  restart_ = close();
}

void TMainForm::ShowHelp() {
  std::string page = FindHelpPage(settings_.activeLanguage, store_.Paths().programFolder);
  // With no page found, falls back to the program folder plus the German page for "DEU" and the
  // English page otherwise.
  if (page.empty())
    page = store_.Paths().programFolder +
           std::string(settings_.activeLanguage == "DEU" ? kHelpPageGerman : kHelpPageEnglish);
  if (!OpenHelpPage(page)) ShowMessage(Res(rsHelpNotShown1) + "\r\n" + Res(rsHelpNotShown2) + "\r\n" + page);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* e) {
  const QList<QUrl> urls = e->mimeData()->urls();
  // Accepts only a single local file, and only while no run is going and the window is not busy.
  if (!Running() && !busy_ && urls.size() == 1 && urls[0].isLocalFile()) e->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* e) {
  const QList<QUrl> urls = e->mimeData()->urls();
  // The same test is repeated here because the state can change between the enter event and the
  // drop.
  if (Running() || busy_ || urls.size() != 1 || !urls[0].isLocalFile()) return;
  e->acceptProposedAction();
  const std::string path = urls[0].toLocalFile().toStdString();
  // Opened after the drop has ended: the file manager waits for its answer.
  QTimer::singleShot(0, this, [this, path] {
    // On the mask or regions page a dropped file opens as a mask; on any other page it opens as a
    // photo.
    if (page_ == WindowPage::Mask || page_ == WindowPage::Regions)
      OpenMask(path);
    else
      OpenImageChosen(path);
  });
}

}  // namespace velmora
