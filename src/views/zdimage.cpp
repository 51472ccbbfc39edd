/*
 * Implements the mask-editing zoom view, which keeps a 24-bit mask, a clean copy (its own bitmap
 * or one shared from another owner) and a pending blend that writes the mask over the clean copy
 * into the picture only when needed. PreparePicture finishes that blend for a rectangle about to
 * be shown. CompleteBlend finishes it for the whole picture and runs before anything replaces or
 * hands out the mask or the clean copy. Brush strokes and fills push an undo state, change the
 * mask, record their bounds in editBounds_ and recompose only that rectangle through
 * RedisplayRect. An undo moves those bounds into pendingRedisplay_ until they are shown.
 */
#include "views/zdimage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "image/bitmap_utils.h"
#include "image/conversions.h"
#include "kit/kit_font.h"
#include "regional_mapping/mask_model.h"
#include "support/exception.h"
#include "support/near.h"
#include "views/mask_edit.h"
#include "views/view_cursors.h"
#include "views/view_strings.h"

namespace velmora {
namespace {

// The hourglass for the length of a fill, restored on every way out.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  // The destructor also runs when FillSelection or PaintSelection throws, so the wait cursor
  // cannot stay on.
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  // A copy would restore the override cursor twice for a single set.
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Right and Bottom are one past the last pixel, so this covers every pixel of the bitmap.
TRect WholeOf(const TMBitmap& b) { return TRect{0, 0, b.Width(), b.Height()}; }

// Bounding box of both rectangles. An empty side is ignored so that a zero TRect{} does not
// stretch the box to the origin: Union({}, {5,5,10,10}) gives {5,5,10,10}.
TRect Union(const TRect& a, const TRect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

}  // namespace

TZDImage::TZDImage(QWidget* parent) : TMImage(parent), drawColor_(RegionPalette().front().Colour()) {
  // A new generation lets a size mismatch with the mask be reported again. Any pending blend
  // referred to the old picture.
  connect(this, &TMImage::OnChange, this, [this] {
    ++pictureGeneration_;
    pending_.Clear();  // a new picture: nothing of the old blend applies
  });
}

TZDImage::~TZDImage() = default;  // the undo stack removes its folder

// The caller may write the mask. A blend still pending would otherwise read those writes for the
// parts not yet shown.
TMBitmap& TZDImage::MaskLayer() {
  CompleteBlend();
  return mask_;
}

// A shared clean copy is converted once and then released, so CleanPixels reads clean_ from then
// on.
TMBitmap& TZDImage::CleanCopy() {
  CompleteBlend();
  if (cleanShared_) {
    IEBitmapToMBitmap(*cleanShared_, clean_);
    cleanShared_.reset();
    cleanSharedPixels_ = TISB{};
  }
  return clean_;
}

// Only one source stays set. A null bitmap leaves CleanPixels empty, and ShowBlended then blends
// nothing.
void TZDImage::ShareCleanCopy(std::shared_ptr<const TIEBitmap> clean) {
  CompleteBlend();
  clean_.Clear();
  cleanSharedPixels_ = clean ? Describe8Bit(*clean) : TISB{};
  cleanShared_ = std::move(clean);
}

void TZDImage::SetMaskLayer(const TMBitmap& mask) {
  CompleteBlend();
  mask_.Assign(mask);
  // A new mask generation allows the size mismatch message again.
  ++maskGeneration_;
}

void TZDImage::SetCleanCopy(const TMBitmap& clean) {
  CompleteBlend();
  cleanShared_.reset();
  cleanSharedPixels_ = TISB{};
  clean_.Assign(clean);
}

void TZDImage::CreateMaskLayer(int extra) {
  CompleteBlend();
  mask_.Clear();
  mask_.SetRawPixelFormat(TPixelFormat::pf24bit);
  // With extra = 2 on a 100×80 picture the mask is 102×82, and StartEditing then refuses to edit
  // because SizesDiffer.
  mask_.SetSize(PictureWidth() + extra, PictureHeight() + extra);
  std::uint8_t b, g, r;
  SplitColour(MaskBackground, b, g, r);
  for (int y = 0; y < mask_.Height(); ++y) {
    std::uint8_t* p = mask_.ScanLine(y);
    // Each 24-bit pixel is written as blue, green, red bytes. Changed is called after these raw
    // scanline writes.
    for (int x = 0; x < mask_.Width(); ++x, p += 3) p[0] = b, p[1] = g, p[2] = r;
  }
  mask_.Changed();
  ++maskGeneration_;
}

void TZDImage::ShowBlended() {
  const TISB& clean = CleanPixels();
  if (!clean.Empty() && !mask_.Empty()) {
    // Every pixel of the picture waits for the blend, so what it holds now is never shown.
    if (PictureAsIs().Width() != clean.Width || PictureAsIs().Height() != clean.Height)
      SetPicture(TMBitmap::Unfilled(clean.Width, clean.Height, TPixelFormat::pf24bit));
    // Only clean copy and mask together can be blended. Without both, this just refreshes.
    pending_.MarkAll(clean.Width, clean.Height);
  }
  Refresh();
}

void TZDImage::SetFillMode(bool on) {
  // Setting the same mode again keeps the refill colour and the fixed colour.
  if (on != fillMode_) {
    refillColour_.reset();
    fixedColor_ = -1;
  }
  fillMode_ = on;
}

bool TZDImage::PansWith(Qt::KeyboardModifiers keys) const {
  // While editing, the left button edits; Alt turns it into panning for both tools.
  return editing_ ? (keys & Qt::AltModifier) != 0 : LeftBtnPan();
}

void TZDImage::SetMergePercent(int percent) {
  // Outside editing the picture keeps the share it was blended with.
  if (!editing_) CompleteBlend();
  // Out-of-range input is clamped: 150 becomes 100, −5 becomes 0.
  mergePercent_ = std::clamp(percent, 0, 100);
  // The whole picture is marked again so every part is shown at the new share.
  if (editing_) ShowBlended();
}

void TZDImage::PreparePicture(const TRect& imageRect) {
  // Nothing happens unless a blend is pending. CompleteBlend passes the whole picture here.
  if (pending_.Any()) pending_.Complete(PictureAsIs(), CleanPixels(), mask_, mergePercent_, imageRect);
}

void TZDImage::CompleteBlend() { PreparePicture(WholeOf(PictureAsIs())); }

void TZDImage::MakeReducedCopy(double zoom, TZoomStyle style, TMBitmap& copy) {
  const TMBitmap& picture = PictureAsIs();
  const TISB& clean = CleanPixels();
  const auto fits = [&clean](const TMBitmap& b) {
    return b.Width() == clean.Width && b.Height() == clean.Height && b.PixelFormat() == TPixelFormat::pf24bit;
  };
  // A dropping reduction of a picture still waiting for its blend is made at the
  // copy's size from the clean copy and the mask; the picture stays as it is.
  if (pending_.Any() && DropsPixels(style) && clean.ColorsPerPixel == 3 && fits(picture) && fits(mask_)) {
    // reducedMask_ is kept as scratch between calls.
    ComposeReducedCopy(clean, mask_, mergePercent_, zoom, style, copy, reducedMask_);
    return;
  }
  TMImage::MakeReducedCopy(zoom, style, copy);
}

bool TZDImage::SizesDiffer() const {
  return mask_.Width() != PictureWidth() || mask_.Height() != PictureHeight();
}

void TZDImage::StartEditing(int radius, bool square) {
  if (SizesDiffer()) {
    const std::pair<std::uint64_t, std::uint64_t> pair{maskGeneration_, pictureGeneration_};
    // The mismatch is thrown only the first time for this pair of generations. Later calls return
    // quietly without editing.
    if (reportedPair_ != pair) {
      reportedPair_ = pair;
      throw Exception(Res(rsInvalidMaskSize));
    }
    return;
  }
  if (!fillMode_) {
    // Changing an active brush keeps the pan setting saved before the first brush, not the false
    // this method forced.
    if (brushCursor_)
      brushCursor_.reset();
    else
      savedLeftBtnPan_ = LeftBtnPan();
    // Radius 0 turns the brush off and restores panning without entering editing.
    if (radius == 0) {
      SetLeftBtnPan(savedLeftBtnPan_);
      return;
    }
    SetLeftBtnPan(false);
    brushRadius_ = radius;
    squareBrush_ = square;
    brushCursor_ = BrushCursor(radius, square);
    drawColor_ = RegionPalette().front().Colour();
  } else if (!editing_) {
    savedLeftBtnPan_ = LeftBtnPan();
  }
  editing_ = true;
  ShowToolCursor(fillMode_ ? FillCursor(false) : *brushCursor_);
  // The pixel-dropping style lets MakeReducedCopy build reduced copies from the clean copy and
  // mask.
  SetZoomDown(TZoomStyle::zsFastDownDrop);
}

void TZDImage::StopEditing(bool keep) {
  RestoreCursor();
  if (brushCursor_) {
    brushCursor_.reset();
    SetLeftBtnPan(savedLeftBtnPan_);
  }
  // Without keep the picture keeps the finished blend, and the clean copies are released.
  if (!keep) {
    CompleteBlend();
    clean_.Clear();
    cleanShared_.reset();
    cleanSharedPixels_ = TISB{};
    maskModified_ = false;
  }
  editing_ = false;
  SetZoomDown(TZoomStyle::zsFastDown);
}

void TZDImage::ShowToolCursor(const QCursor& c) {
  // The widget's cursor is saved only on the first call, so a tool cursor is never saved as the
  // one to restore.
  if (!toolCursorShown_) savedCursor_ = cursor();
  toolCursorShown_ = true;
  setCursor(c);
}

void TZDImage::RestoreCursor() {
  if (!toolCursorShown_) return;
  toolCursorShown_ = false;
  setCursor(savedCursor_);
}

void TZDImage::RedisplayRect(const TRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  // Without a clean copy the picture is only refreshed, not recomposed.
  if (!CleanPixels().Empty()) ComposeMaskRect(PictureAsIs(), CleanPixels(), mask_, mergePercent_, r);
  RefreshImageRect(r);
}

bool TZDImage::EditStep(QPoint clientPoint, Qt::KeyboardModifiers keys, Qt::MouseButtons buttons, bool moving,
                        bool pick) {
  // Returns true only on the brush path. Fills, Alt-panning and points off the image return false.
  if (!editing_) return false;
  setFocus(Qt::MouseFocusReason);
  if (!ImageRect().Contains(clientPoint.x(), clientPoint.y()) || mask_.Empty()) {
    RestoreCursor();
    return false;
  }
  if (keys & Qt::AltModifier) {
    ShowToolCursor(QCursor(Qt::SizeAllCursor));
    return false;
  }
  TPoint q = ScreenToImage(TPoint{clientPoint.x(), clientPoint.y()});
  // Points near the image border are clamped onto the mask.
  q.x = std::clamp(q.x, 0, mask_.Width() - 1);
  q.y = std::clamp(q.y, 0, mask_.Height() - 1);
  const bool ctrl = keys & Qt::ControlModifier;
  const bool left = buttons & Qt::LeftButton;
  if (fillMode_) {
    ShowToolCursor(FillCursor(keys & Qt::ShiftModifier));
    if (ctrl) {
      drawColor_ = mask_.GetPixel(q.x, q.y);
      emit OnColorPick();
    }
    // A fill happens on a press only, not while dragging.
    if (left && !moving) FillAt(q, fillRange_, keys & Qt::ShiftModifier);
    return false;
  }
  if (!brushCursor_) return false;
  ShowToolCursor(*brushCursor_);
  const int u = BrushImageRadius(brushRadius_, Zoom());
  if (ctrl) pick = false;
  // A fixed colour wins, then the colour under the mouse when picking, then the current draw
  // colour.
  const TColor c = fixedColor_ != -1 ? static_cast<TColor>(fixedColor_)
                   : pick            ? mask_.GetPixel(q.x, q.y)
                                     : drawColor_;
  if (c != drawColor_) {
    drawColor_ = c;
    emit OnColorPick();
  }
  if (left) {
    // One undo state for the whole stroke, taken before its first dab.
    const bool continuing = strokeOpen_ && moving;
    if (!strokeOpen_) {
      PushUndoState();
      strokeOpen_ = true;
      refillColour_.reset();
    }
    // Mouse moves come far apart when the hand is quick: dabs along the way,
    // half a radius apart, keep the stroke whole.
    const TPoint from = continuing ? lastDab_ : q;
    // The division uses at least 1 so a brush under 2 pixels still works. For example, with a dab
    // radius of 8 and a move from (0,0) to (20,0), steps = 20/4 = 5, which places dabs at x = 3,
    // 7, 10, 13, 17 and then 20.
    const int steps = std::max(std::abs(q.x - from.x), std::abs(q.y - from.y)) / std::max(1, u / 2);
    TRect changed;
    for (int i = 1; i <= steps; ++i) {
      const TPoint p{from.x + Near32(static_cast<double>(q.x - from.x) * i / (steps + 1)),
                     from.y + Near32(static_cast<double>(q.y - from.y) * i / (steps + 1))};
      changed = Union(changed, PaintBrushDab(mask_, p, u, squareBrush_, drawColor_));
    }
    changed = Union(changed, PaintBrushDab(mask_, q, u, squareBrush_, drawColor_));
    lastDab_ = q;
    // Adds this move's dabs to the entry pushed when the stroke opened.
    editBounds_.back() = Union(editBounds_.back(), changed);
    RedisplayRect(changed);
    maskModified_ = true;
  }
  return true;
}

void TZDImage::FillAt(TPoint q, int range) {
  // Shift held at the time of the call chooses the mask-region fill.
  FillAt(q, range, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier);
}

void TZDImage::FillAt(TPoint q, int range, bool maskRegion) {
  if (mask_.Empty()) return;
  BusyCursor busy;
  lastFillPoint_ = q;
  PushUndoState();
  const std::vector<PackedPoint> selection =
      FillSelection(CleanPixels().Empty() ? mask_.ISB() : CleanPixels(), mask_, q, range, maskRegion);
  PaintSelection(mask_, selection, drawColor_);
  // Only the part the fill reached is blended again, with that of a fill just
  // taken back without redisplay.
  const TRect bounds = BoundsOf(selection);
  editBounds_.back() = bounds;
  RedisplayRect(Union(bounds, pendingRedisplay_));
  pendingRedisplay_ = TRect{};
  maskModified_ = true;
  // A fill of the mask's own region has no range to change.
  if (maskRegion)
    refillColour_.reset();
  else
    refillColour_ = drawColor_;
}

void TZDImage::PushUndoState() {
  // The stack is created on first use, with its folder named after the object name.
  if (!undo_) undo_ = std::make_unique<MaskUndoStack>("Temp_" + objectName().toStdString(), undoBase_);
  undo_->Push(mask_);
  // An empty bounds entry matches each undo state and is filled in by the edit that follows.
  editBounds_.push_back(TRect{});
}

// Takes back the previous fill without redisplay, then fills again. FillAt then shows the old and
// new areas together and sets refillColour_ again.
void TZDImage::RefillAt(int range) {
  if (!refillColour_) return;
  const TColor current = drawColor_;
  drawColor_ = *refillColour_;
  PopUndoState();
  FillAt(lastFillPoint_, range, false);
  drawColor_ = current;
}

bool TZDImage::PopUndoState() {
  // Returns false when there is no stack or nothing left to pop.
  if (!undo_ || !undo_->Pop(mask_)) return false;
  if (!editBounds_.empty()) {
    pendingRedisplay_ = Union(pendingRedisplay_, editBounds_.back());
    editBounds_.pop_back();
  }
  // With no state left, the mask counts as unmodified.
  if (undo_->Count() == 0) maskModified_ = false;
  return true;
}

void TZDImage::UndoMaskEdit() {
  refillColour_.reset();
  // Closing the stroke makes the next drag push a fresh undo state.
  strokeOpen_ = false;
  if (!PopUndoState()) return;
  RedisplayRect(pendingRedisplay_);
  pendingRedisplay_ = TRect{};
}

void TZDImage::ClearUndo() {
  if (undo_) undo_->Clear();
  editBounds_.clear();
  pendingRedisplay_ = TRect{};
  refillColour_.reset();
  strokeOpen_ = false;
}

TMBitmap* TZDImage::NamedImage(const std::string& name) {
  // An empty name never matches the picture. Otherwise the first stored entry with the name is
  // returned.
  if (!name.empty() && name == imageName_.toStdString()) return &Picture();
  for (auto& [n, image] : named_)
    if (n == name) return image.get();
  return nullptr;
}

void TZDImage::SetNamedImage(const std::string& name, const TMBitmap& image) {
  for (auto& [n, stored] : named_)
    if (n == name) {
      // An existing entry is overwritten in place, so pointers from NamedImage stay valid.
      stored->Assign(image);
      return;
    }
  named_.emplace_back(name, std::make_unique<TMBitmap>(image));
}

void TZDImage::RemoveNamedImage(const std::string& name) {
  std::erase_if(named_, [&](const auto& entry) { return entry.first == name; });
}

void TZDImage::ClearNamedImages() { named_.clear(); }

std::vector<std::string> TZDImage::NamedImageNames() const {
  std::vector<std::string> names;
  for (const auto& entry : named_) names.push_back(entry.first);
  return names;
}

void TZDImage::SetImageName(const QString& name) {
  imageName_ = name;
  update();
}

void TZDImage::SetCaptionFor(std::function<QString(const QString&)> caption) {
  captionFor_ = std::move(caption);
  update();
}

QString TZDImage::Caption() const { return captionFor_ ? captionFor_(imageName_) : imageName_; }

void TZDImage::SetLabels(std::vector<TKtLabel> labels) {
  labels_ = std::move(labels);
  update();
}

void TZDImage::mousePressEvent(QMouseEvent* e) {
  TMImage::mousePressEvent(e);
  const QPoint p = e->position().toPoint() - ClientOrigin();
  // The pressed button is added because buttons() may not include it yet. On a brush press the
  // fixed colour has become the draw colour and is then forgotten.
  if (EditStep(p, e->modifiers(), e->buttons() | e->button(), false, true) && e->button() == Qt::LeftButton)
    fixedColor_ = -1;
}

void TZDImage::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint() - ClientOrigin();
  mouseImage_.inside = ImageRect().Contains(p.x(), p.y());
  if (mouseImage_.inside) mouseImage_.pos = ScreenToImage(TPoint{p.x(), p.y()});
  TMImage::mouseMoveEvent(e);
  // The colour under the mouse is picked only while the left button is up, so a drag keeps
  // painting in the colour picked before it.
  EditStep(p, e->modifiers(), e->buttons(), true, !(e->buttons() & Qt::LeftButton));
}

void TZDImage::mouseReleaseEvent(QMouseEvent* e) {
  TMImage::mouseReleaseEvent(e);
  // Releasing the left button closes the stroke, so the next press gets its own undo state.
  if (e->button() == Qt::LeftButton) strokeOpen_ = false;
}

void TZDImage::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // Escape restores the saved pan setting and is not passed to the base view.
    SetLeftBtnPan(savedLeftBtnPan_);
    return;
  }
  TMImage::keyPressEvent(e);
}

