/*
 * Shows a picture in a framed widget at a zoom and a pan. The pixels come from the owned picture_,
 * whose change event runs PictureChanged, or from a shared read-only bitmap that stays shared
 * until Picture() copies it in through OwnPicture. UpdatePlacement turns zoom and pan into rect_,
 * the image's place in the client area, and runs before painting, panning and point mapping. Below
 * zoomCenter_ (except at 1) painting reads reduced_, which is cached for reducedZoom_ and made
 * stale by setting that to −1; higher zooms render only the exposed part at each paint.
 */
#include "views/mimage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cstdlib>

#include "image/conversions.h"
#include "kit/colors.h"
#include "kit/frame.h"
#include "views/screen_image.h"

namespace velmora {

TMImage::TMImage(QWidget* parent) : TMCustomControl(parent) {
  SetContrast(0.3);
  SetShape(-8);
  SetMargins(2, 2);
  resize(100, 100);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  picture_.OnChange = [this](TMBitmap&) { PictureChanged(); };
  // A view that rejects the focus gives it straight back to where it came from.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (now != this || !rejectFocus_) return;
    if (old && old != this)
      old->setFocus(Qt::OtherFocusReason);
    else
      clearFocus();
  });
}

bool TMImage::Usable() const {
  const TISB& d = Shown();
  // A zoom of 0 is a fit not yet computed, and only 1, 3 or 4 colours per pixel can be painted;
  // anything else leaves the client area plain.
  return !d.Empty() && zoom_ > 0 && (d.ColorsPerPixel == 1 || d.ColorsPerPixel == 3 || d.ColorsPerPixel == 4);
}

const TMBitmap& TMImage::Picture() const {
  // Completing a lazily made picture or owning a shared one changes nothing a
  // reader could tell apart.
  return const_cast<TMImage*>(this)->Picture();
}

TMBitmap& TMImage::Picture() {
  // Shared pixels are copied in first and the whole picture is prepared, so a caller may write any
  // pixel without touching the shared source.
  OwnPicture();
  PreparePicture(TRect{0, 0, picture_.Width(), picture_.Height()});
  return picture_;
}

void TMImage::ForgetShared() {
  shared_.reset();
  sharedPixels_ = TISB{};
  sharedBitmap_.reset();
}

// Replaces the own picture without the change event: the caller raises it or
// nothing a reader could tell apart changed.
static void ReplaceQuietly(TMBitmap& picture, TMBitmap&& by) {
  // The handler is held aside during the assignment and put back afterwards, so picture_ keeps its
  // hook to PictureChanged.
  auto onChange = std::move(picture.OnChange);
  picture.OnChange = nullptr;
  picture = std::move(by);
  picture.OnChange = std::move(onChange);
}

void TMImage::EmptyPictureQuietly() { ReplaceQuietly(picture_, TMBitmap()); }

void TMImage::OwnPicture() {
  if (!shared_ && !sharedBitmap_) return;
  TMBitmap own;
  if (shared_)
    IEBitmapToMBitmap(*shared_, own);
  else
    own = *sharedBitmap_;
  ReplaceQuietly(picture_, std::move(own));
  ForgetShared();
}

void TMImage::ShowShared(std::shared_ptr<const TIEBitmap> picture) {
  if (!picture || picture->Empty()) {
    SetPicture(TMBitmap());
    return;
  }
  ForgetShared();
  // The descriptor is taken before the pointer is moved from, because picture is empty afterwards.
  sharedPixels_ = Describe8Bit(*picture);
  shared_ = std::move(picture);
  // Emptied without the event, so PictureChanged runs once, after the shared fields are set.
  EmptyPictureQuietly();
  PictureChanged();
}

void TMImage::ShowShared(std::shared_ptr<const TMBitmap> picture) {
  if (!picture || picture->Empty()) {
    SetPicture(TMBitmap());
    return;
  }
  ForgetShared();
  sharedBitmap_ = std::move(picture);
  EmptyPictureQuietly();
  PictureChanged();
}

void TMImage::SetPicture(const TMBitmap& picture) {
  // The shared sources go first, so the change event fired by the assignment sees only the new
  // owned picture.
  ForgetShared();
  picture_.Assign(picture);  // the change event runs PictureChanged
}

void TMImage::SetPicture(TMBitmap&& picture) {
  ForgetShared();
  picture_ = std::move(picture);  // the change event runs PictureChanged
}

void TMImage::PictureChanged() {
  reducedZoom_ = -1;
  if (adapt_) ResizeToPicture();
  // A fit is recomputed when auto zoom is on or no zoom was set yet; SetZoom then places and
  // repaints by itself.
  if ((autoZoom_ || zoom_ == 0) && HasPicture()) {
    SetZoom(0);
  } else {
    UpdatePlacement();
    update();
  }
  emit OnChange();
  emit OnStatus();
}

