#pragma once
// TZDImage: the zoom view with a region mask to edit. The mask is shown blended
// over the clean picture; a round or square brush paints it (same size on screen
// at every zoom, colour picked from the region under the mouse), a tolerance fill
// grows regions of similar colours, and fills can be undone. The view also keeps
// named images ("original", "result", "mask") and draws its image name and region
// labels over the picture.
#include <QCursor>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "views/mask_edit.h"
#include "views/mask_undo.h"
#include "views/mimage.h"

namespace velmora {

struct TKtLabel {
  std::int16_t ImageX = 0, ImageY = 0;
  std::int16_t ScreenX = 0, ScreenY = 0;  // computed when painting
  QString Text;
};

// Where the mouse is on the image (image pixels), and whether it is on it at all.
struct MouseImagePos {
  TPoint pos;
  bool inside = false;
};

class TZDImage : public TMImage {
  Q_OBJECT
 public:
  explicit TZDImage(QWidget* parent = nullptr);
  ~TZDImage() override;

  // Writing the mask or the clean copy directly shows on screen only after
  // ShowBlended (or a brush, fill or undo over the part).
  TMBitmap& MaskLayer();
  const TMBitmap& MaskLayer() const { return mask_; }
  void SetMaskLayer(const TMBitmap& mask);
  // The clean copy as an own bitmap (a shared one is copied into it first).
  TMBitmap& CleanCopy();
  void SetCleanCopy(const TMBitmap& clean);
  // A clean copy read where its owner keeps it, without a copy.
  void ShareCleanCopy(std::shared_ptr<const TIEBitmap> clean);
  const TISB& CleanPixels() const { return cleanShared_ ? cleanSharedPixels_ : clean_.ISB(); }
  // Picture size + extra, 24-bit, filled with MaskBackground.
  void CreateMaskLayer(int extra = 0);
  // Shows the clean copy with the mask blended over it. Only what is shown is
  // blended now (at the reduced copy's size below 1:1); the rest of the picture
  // follows when it is shown or read.
  void ShowBlended();

  TColor DrawColor() const { return drawColor_; }
  void SetDrawColor(TColor c) { drawColor_ = c; }
  // A colour the brush uses for the next stroke instead of picking; −1 for none.
  std::int64_t FixedColor() const { return fixedColor_; }
  void SetFixedColor(std::int64_t c) { fixedColor_ = c; }
  int MergePercent() const { return mergePercent_; }
  void SetMergePercent(int percent);
  bool FillMode() const { return fillMode_; }
  // A change of tool ends what a moved fill range may re-do.
  void SetFillMode(bool on);
  void SetFillRange(int range) { fillRange_ = range; }
  TPoint LastFillPoint() const { return lastFillPoint_; }
  bool Editing() const { return editing_; }
  bool MaskModified() const { return maskModified_; }
  // Saving the mask clears the mark; applying it keeps it.
  void SetMaskModified(bool on) { maskModified_ = on; }
  int BrushRadius() const { return brushRadius_; }
  TColor MaskBackground = RGBColor(0, 0, 255);
  MouseImagePos MouseImage() const { return mouseImage_; }

  // Raises rsInvalidMaskSize, once for a pair of mask and picture, when their
  // sizes differ (editing does not start then).
  void StartEditing(int radius, bool square);
  void StopEditing(bool keep);

  // A fill at q with the tolerance: the clean copy's similar pixels, or with Shift
  // held (maskRegion) the connected area of q's colour in the mask itself.
  void FillAt(TPoint q, int range);
  void FillAt(TPoint q, int range, bool maskRegion);
  // Undoes the last fill and fills again at the same point, in the same colour,
  // with a new range: only while the last edit is a tolerance fill made with
  // the current tool (CanRefill).
  void RefillAt(int range);
  bool CanRefill() const { return refillColour_.has_value(); }
  // Takes back the last fill or brush stroke.
  void UndoMaskEdit();
  // Forgets every undo state: they belong to the mask they were taken from.
  void ClearUndo();
  // Drops the newest undo state into the mask without redisplay.
  bool PopUndoState();
  std::size_t UndoCount() const { return undo_ ? undo_->Count() : 0; }
  // Where the undo folders go (default: beside the program); for tests.
  void SetUndoBaseFolder(const std::string& folder) { undoBase_ = folder; }
  std::string UndoFolder() const { return undo_ ? undo_->Folder() : std::string(); }

