#pragma once
// TMImage: the program's zoom-and-pan picture view. It shows its own picture or
// one it shares with the picture's owner, keeps a reduced copy (rebuilt only when
// the zoom or the picture change, so that panning and repainting copy blocks),
// magnifies only the visible part, zooms with the wheel around the point under
// the mouse and pans with the left button.
#include <QCursor>
#include <QImage>
#include <QRegion>
#include <memory>

#include "image/iebitmap.h"
#include "image/mbitmap.h"
#include "kit/controls.h"
#include "views/view_geometry.h"
#include "views/view_scaling.h"

namespace velmora {

class TMImage : public TMCustomControl {
  Q_OBJECT
 public:
  explicit TMImage(QWidget* parent = nullptr);

  // The picture as an owned bitmap, complete; a shared picture is copied into
  // one first (use Shown to only read it). Owners that write its pixels directly
  // call Refresh (all of it) or RefreshImageRect (a part) afterwards.
  const TMBitmap& Picture() const;
  TMBitmap& Picture();
  // Shows a picture without a copy; the view keeps it alive and only reads it.
  void ShowShared(std::shared_ptr<const TIEBitmap> picture);
  void ShowShared(std::shared_ptr<const TMBitmap> picture);
  bool ShowsShared(const void* picture) const {
    return picture && (shared_.get() == picture || sharedBitmap_.get() == picture);
  }
  // What is shown, for reading: the own picture's descriptor or the shared one's.
  const TISB& Shown() const {
    return shared_ ? sharedPixels_ : sharedBitmap_ ? sharedBitmap_->ISB() : picture_.ISB();
  }
  int PictureWidth() const { return Shown().Width; }
  int PictureHeight() const { return Shown().Height; }
  bool HasPicture() const { return !Shown().Empty(); }
  void SetPicture(const TMBitmap& picture);
  // Takes the picture's pixels over: one picture fewer at the peak.
  void SetPicture(TMBitmap&& picture);
  // Hands the picture's pixels out and shows nothing; for a picture put aside
  // while another is shown.
  void Refresh();
  void RefreshImageRect(const TRect& imageRect);

  double Zoom() const { return zoom_; }
  // 0 fits the picture into the client area (not clamped); other values are
  // clamped to MinZoom..MaxZoom and switch AutoZoom off.
  void SetZoom(double zoom);
  void SetAdapt(bool on);
  bool AutoZoom() const { return autoZoom_; }
  void SetAutoZoom(bool on);
  void SetZoomUp(TZoomStyle style);
  void SetZoomDown(TZoomStyle style);
  double MaxZoom() const { return maxZoom_; }
  void SetMaxZoom(double z);
  double MinZoom() const { return minZoom_; }
  int Quality = 70;  // kept for the owner; the view does not use it
  bool LeftBtnPan() const { return leftBtnPan_; }
  void SetLeftBtnPan(bool on) { leftBtnPan_ = on; }
  // The pan in screen pixels; set in image pixels.
  int XPan() const { return xPan_; }
  int YPan() const { return yPan_; }
  void SetXPan(int imagePixels);
  void SetYPan(int imagePixels);
  // Takes over another view's zoom and pan (the same place of a picture of the
  // same size); raises no ViewMoved.
  void FollowView(const TMImage& other);
  void SetRejectFocus(bool on);

  // The displayed image rectangle in client coordinates (0, 0 = the client area's
  // top-left corner) and the sides where it is cut.
  ViewRect ImageRect() const { return rect_; }
  int EdgeFlags() const { return edgeFlags_; }
  // Client and widget coordinates.
  QPoint ClientOrigin() const { return contentsRect().topLeft(); }
  TPoint ScreenToImage(TPoint clientPoint) const;
  // The last mouse position in client coordinates.
  // Times the reduced copy was built (for tests of its reuse).
  int ReducedCopyBuilds() const { return copyBuilds_; }

 signals:
  void OnMenu();
  void OnChange();
  void OnStatus();
  // The zoom or the pan changed (not through FollowView).
  void ViewMoved();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

  // Drawn over the picture after it was painted (client coordinates).
  virtual void PaintOverlay(QPainter&) {}
  // Where the overlay is drawn now (widget coordinates): repainted when a pan
  // moves the picture under it.
  virtual QRegion OverlayRegion() { return {}; }
  // The picture's pixels inside imageRect are about to be read. A view that
  // completes its picture lazily does it here.
  virtual void PreparePicture(const TRect& /*imageRect*/) {}
  // Whether a left-button drag with these keys pans; by default LeftBtnPan.
  virtual bool PansWith(Qt::KeyboardModifiers /*keys*/) const { return leftBtnPan_; }
  // Fills the reduced copy for the zoom; by default from the whole picture.
  virtual void MakeReducedCopy(double zoom, TZoomStyle style, TMBitmap& copy);
  // The picture as it is, without completing it first.
  const TMBitmap& PictureAsIs() const { return picture_; }
  TMBitmap& PictureAsIs() { return picture_; }
  bool Usable() const;
  // Brings the displayed rectangle up to date with zoom, pan and client size.
  void UpdatePlacement();
  void ZoomBy(bool zoomIn, QPoint clientPos);

 private:
  void PictureChanged();
  // Turns a shared picture into an own copy (same pixels, nothing to redraw).
  void OwnPicture();
  // After a pan: moves what is shown and repaints only what that uncovers.
  void ShowPanned(const ViewRect& before, int edgeFlagsBefore, const QRegion& overlayBefore);
  void PanBy(int dx, int dy);
  void ResizeToPicture();
  void EnsureReducedCopy();
  void PaintImagePart(QPainter& p, const QRect& clientPart);

  TMBitmap picture_;
  // Shown instead of picture_ when one is set.
  std::shared_ptr<const TIEBitmap> shared_;
  TISB sharedPixels_;
  std::shared_ptr<const TMBitmap> sharedBitmap_;
  void ForgetShared();
  void EmptyPictureQuietly();
  TMBitmap reduced_;
  double reducedZoom_ = -1;  // zoom the reduced copy was made for; stale when ≠ zoom_
  TMBitmap magnified_;       // the visible part of a magnified picture, per paint
  QImage screen_;            // conversion buffer for the screen
  double zoom_ = 1.0;
  bool adapt_ = false, autoZoom_ = false;
  int zoomSteps_ = 2, zoomCenter_ = 1;
  TZoomStyle zoomUp_ = TZoomStyle::zsScale, zoomDown_ = TZoomStyle::zsStretchBlt1;
  double maxZoom_ = 100, minZoom_ = 0.01;
  bool leftBtnPan_ = true, rejectFocus_ = false;
  int xPan_ = 0, yPan_ = 0;
  ViewRect rect_;
  int edgeFlags_ = 0;
  QPoint mouse_;
  bool wheelZoom_ = false;
  bool panCursor_ = false;
  QCursor savedCursor_;
  int copyBuilds_ = 0;
  bool following_ = false;
};

}  // namespace velmora