void TMImage::Refresh() {
  reducedZoom_ = -1;
  UpdatePlacement();
  update();
}

void TMImage::RefreshImageRect(const TRect& imageRect) {
  UpdatePlacement();
  TRect screen;
  // This is the reduced-copy case. Only a copy already built for this zoom can be patched: the
  // changed source part is prepared and copied in, and the returned part, in copy pixels, is
  // shifted by the image's place.
  if (zoom_ != 1 && zoom_ < zoomCenter_) {
    if (reducedZoom_ != zoom_) {
      update();  // the copy is rebuilt at the next paint anyway
      return;
    }
    PreparePicture(ReducedCopySource(Shown(), zoomDown_, reduced_, imageRect));
    const TRect part = UpdateReducedCopy(Shown(), zoomDown_, reduced_, imageRect);
    screen =
        TRect{part.Left + rect_.left, part.Top + rect_.top, part.Right + rect_.left, part.Bottom + rect_.top};
  } else {
    screen = ImageRectToScreen(imageRect, rect_, zoom_);
  }
  // Client coordinates become widget ones, clipped to the client area so the frame is left alone.
  const QRect r = QRect(screen.Left, screen.Top, screen.Width(), screen.Height()).translated(ClientOrigin());
  update(r & contentsRect());
}

void TMImage::SetZoom(double zoom) {
  zoom_ = zoom;
  if (zoom != 0) autoZoom_ = false;
  // Without a picture the zoom is kept as given, unclamped, so a 0 stays 0 until a picture
  // arrives.
  if (HasPicture()) {
    if (zoom != 0) {
      zoom_ = ClampZoom(zoom, minZoom_, maxZoom_);
    } else {
      autoZoom_ = true;
      adapt_ = false;
      xPan_ = yPan_ = 0;
      const QRect c = contentsRect();
      zoom_ = FitZoom(PictureWidth(), PictureHeight(), c.width(), c.height());
    }
    if (adapt_) ResizeToPicture();
  }
  UpdatePlacement();
  update();
  emit OnStatus();
  // A view that is following another raises no ViewMoved, either from here or from PanBy.
  if (!following_) emit ViewMoved();
}

void TMImage::FollowView(const TMImage& other) {
  following_ = true;
  if (other.AutoZoom())
    SetAutoZoom(true);
  else if (other.Zoom() != zoom_ || autoZoom_)
    SetZoom(other.Zoom());
  // The pan is applied as a difference, so PanBy can scroll what is already on screen.
  PanBy(other.XPan() - xPan_, other.YPan() - yPan_);
  emit OnStatus();
  following_ = false;
}

void TMImage::SetAdapt(bool on) {
  adapt_ = on;
  if (on) {
    autoZoom_ = false;
    ResizeToPicture();
  }
  update();
  emit OnStatus();
}

void TMImage::SetAutoZoom(bool on) {
  autoZoom_ = on;
  if (on) {
    adapt_ = false;
    SetZoom(0);
    return;
  }
  update();
  emit OnStatus();
}

void TMImage::SetZoomUp(TZoomStyle style) {
  zoomUp_ = style;
  update();
}
void TMImage::SetZoomDown(TZoomStyle style) {
  if (style == zoomDown_) return;
  zoomDown_ = style;
  // The reduced copy was built with the old style; magnified parts need no reset, since they are
  // rendered at every paint.
  reducedZoom_ = -1;
  update();
}

void TMImage::SetMaxZoom(double z) {
  maxZoom_ = z;
  if (zoom_ > z) SetZoom(z);
}

void TMImage::SetXPan(int imagePixels) {
  // Image pixels become pan units at the current zoom, and PanBy receives the difference from the
  // present pan.
  PanBy(PanFromImage(imagePixels, zoom_) - xPan_, 0);
  emit OnStatus();
}
void TMImage::SetYPan(int imagePixels) {
  PanBy(0, PanFromImage(imagePixels, zoom_) - yPan_);
  emit OnStatus();
}

void TMImage::PanBy(int dx, int dy) {
  // Placing first gives the old position that ShowPanned scrolls from.
  UpdatePlacement();
  const ViewRect before = rect_;
  const int flagsBefore = edgeFlags_;
  const QRegion overlayBefore = OverlayRegion();
  xPan_ += dx;
  yPan_ += dy;
  UpdatePlacement();
  ShowPanned(before, flagsBefore, overlayBefore);
  if ((dx != 0 || dy != 0) && !following_) emit ViewMoved();
}