  // The named images: the picture itself for the current ImageName.
  TMBitmap* NamedImage(const std::string& name);
  void SetNamedImage(const std::string& name, const TMBitmap& image);
  void RemoveNamedImage(const std::string& name);
  void ClearNamedImages();
  std::vector<std::string> NamedImageNames() const;

  const QString& ImageName() const { return imageName_; }
  void SetImageName(const QString& name);
  // What the caption says for an image name (the name itself by default): the
  // names identify images, the captions are in the user's language.
  void SetCaptionFor(std::function<QString(const QString& name)> caption);
  QString Caption() const;
  const std::vector<TKtLabel>& Labels() const { return labels_; }
  void SetLabels(std::vector<TKtLabel> labels);

  // The cursors the tools show.

  // One edit step at a client point; true when the brush handled it.
  bool EditStep(QPoint clientPoint, Qt::KeyboardModifiers keys, Qt::MouseButtons buttons, bool moving,
                bool pick);

 signals:
  void OnColorPick();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool PansWith(Qt::KeyboardModifiers keys) const override;
  void PaintOverlay(QPainter& p) override;
  QRegion OverlayRegion() override;
  void PreparePicture(const TRect& imageRect) override;
  void MakeReducedCopy(double zoom, TZoomStyle style, TMBitmap& copy) override;

 private:
  // Stacks the mask as it is now, before a fill or a stroke changes it.
  void PushUndoState();
  // Finishes any blend still waiting, before the clean copy or the mask change.
  void CompleteBlend();
  // The labels' client positions for the current placement.
  void PlaceLabels();
  void RedisplayRect(const TRect& r);
  void ShowToolCursor(const QCursor& c);
  void RestoreCursor();
  bool SizesDiffer() const;

  TMBitmap mask_;
  TMBitmap clean_;
  std::shared_ptr<const TIEBitmap> cleanShared_;  // the clean copy instead of clean_ when set
  TISB cleanSharedPixels_;
  PendingBlend pending_;
  TMBitmap reducedMask_;  // scratch of a reduced copy made from clean copy and mask
  TColor drawColor_;
  std::int64_t fixedColor_ = -1;
  int mergePercent_ = 50;
  bool fillMode_ = false;
  int fillRange_ = -1;
  TPoint lastFillPoint_;
  bool editing_ = false;
  bool maskModified_ = false;
  int brushRadius_ = 0;
  bool squareBrush_ = false;
  QString imageName_;
  std::function<QString(const QString&)> captionFor_;
  std::vector<TKtLabel> labels_;
  std::vector<std::pair<std::string, std::unique_ptr<TMBitmap>>> named_;
  std::unique_ptr<MaskUndoStack> undo_;
  std::vector<TRect> editBounds_;  // what each stacked fill or stroke changed
  bool strokeOpen_ = false;        // a brush stroke has its undo state
  TPoint lastDab_;                 // where the stroke's last dab went
  std::optional<TColor> refillColour_;
  TRect pendingRedisplay_;  // changed by an undo not yet shown
  std::string undoBase_;
  MouseImagePos mouseImage_;

  std::optional<QCursor> brushCursor_;
  bool savedLeftBtnPan_ = true;
  bool toolCursorShown_ = false;
  QCursor savedCursor_;
  // Each replaced mask or picture gets a new number; a size mismatch is reported once per pair.
  std::uint64_t maskGeneration_ = 0, pictureGeneration_ = 0;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> reportedPair_;
};

}  // namespace velmora
