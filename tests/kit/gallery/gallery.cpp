/*
 * Builds a demonstration window that shows the kit's controls in their states, placed at fixed
 * pixel positions. Each section helper takes the form and an origin, puts a navy heading there and
 * lays its controls out about 22 to 24 pixels below it. BuildGallery places the sections in two
 * columns: x 24 for frames, buttons and editors, and x 530 for sliders, progress bars, picture
 * buttons and menus. ShowCompanions is meant to run after the gallery is shown. It reads the
 * gallery's on-screen geometry to place a non-modal message box, the shared hint box and an open
 * toolbar menu beside or over it.
 */
#include "gallery.h"

#include <QApplication>
#include <QLabel>

#include "kit/artwork.h"
#include "kit/buttons.h"
#include "kit/colors.h"
#include "kit/controls.h"
#include "kit/edit.h"
#include "kit/form.h"
#include "kit/hint_box.h"
#include "kit/image_buttons.h"
#include "kit/kit_font.h"
#include "kit/menus.h"
#include "kit/msg_box.h"
#include "kit/progress_bar.h"
#include "kit/slider.h"

namespace velmora::gallery {
namespace {

// Returns a bold 9-point label in navy, owned by the parent and placed at (x, y); the text colour
// is set through the label's own palette so nothing else is recoloured.
QLabel* Heading(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setFont(KitFont(9, true));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, ToQColor(clNavy));
  l->setPalette(pal);
  l->move(x, y);
  return l;
}

// Puts four 120×50 panels in one row, 22 pixels under the heading and 128 apart, which leaves an
// 8-pixel gap; the sunken sample is the raised one with a negative shape.
void Frames(QWidget* f, int x, int y) {
  Heading(f, "frames", x, y);
  struct {
    const char* caption;
    int shape, aspect;
    TMVclDesign design;
  } const panels[] = {
      {"raised 8 / 2", 8, 2, TMVclDesign::mvShape},
      {"sunken -8 / 2", -8, 2, TMVclDesign::mvShape},
      {"raised 10 / -10", 10, -10, TMVclDesign::mvShape},
      {"line", 0, 0, TMVclDesign::mvFrame},
  };
  int px = x;
  for (const auto& p : panels) {
    auto* panel = new TMPanel(f);
    panel->SetCaption(p.caption);
    panel->SetColor(ToQColor(12698049));
    // The line sample is chosen by design; its shape and aspect entries are zero and are not used.
    if (p.design == TMVclDesign::mvFrame) {
      panel->SetDesign(TMVclDesign::mvFrame);
    } else {
      panel->SetShape(p.shape);
      panel->SetShapeaspect(p.aspect);
    }
    panel->setGeometry(px, y + 22, 120, 50);
    px += 128;
  }
}

// The lambda captures f and builds one shaded button per call. The first row uses shape 10 /
// aspect -10 to show default, pressed and disabled. The second row uses 16 / 16 for Yes/No, two
// glyph buttons of a fixed kind and a checked toggle.
void Buttons(QWidget* f, int x, int y) {
  Heading(f, "buttons", x, y);
  y += 22;
  auto button = [&](const QString& caption, int bx, int by, int w, int shape, int aspect, TColor up) {
    auto* b = new TMButton(caption, f);
    b->SetShape(shape);
    b->SetShapeAspect(aspect);
    b->SetContrast(0.5);
    b->SetUpColor(ToQColor(up));
    b->SetDownColor(ToQColor(clSilver));
    // Shape-16 buttons are 24 pixels high and every other button is 28, so the second row is 4
    // pixels shorter.
    b->setGeometry(bx, by, w, shape == 16 ? 24 : 28);
    return b;
  };
  button("&start", x, y, 100, 10, -10, 12698049);
  button("apply &mask", x + 108, y, 100, 10, -10, 12698049)->setDefault(true);
  button("pressed", x + 216, y, 100, 10, -10, 12698049)->setDown(true);
  button("disabled", x + 324, y, 100, 10, -10, 12698049)->setEnabled(false);
  y += 36;
  button("Yes", x, y, 80, 16, 16, 12120296)->setDefault(true);
  button("No", x + 88, y, 80, 16, 16, 12120296);
  // The OK and Cancel buttons get an empty caption, and their look comes from SetKind with
  // SetShowGlyph.
  auto* ok = button("", x + 176, y, 80, 16, 16, 12120296);
  ok->SetKind(TMBitBtnKind::mkOK);
  ok->setDefault(false);
  ok->SetShowGlyph(true);
  auto* cancel = button("", x + 264, y, 96, 16, 16, 12120296);
  cancel->SetKind(TMBitBtnKind::mkCancel);
  cancel->SetShowGlyph(true);
  auto* toggle = button("toggle", x + 368, y, 80, 16, 16, 12120296);
  toggle->SetToggle(true);
  toggle->setChecked(true);
}

// Builds two columns of value editors, 210 pixels apart and 30 pixels per row, with one editor per
// data spec and the focused, display-only and line-frame states.
void Editors(QWidget* f, int x, int y) {
  Heading(f, "value editors", x, y);
  y += 24;
  auto edit = [&](const QString& title, TDataSpec kind, int ex, int ey, int w) {
    auto* e = new TMEdit(f);
    e->SetDataSpec(kind);
    e->setGeometry(ex, ey, w, 20);
    // The title offset is the width of the title in the title label's font plus 26, taken as a
    // negative so the title sits to the left of the field. It is measured before SetTitle, so only
    // the label's font is used.
    e->SetOffsets(-(QFontMetrics(e->TitleLabel()->font()).horizontalAdvance(title) + 26), 0);
    e->SetTitle(title);
    return e;
  };
  const int col = x + 130;
  // The hex editor below is limited to 4 digits by SetDataLen before it is given 255.
  auto* width = edit("cell width [px]", TDataSpec::dsInteger, col, y, 70);
  width->SetDatI(100);
  auto* eng = edit("eng. notation", TDataSpec::dsEng3, col + 210, y, 90);
  eng->SetDatR(1234.5);
  y += 30;
  auto* hex = edit("hex (4 digits)", TDataSpec::dsHex, col, y, 70);
  hex->SetDataLen(4);
  hex->SetDatI(255);
  auto* fixed = edit("fixed", TDataSpec::dsFixed, col + 210, y, 90);
  fixed->SetDatR(5);
  y += 30;
  auto* check = edit("method 1", TDataSpec::dsCheck, col, y, 30);
  check->SetDatB(true);
  auto* yesno = edit("yes / no", TDataSpec::dsYesNo, col + 210, y, 50);
  yesno->SetDatB(false);
  y += 30;
  // The text shown is one of the entries of the select list.
  auto* format = edit("target image format :", TDataSpec::dsText, col, y, 70);
  format->SetSelectList({"jpg", "tiff", "bmp"});
  format->setText("tiff");
  auto* status = edit("status", TDataSpec::dsText, col + 210, y, 150);
  status->setText("display only");
  status->SetDisplayOnly(true);
  y += 30;
  auto* focused = edit("focused", TDataSpec::dsInteger, col, y, 70);
  focused->SetDatI(42);
  focused->setFocus();
  auto* framed = edit("line frame", TDataSpec::dsText, col + 210, y, 150);
  framed->SetDesign(TMVclDesign::mvFrame);
  framed->setText("mvFrame");
}

// Each table row makes a 220-pixel slider at x + 110 and a 60-pixel editor at x + 340 that is
// linked to the slider.
void Sliders(QWidget* f, int x, int y) {
  Heading(f, "sliders", x, y);
  y += 24;
  struct {
    const char* title;
    TMSliderType type;
    TMSliderDataSpec kind;
    double min, mid, max, value;
    bool enabled;
  } const rows[] = {
      {"high shift:", TMSliderType::slSlim, TMSliderDataSpec::slInteger, 0, 0, 50, 12, true},
      {"contrast limit", TMSliderType::slMiddle, TMSliderDataSpec::slFixed, 1, 20, 99, 5, true},
      {"cell width [px]", TMSliderType::slFat, TMSliderDataSpec::slInteger, 10, 0, 999, 100, true},
      {"disabled", TMSliderType::slMiddle, TMSliderDataSpec::slInteger, 0, 0, 100, 70, false},
  };
  for (const auto& r : rows) {
    auto* s = new TMSlider(f);
    s->setGeometry(x + 110, y, 220, 20);
    s->SetSliderType(r.type);
    s->SetDataSpec(r.kind);
    s->SetMin(r.min);
    s->SetMax(r.max);
    // A mid value of 0 means "none". Only the "contrast limit" row, with 20, sets a mid point.
    if (r.mid > 0) s->SetMid(r.mid);
    auto* e = new TMEdit(f);
    e->setGeometry(x + 340, y - 1, 60, 20);
    // The offset of -340 moves the title from the editor at x + 340 back to x, the section's left
    // edge.
    e->SetOffsets(-(340 - 0), 0);
    e->SetTitle(r.title);
    // The editor is linked before the value is set. The fixed-point row also writes its value into
    // the editor directly.
    s->SetEdit(e);
    s->SetValue(r.value);
    if (r.kind == TMSliderDataSpec::slFixed) e->SetDatR(r.value);
    s->setEnabled(r.enabled);
    y += 30;
  }
}

// Shows an idle bar and a bar at position 50 with its own colour and caption. Auto-hide is turned
// off on both so they are drawn without a running task.
void Progress(QWidget* f, int x, int y) {
  Heading(f, "progress bars", x, y);
  auto* idle = new TMProgressBar(f);
  idle->SetAutoHide(false);
  idle->setGeometry(x, y + 22, 200, 28);
  auto* half = new TMProgressBar(f);
  half->SetAutoHide(false);
  half->setGeometry(x + 210, y + 22, 240, 28);
  half->SetColorPBar(ToQColor(16752800));
  half->SetCaption("grid mapping 24bit RGB");
  half->SetPosition(50);
}

// Builds a picture strip 450 pixels wide from left, middle and right art at the form's device
// pixel ratio. Five picture buttons sit on it, 72 pixels wide and 82 apart, starting 24 pixels in.
void PictureButtons(QWidget* f, int x, int y) {
  Heading(f, "picture buttons and strip", x, y);
  const qreal dpr = f->devicePixelRatioF();
  auto* panel = new TKtImgPanel(f);
  panel->setGeometry(x, y + 22, 450, 32);
  panel->SetPictures(KitArt("STRIPLEFT", dpr), KitArt("STRIPMIDDLE", dpr), KitArt("STRIPRIGHT", dpr));
  const char* captions[] = {"method 1", "method 2", "regions", "mask", "batch"};
  for (int i = 0; i < 5; ++i) {
    auto* b = new TKtImgBtn(panel);
    b->SetPictureBtnUp(KitArt("PAGEUP", dpr));
    b->SetPictureBtnUpMove(KitArt("PAGEUPMOVE", dpr));
    b->SetPictureBtnUpDown(KitArt("PAGEUPDOWN", dpr));
    b->SetPictureBtnDown(KitArt("PAGEDOWN", dpr));
    b->SetPictureBtnDownMove(KitArt("PAGEDOWNMOVE", dpr));
    b->SetPictureBtnDownDown(KitArt("PAGEDOWNDOWN", dpr));
    b->SetCaption(captions[i]);
    b->setGeometry(24 + i * 82, 4, 72, 24);
    // Only the first button is set down, so the strip shows one down and four up.
    if (i == 0) b->SetDown(true);
    // The caption label covers the whole button. It lets mouse events through so presses still
    // reach the picture button below it.
    auto* l = new QLabel(captions[i], b);
    l->setFont(KitFont(8, true));
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(0, 0, 72, 24);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

// Builds a context menu with 25-pixel rows and auto size. It holds plain entries, a submenu, a
// checked entry and a disabled exit.
TMContextmenu* ImageMenu(QWidget* parent) {
  auto* m = new TMContextmenu(parent);
  m->SetBtnHeight(25);
  m->SetAutoSize(true);
  m->addAction("&open image ...");
  m->addAction("&save result ...");
  QMenu* recent = m->addMenu("recent files");
  recent->addAction("winter.jpg");
  QAction* check = m->addAction("48 bit RGB");
  check->setCheckable(true);
  check->setChecked(true);
  m->addAction("e&xit")->setEnabled(false);
  return m;
}

// The upper toolbar holds the image menu, an edit menu and a button with no menu. A second
// toolbar, 34 pixels lower, opens a menu of five colour items taken from the palette array,
// matched to names by index.
void Menus(QWidget* f, int x, int y) {
  Heading(f, "toolbar and menus", x, y);
  auto* bar = new TMToolBar(f);
  bar->move(x, y + 22);
  bar->AddButton("&image", ImageMenu(f));
  auto* edit = new TMContextmenu(f);
  edit->addAction("&copy");
  edit->addAction("&paste");
  bar->AddButton("&edit", edit);
  bar->AddButton("i&nfo");
  bar->resize(315, 24);
  auto* regions = new TMToolBar(f);
  regions->move(x, y + 56);
  auto* colors = new TMContextmenu(f);
  const TColor palette[] = {16711680, 255, 32768, 65535, 8421504};
  const char* names[] = {"region 1", "region 2", "region 3", "region 4", "region 5"};
  for (int i = 0; i < 5; ++i) AddColorItem(colors, names[i], palette[i]);
  regions->AddButton("regions", colors);
}

}  // namespace

// Makes a 1000×590 form. The logo's left edge is 1000 - 24 - 68 = 908, which leaves a 24-pixel
// right margin. The helpers then fill the left column at y 70, 160 and 270, and the right column
// at y 160, 310, 380 and 450.
QWidget* BuildGallery() {
  auto* f = new TMForm;
  f->setObjectName("KitGallery");
  f->SetColor(ToQColor(14211288));
  f->resize(1000, 590);
  auto* title = new TDragLabel("Velmora kit", f);
  title->move(24, 14);
  title->adjustSize();
  auto* logo = new QLabel(f);
  logo->setPixmap(KitArt("LOGO", f->devicePixelRatioF()));
  logo->setGeometry(1000 - 24 - 68, 14, 68, 68);
  Frames(f, 24, 70);
  Buttons(f, 24, 160);
  Editors(f, 24, 270);
  Sliders(f, 530, 160);
  Progress(f, 530, 310);
  PictureButtons(f, 530, 380);
  Menus(f, 530, 450);
  return f;
}

void ShowCompanions(QWidget* gallery) {
  // A message box beside the gallery (not modal: the gallery only shows it).
  MsgBoxOptions().ownerRect = QRect();
  auto* box = new TMsgBox(
      {"Velmora", "file exists: winter_enhanced.jpg\r\ndo you want to overwrite it?", "yes", "no"});
  // The box is placed 16 pixels to the right of the gallery's right edge, level with its top.
  box->move(gallery->geometry().right() + 16, gallery->y());
  box->setWindowModality(Qt::NonModal);
  box->show();
  // The slider's hover hint, pointing at a place on the gallery.
  TVQHintBox& hint = SharedHintBox();
  hint.SetPointerSize(10);
  hint.SetExtraWidth(20);
  hint.SetAnchorAtPointer(true);
  hint.SetPointerPos(gallery->mapToGlobal(QPoint(700, 184)));
  hint.SetAnchorY(gallery->mapToGlobal(QPoint(0, 184)).y());
  hint.SetTarget(gallery);
  hint.SetText("37");
  hint.setVisible(true);
  // The image menu open under its tool button.
  if (auto* bar = gallery->findChild<TMToolBar*>()) {
    TMToolButton* image = bar->Buttons().front();
    image->DropMenu()->PopupFrom(image);
  }
}

}  // namespace velmora::gallery