void TMImage::ShowPanned(const ViewRect& before, int edgeFlagsBefore, const QRegion& overlayBefore) {
  const int dx = rect_.left - before.left, dy = rect_.top - before.top;
  if (dx == 0 && dy == 0) return;
  const QRect client = contentsRect();
  // What is on screen can only be moved when it is the same picture at the same zoom.
  const bool copyStale = zoom_ != 1 && zoom_ < zoomCenter_ && reducedZoom_ != zoom_;
  // Everything is repainted when nothing on screen can be reused: the view is hidden or unusable,
  // the reduced copy is stale, the image size changed, or the shift spans the whole client area.
  if (!isVisible() || !Usable() || copyStale || rect_.width != before.width ||
      rect_.height != before.height || std::abs(dx) >= client.width() || std::abs(dy) >= client.height()) {
    update();
    return;
  }
  // Qt's scroll moves the pixels and invalidates the strip that comes into view.
  scroll(dx, dy, client);
  // The edge marks lie in the frame around the client area.
  if (edgeFlags_ != edgeFlagsBefore) update(QRegion(rect()).subtracted(QRegion(client)));
  // The overlay stays where it is drawn (or moves on its own): repaint where it
  // was carried to and where it is now.
  const QRegion overlay = overlayBefore.translated(dx, dy) | OverlayRegion();
  if (!overlay.isEmpty()) update(overlay & client);
}

void TMImage::SetRejectFocus(bool on) {
  rejectFocus_ = on;
  if (on) {
    setFocusPolicy(Qt::NoFocus);
    if (hasFocus()) clearFocus();
  }
}

TPoint TMImage::ScreenToImage(TPoint clientPoint) const {
  return velmora::ScreenToImage(clientPoint, rect_, zoom_);
}

void TMImage::ResizeToPicture() {
  if (!HasPicture()) return;
  const QRect c = contentsRect();
  // The frame's thickness, which is the widget size minus the client size, is added to the zoomed
  // picture.
  resize(ZoomedExtent(PictureWidth(), zoom_) + (width() - c.width()),
         ZoomedExtent(PictureHeight(), zoom_) + (height() - c.height()));
}

void TMImage::UpdatePlacement() {
  const QRect c = contentsRect();
  const int w = ZoomedExtent(PictureWidth(), zoom_), h = ZoomedExtent(PictureHeight(), zoom_);
  // A wheel zoom places the image around the mouse point so the point under the cursor stays put;
  // the flag is consumed once.
  if (wheelZoom_) {
    rect_ = PlaceAroundPoint(rect_, mouse_.x(), mouse_.y(), w, h, c.width(), c.height(), xPan_, yPan_);
    wheelZoom_ = false;
  } else {
    rect_ = PlaceImage(PictureWidth(), PictureHeight(), zoom_, c.width(), c.height(), xPan_, yPan_);
  }
  edgeFlags_ = velmora::EdgeFlags(rect_, c.width(), c.height());
}

void TMImage::MakeReducedCopy(double zoom, TZoomStyle style, TMBitmap& copy) {
  PreparePicture(TRect{0, 0, PictureWidth(), PictureHeight()});
  BuildReducedCopy(Shown(), zoom, style, copy);
}

void TMImage::EnsureReducedCopy() {
  if (zoom_ == 1 || zoom_ >= zoomCenter_ || reducedZoom_ == zoom_) return;
  // The copy is marked stale during the build, so a build that throws leaves no copy claimed for
  // this zoom.
  reducedZoom_ = -1;
  MakeReducedCopy(zoom_, zoomDown_, reduced_);
  reducedZoom_ = zoom_;
  ++copyBuilds_;
}

void TMImage::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect client = contentsRect();
  const QColor own = Color();
  const FrameStyle& f = Frame();
  if (!client.contains(e->rect())) {
    p.fillRect(rect(), own);
    // The frame colour is the design's own with mvFrame, the parent's colour for shapes of 0 or
    // less, and otherwise the view's colour.
    const QColor frameColor = f.design == TMVclDesign::mvFrame ? f.frameColor
                              : f.shape <= 0                   ? ParentColorOf(this)
                                                               : own;
    PaintFrame(p, rect(), f.design, f.shape, f.contrast, frameColor, f.aspect);
    // A focused view gets margins halfway to white.
    FillMargins(p, client, f.xMargin, f.yMargin, hasFocus() ? BlendColor(own, QColor(Qt::white), 0.5) : own);
  }
  if (!Usable()) {
    p.fillRect(client & e->rect(), own);
    return;
  }
  EnsureReducedCopy();
  UpdatePlacement();
  const QRect image(client.x() + rect_.left, client.y() + rect_.top, rect_.width, rect_.height);
  const QRect part = image & client & e->rect();
  if (!part.isEmpty()) PaintImagePart(p, part);
  for (const QRect& r : QRegion(client & e->rect()).subtracted(QRegion(image))) p.fillRect(r, own);
  if (edgeFlags_ != 0 && !client.contains(e->rect()))
    PaintSideMarks(p, rect(), f.design, f.shape, f.aspect, edgeFlags_, f.frameColor);
  // The overlay paints in client coordinates, clipped to the client area.
  p.translate(client.topLeft());
  p.setClipRect(QRect(QPoint(0, 0), client.size()));
  PaintOverlay(p);
}