void TZDImage::PlaceLabels() {
  const ViewRect r = ImageRect();
  const QSize client = contentsRect().size();
  for (TKtLabel& l : labels_) {
    // At zoom 2 with the image at left 10, ImageX 30 lands at 70, clamped to the client width.
    l.ScreenX = static_cast<std::int16_t>(std::clamp(Near32(l.ImageX * Zoom() + r.left), 0, client.width()));
    l.ScreenY = static_cast<std::int16_t>(std::clamp(Near32(l.ImageY * Zoom() + r.top), 0, client.height()));
  }
}

void TZDImage::PaintOverlay(QPainter& p) {
  p.setFont(KitFont(8));
  p.setPen(QColor(0, 0, 255));
  const QFontMetrics m(p.font());
  if (!imageName_.isEmpty()) p.drawText(0, m.ascent(), Caption() + QLatin1Char(' '));
  // Labels are drawn only when there are at least two.
  if (labels_.size() < 2) return;
  PlaceLabels();
  // A region number sits on its region, whatever its colour: on a light plate.
  for (const TKtLabel& l : labels_) {
    const QRect plate =
        QRect(l.ScreenX, l.ScreenY, m.horizontalAdvance(l.Text), m.height()).adjusted(-2, 0, 2, 0);
    p.fillRect(plate, QColor(255, 255, 255, 210));
    p.drawText(l.ScreenX, l.ScreenY + m.ascent(), l.Text);
  }
}

QRegion TZDImage::OverlayRegion() {
  const QFontMetrics m(KitFont(8));
  // A little room around each text for glyphs that reach past their advance.
  const auto textRect = [&m](int x, int y, const QString& text) {
    return QRect(x, y, m.horizontalAdvance(text), m.height()).adjusted(-2, -2, 2, 2);
  };
  QRegion region;
  if (!imageName_.isEmpty()) region += textRect(0, 0, Caption() + QLatin1Char(' '));
  if (labels_.size() >= 2) {
    PlaceLabels();
    for (const TKtLabel& l : labels_) region += textRect(l.ScreenX, l.ScreenY, l.Text);
  }
  // Uses the same layout as PaintOverlay, moved from client coordinates to widget coordinates.
  return region.translated(ClientOrigin());
}

}  // namespace velmora
