/*
 * Runs the mask editor page: the constructor builds the sliders, the tool buttons, the colour box
 * and the hint line, and wires them to the host's right view (MI2), which edits the mask blended
 * over the original. Open prepares that view from the document's session each time the page is
 * shown and always starts with the brush. ChooseFill switches between brush and fill by swapping
 * which slider is enabled, and keeps the brush colour in brushColour_ while the fill is on.
 * UpdateStatus is driven by the view's status signal and by the window's key events, and it stays
 * silent while opening_ is set.
 */
#include "app/mask_page.h"

#include <QGuiApplication>
#include <QScreen>
#include <utility>

#include "app/app_strings.h"
#include "app/qt_text.h"
#include "image/conversions.h"
#include "kit/colors.h"
#include "kit/kit_font.h"
#include "support/near.h"
#include "workflow/mask_editor.h"
#include "workflow/region_panel.h"

namespace velmora {
// The three sliders sit at y 8, 38 and 68, with ranges 0–100, 0–250 and 0–250 and starting values
// 50, 32 and 30. The range slider starts disabled because the brush is the starting tool.
MaskPage::MaskPage(Host& host, QWidget* page) : QObject(page), host_(host), page_(page) {
  page->resize(560, 200);
  slMerge_ = AddSlider(page, Q(Res(rsTitleMerge)), 8, 100, 50);
  slBrushwidth_ = AddSlider(page, Q(Res(rsTitleBrushWidth)), 38, 250, 32);
  slRange_ = AddSlider(page, Q(Res(rsTitleFillRange)), 68, 250, 30);
  slRange_->setEnabled(false);
  slRange_->Edit()->setEnabled(false);

  // Builds one tool: a label at x and a toggle button 40 px to its right. The page filters the
  // label's events, so eventFilter can turn a click on it into a tool choice.
  auto tool = [&](const QString& label, const QString& hint, int x) {
    auto* l = new QLabel(label, page);
    l->setFont(KitFont(8, false));
    l->setGeometry(x, 104, 40, 24);
    l->installEventFilter(this);
    auto* b = new TMButton(QString(), page);
    b->SetToggle(true);
    b->setToolTip(hint);
    b->setGeometry(x + 40, 102, 28, 26);
    return std::make_pair(l, b);
  };
  std::tie(lbBrush_, sbBrush_) = tool(Q(Res(rsMaskBrushLabel)), Q(Res(rsMaskBrushHint)), 170);
  std::tie(lbFill_, sbFill_) = tool(Q(Res(rsMaskFillLabel)), Q(Res(rsMaskFillHint)), 250);
  sbBrush_->setText(QStringLiteral("●"));
  sbFill_->setText(QStringLiteral("▨"));
  sbBrush_->setChecked(true);
  connect(sbBrush_, &QPushButton::clicked, this, [this] { ChooseFill(false); });
  connect(sbFill_, &QPushButton::clicked, this, [this] { ChooseFill(true); });

  mbSelCol2_ = new TMButton(Q(Res(rsMaskNewColour)), page);
  mbSelCol2_->setToolTip(Q(Res(rsMaskNewColourHint)));
  mbSelCol2_->setGeometry(340, 102, 120, 26);
  // Parented to the page's window, with no buttons and not native, so every colour picked reaches
  // currentColorChanged at once instead of waiting for an OK.
  colourBox_ = new QColorDialog(page->window());
  colourBox_->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
  colourBox_->setWindowFlag(Qt::Tool);
  colourBox_->hide();
  // The button toggles the box. Before showing it, the box is set to the view's current draw
  // colour so that it opens on what is being painted.
  connect(mbSelCol2_, &QPushButton::clicked, this, [this] {
    if (colourBox_->isVisible()) {
      colourBox_->hide();
      return;
    }
    colourBox_->setCurrentColor(ToQColor(host_.MI2()->DrawColor()));
    PlaceColourBox();
    colourBox_->show();
  });
  connect(colourBox_, &QColorDialog::currentColorChanged, this, [this](const QColor& c) {
    if (!c.isValid()) return;
    // The chosen colour is the next stroke's or fill's, whatever the brush passes over first.
    host_.MI2()->SetDrawColor(FromQColor(c));
    host_.MI2()->SetFixedColor(FromQColor(c));
    ShowDrawColour();
  });

  edMaskStatus_ = new TMEdit(page);
  edMaskStatus_->SetDisplayOnly(true);
  edMaskStatus_->setGeometry(0, 146, 560, 20);
  edMaskStatus_->SetOffsets(0, -18);
  edMaskStatus_->SetTitle(Q(Res(rsMaskStatusTitle)));

  // Changes take effect at once; the slider position is rounded to an int percentage.
  connect(slMerge_, &TMSlider::Changed, this, [this] {
    // The slider shows the original's share of the blend, as its title says.
    host_.MI2()->SetMergePercent(static_cast<int>(Near(slMerge_->Position())));
  });
  // The brush radius is half the slider width, so 32 gives a radius of 16.
  connect(slBrushwidth_, &TMSlider::Changed, this, [this] { ApplyBrushWidth(); });
  // The refill runs with the new position before SetFillRange stores it.
  connect(slRange_, &TMSlider::Changed, this, [this] {
    TZDImage* v = host_.MI2();
    // Moving the range re-does the last fill with the new tolerance, if the last
    // edit is a fill made since the fill tool was chosen.
    if (v->Editing() && v->FillMode() && v->CanRefill())
      v->RefillAt(static_cast<int>(Near(slRange_->Position())));
    if (v->Editing()) v->SetFillRange(static_cast<int>(Near(slRange_->Position())));
  });
  // A colour picked in the view updates the button, and status changes refresh the readout and the
  // hints.
  connect(host_.MI2(), &TZDImage::OnColorPick, this, [this] { ShowDrawColour(); });
  connect(host_.MI2(), &TMImage::OnStatus, this, [this] { UpdateStatus(); });
}

// Each slider runs from 0 to max and is paired with an integer edit 10 px to its right. The value
// goes both into the edit's initial text and into the slider.
TMSlider* MaskPage::AddSlider(QWidget* page, const QString& title, int y, double max, double value) {
  auto* s = new TMSlider(page);
  s->setGeometry(200, y, 260, 20);
  s->SetMin(0);
  s->SetMax(max);
  auto* e = new TMEdit(page);
  e->SetDataSpec(TDataSpec::dsInteger);
  e->setGeometry(470, y - 1, 60, 20);
  e->SetOffsets(-470, 0);
  e->SetTitle(title);
  e->SetInitialText(QString::number(value));
  s->SetEdit(e);
  s->SetValue(value);
  return s;
}

// CheckMaskEditorMask runs on the session before anything on the page or the view changes.
void MaskPage::Open() {
  RegionSession& session = host_.Doc().Method2Session();
  CheckMaskEditorMask(session);
  // UpdateStatus ignores calls while opening_ is set. The Done guard clears the flag on every way
  // out, including the early return and exceptions.
  opening_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{opening_};
  // If the page cannot be shown, the view is left as it was.
  if (!host_.ShowPage(WindowPage::Mask)) return;
  // Every open starts in brush mode with the colour box hidden, whatever the tool was before.
  slRange_->setEnabled(false);
  slRange_->Edit()->setEnabled(false);
  slBrushwidth_->setEnabled(true);
  slBrushwidth_->Edit()->setEnabled(true);
  sbBrush_->setChecked(true);
  sbFill_->setChecked(false);
  colourBox_->hide();

  TZDImage* v = host_.MI2();
  v->SetFillMode(false);
  // The editor reads the document's original where it is kept.
  v->ShareCleanCopy(host_.Doc().SharedSource());
  v->SetMaskLayer(*std::as_const(session).NamedImage(kMaskImageName));
  v->SetMergePercent(static_cast<int>(Near(slMerge_->Position())));
  v->SetImageName(Q(Res(rsMaskEditCaption)));
  v->StartEditing(static_cast<int>(Near(slBrushwidth_->Position() / 2)), false);
  v->ShowBlended();
  v->setFocus();
  ShowDrawColour();
  // Cleared here rather than by the guard, so that the UpdateStatus call below is not ignored.
  opening_ = false;
  UpdateStatus();
}

// Restarts editing only when the radius really changed and the brush is in use. The draw colour is
// saved and set again around StartEditing, so a width change keeps the colour.
void MaskPage::ApplyBrushWidth() {
  TZDImage* v = host_.MI2();
  const int radius = static_cast<int>(Near(slBrushwidth_->Position() / 2));
  if (!v->Editing() || v->FillMode() || radius == v->BrushRadius()) return;
  const TColor keep = v->DrawColor();
  v->StartEditing(radius, false);
  v->SetDrawColor(keep);
}

void MaskPage::Leave() { colourBox_->hide(); }

// The buttons are set before the early returns, so choosing the current tool again still leaves
// exactly one toggle checked.
void MaskPage::ChooseFill(bool fill) {
  TZDImage* v = host_.MI2();
  sbBrush_->setChecked(!fill);
  sbFill_->setChecked(fill);
  if (fill) {
    if (v->FillMode()) return;
    // The brush colour is saved so that going back to the brush restores it. The fill starts with
    // a new region colour when NewRegionColour finds one.
    brushColour_ = v->DrawColor();
    if (const auto c = NewRegionColour(std::as_const(*v).MaskLayer())) v->SetDrawColor(*c);
    slRange_->setEnabled(true);
    slRange_->Edit()->setEnabled(true);
    slBrushwidth_->setEnabled(false);
    slBrushwidth_->Edit()->setEnabled(false);
    v->SetFillMode(true);
    v->SetFillRange(static_cast<int>(Near(slRange_->Position())));
  } else {
    // The range slider is enabled only while the fill is on, so it tells which tool is current.
    if (!slRange_->isEnabled()) return;  // already the brush
    slRange_->setEnabled(false);
    slRange_->Edit()->setEnabled(false);
    slBrushwidth_->setEnabled(true);
    slBrushwidth_->Edit()->setEnabled(true);
    v->SetFillMode(false);
    if (v->Editing()) v->StartEditing(static_cast<int>(Near(slBrushwidth_->Position() / 2)), false);
    v->SetDrawColor(brushColour_);
  }
  ShowDrawColour();
}

void MaskPage::PlaceColourBox() {
  // Beside the window where the screen has room, so that it covers neither the
  // page's controls nor the mask being painted.
  const QScreen* screen = page_->window()->screen();
  if (!screen) return;
  const QRect room = screen->availableGeometry();
  const QRect window = page_->window()->frameGeometry();
  const QSize box = colourBox_->sizeHint();
  // The box tries the right side of the window first, with an 8 px gap, then the left side. For
  // example, with screen space 0–1919, window x 100–1500 and a box width of 500: the right side
  // fails (2008 > 1919) and the left side gives −408, so the box goes inside the window at x 108.
  QPoint at(window.right() + 8, window.top());
  if (at.x() + box.width() > room.right()) at.setX(window.left() - 8 - box.width());
  // No room beside it: over the original's view in the window's lower left corner.
  if (at.x() < room.left()) at = QPoint(window.left() + 8, window.bottom() - 40 - box.height());
  // std::max keeps the clamp's upper bound at or above its lower bound when the box is larger than
  // the screen space.
  at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - box.width())));
  at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - box.height())));
  colourBox_->move(at);
}