void TMImage::PaintImagePart(QPainter& p, const QRect& part) {
  const QPoint origin = ClientOrigin();
  // This is the part's offset inside the placed image: with client origin (2, 2), rect_.left 10
  // and part x 22, x = 10.
  const int x = part.x() - origin.x() - rect_.left, y = part.y() - origin.y() - rect_.top;
  const TISB* source = nullptr;
  int sx = x, sy = y;
  if (zoom_ == 1) {
    PreparePicture(TRect{x, y, x + part.width(), y + part.height()});
    source = &Shown();
  } else if (zoom_ < zoomCenter_) {
    // The reduced copy is read at the offsets within the placed image.
    source = &reduced_.ISB();
  } else {
    const TRect clientPart{part.x() - origin.x(), part.y() - origin.y(), part.right() + 1 - origin.x(),
                           part.bottom() + 1 - origin.y()};
    PreparePicture(ClientRectToImage(clientPart, rect_, PictureWidth(), PictureHeight()));
    // Only the exposed part is magnified, so magnified_ is read from its origin.
    if (!RenderMagnifiedPart(Shown(), rect_, zoomUp_, clientPart, magnified_)) return;
    source = &magnified_.ISB();
    sx = sy = 0;
  }
  // The part is clipped to the source's extent; a part beyond it, or negative offsets, draws
  // nothing.
  const int w = std::min(part.width(), source->Width - sx), h = std::min(part.height(), source->Height - sy);
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0) return;
  BitmapPartToImage(*source, sx, sy, w, h, screen_);
  p.drawImage(part.topLeft(), screen_);
}

void TMImage::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint() - ClientOrigin();
  if (e->button() == Qt::LeftButton) {
    if (!rejectFocus_) {
      if (PansWith(e->modifiers())) {
        // The cursor is saved only at the first press, so a repeated press cannot save the pan
        // cursor itself.
        if (!panCursor_) savedCursor_ = cursor();
        panCursor_ = true;
        setCursor(Qt::SizeAllCursor);
      }
      setFocus(Qt::MouseFocusReason);
    }
  } else if (e->button() == Qt::RightButton) {
    emit OnMenu();
  }
  // The press point, in client coordinates, is where drag deltas and wheel placement start.
  mouse_ = pos;
}

void TMImage::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint() - ClientOrigin();
  // Only a left drag with the pan modifiers in a focused view pans, so a view that rejects focus
  // never pans.
  if ((e->buttons() & Qt::LeftButton) && PansWith(e->modifiers()) && hasFocus())
    PanBy(pos.x() - mouse_.x(), pos.y() - mouse_.y());
  mouse_ = pos;
  emit OnStatus();
}

void TMImage::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && panCursor_) {
    panCursor_ = false;
    setCursor(savedCursor_);
  }
}

void TMImage::ZoomBy(bool zoomIn, QPoint clientPos) {
  // A zoom of 0, where the fit is not computed yet, has no step to take.
  if (!HasPicture() || zoom_ <= 0) return;
  mouse_ = clientPos;
  // The UpdatePlacement inside SetZoom reads this flag to keep the point under the cursor.
  wheelZoom_ = true;
  SetZoom(WheelZoom(zoom_, zoomSteps_, zoomCenter_, zoomIn));
  wheelZoom_ = false;
  emit OnStatus();
}

void TMImage::wheelEvent(QWheelEvent* e) {
  const QPoint pos = e->position().toPoint();
  // Ignored events go on to the parent widget: those on focus-rejecting views, those outside the
  // client area, and horizontal wheels.
  if (rejectFocus_ || !contentsRect().contains(pos) || e->angleDelta().y() == 0) {
    e->ignore();
    return;
  }
  ZoomBy(e->angleDelta().y() > 0, pos - ClientOrigin());
  e->accept();
}

void TMImage::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Alt) {
    emit OnMenu();
    return;
  }
  TMCustomControl::keyPressEvent(e);
}

void TMImage::focusInEvent(QFocusEvent* e) {
  TMCustomControl::focusInEvent(e);
  // The repaint follows focus for the margin highlight.
  update();
}
void TMImage::focusOutEvent(QFocusEvent* e) {
  TMCustomControl::focusOutEvent(e);
  update();
}

void TMImage::resizeEvent(QResizeEvent* e) {
  TMCustomControl::resizeEvent(e);
  // An auto-zoomed view refits to its new size.
  if (autoZoom_ && HasPicture()) {
    SetZoom(0);
    return;
  }
  UpdatePlacement();
  emit OnStatus();
}

}  // namespace velmora