void MaskPage::ShowDrawColour() {
  const TColor c = host_.MI2()->DrawColor();
  mbSelCol2_->SetUpColor(ToQColor(c));
  mbSelCol2_->SetDownColor(ToQColor(c));
  // Brightness is the mean of the three channels. For example, (200, 50, 50) gives 100, which gets
  // black text; anything below 100 gets white text.
  const int brightness = (RedOf(c) + GreenOf(c) + BlueOf(c)) / 3;
  mbSelCol2_->SetFontColor(brightness >= 100 ? Qt::black : Qt::white);
  mbSelCol2_->setText(Q(Res(rsMaskDrawColour)));
}

bool MaskPage::eventFilter(QObject* watched, QEvent* event) {
  // A click on a tool's label chooses the tool.
  if (event->type() == QEvent::MouseButtonPress && (watched == lbBrush_ || watched == lbFill_)) {
    ChooseFill(watched == lbFill_);
    // The press is consumed so the label does nothing more with it.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void MaskPage::UpdateStatus(bool altReleased) {
  // Runs only on the mask page and not during Open.
  if (host_.CurrentPage() != WindowPage::Mask || opening_) return;
  TZDImage* v = host_.MI2();
  const MouseImagePos m = v->MouseImage();
  const TMBitmap& mask = std::as_const(*v).MaskLayer();  // reading it blends nothing
  // The readout changes only while the mouse is over the image and inside the mask; otherwise the
  // status line keeps its last text.
  if (m.inside && !mask.Empty() && m.pos.x < mask.Width() && m.pos.y < mask.Height()) {
    const QString text = Q(MaskPositionText(m.pos.x, m.pos.y, v->Zoom(), mask.GetPixel(m.pos.x, m.pos.y)));
    if (host_.EdStat()->text() != text) host_.EdStat()->setText(text);
  }
  const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
  // The brush width is applied again once Alt and Ctrl are both up. In fill mode this happens only
  // on the Alt release itself.
  if (!(keys & Qt::AltModifier) && !(keys & Qt::ControlModifier) && (!v->FillMode() || altReleased))
    ApplyBrushWidth();
  const QString hint = Q(MaskHint(keys & Qt::AltModifier, keys & Qt::ControlModifier, v->FillMode()));
  if (edMaskStatus_->text() != hint) {
    // The hint is read from its start, in a smaller font where a language makes it
    // long; all of it is in the tooltip.
    edMaskStatus_->setFont(FittingKitFont(hint, edMaskStatus_->width() - 10, 8, false, 7));
    edMaskStatus_->setText(hint);
    // The cursor moves to 0 so that the start of a long hint is what shows.
    edMaskStatus_->setCursorPosition(0);
    edMaskStatus_->setToolTip(hint);
  }
}

}  // namespace velmora
