// The menu bar, the views' context menu, the page-independent keys and the
// window's mouse shortcuts (logo click, double-click on the background).
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QWindow>
#include <string>

#include "app/app_strings.h"
#include "app/main_form.h"
#include "app/mask_page.h"
#include "app/options_dialog.h"
#include "app/qt_text.h"
#include "app/regions_page.h"
#include "kit/image_buttons.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/string_utils.h"

namespace velmora {
namespace {

// The clipboard's mime data can be null; this returns true only for image content. The paste items
// are enabled with it.
bool ClipboardHasImage() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data && data->hasImage();
}

}  // namespace

// Creates the tool bar with its three menus, plus the right-click menu for the views. Actions that
// are enabled or relabelled later are kept in items_, and each menu's OnPopup handler refreshes
// them just before it appears.
void TMainForm::BuildMenus() {
  menuBar_ = new TMToolBar(ipEdit_);
  puImage_ = new TMContextmenu(this);
  puEdit_ = new TMContextmenu(this);
  vqInfo_ = new TMContextmenu(this);
  puContext_ = new TMContextmenu(this);
  menuBar_->AddButton(Q(Res(rsMenuImage)), puImage_);
  menuBar_->AddButton(Q(Res(rsMenuEdit)), puEdit_);
  menuBar_->AddButton(Q(Res(rsMenuInfo)), vqInfo_);

  // The object names let tests and tools find an item whatever the language.
  auto item = [&](QMenu* menu, const std::string& key, const std::string& caption,
                  std::function<void()> run) {
    // The object name comes from key and not from the caption. The run function is moved into the
    // connection.
    QAction* a = menu->addAction(Q(caption));
    a->setObjectName(Q(key));
    connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
    return a;
  };

  // The keys are the window's own (HandleKey); the menus only show them.
  auto key = [](QAction* a, const QKeySequence& k) {
    a->setShortcut(k);
    // With a widget context, the menu's shortcut does not compete with HandleKey for the same
    // keys.
    a->setShortcutContext(Qt::WidgetShortcut);
    // A caption that names its key ("&help     [F1]") does not show it twice.
    a->setShortcutVisibleInContextMenu(!a->text().trimmed().endsWith(QLatin1Char(']')));
  };
  key(items_.open = item(puImage_, "open", Res(rsItemOpen), [this] { OpenImageFromMenu(); }),
      QKeySequence(Qt::CTRL | Qt::Key_O));
  key(items_.saveResult =
          item(puImage_, "saveresult", Res(rsItemSaveResult), [this] { SaveResultFromMenu(); }),
      QKeySequence(Qt::CTRL | Qt::Key_S));
  puImage_->addSeparator();
  key(items_.saveMask = item(puImage_, "savemask", Res(rsItemSaveMask), [this] { SaveMaskFromMenu(); }),
      QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  items_.openMask = item(puImage_, "openmask", Res(rsItemOpenMask), [this] { OpenMaskFromMenu(); });
  // One item for both: it offers the result while the mask is shown.
  items_.showMask = item(puImage_, "showmask", Res(rsItemShowMask), [this] {
    // Switches the right view between mask and result according to what it shows now.
    ShowStoredImage(mi2_, mi2_->ImageName() == kMaskImageName ? kResultImageName : kMaskImageName);
  });
  items_.clearMask = item(puImage_, "clearmask", Res(rsItemClearMask), [this] { ClearMask(); });
  recentMenu_ = new TMContextmenu(puImage_);
  recentMenu_->setTitle(Q(Res(rsItemRecent)));
  puImage_->addMenu(recentMenu_);
  key(item(puImage_, "exit", Res(rsItemExit), [this] { close(); }), QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Enabled states are computed again each time the menu opens, so they match the current run and
  // document state.
  puImage_->OnPopup = [this] { UpdateImageMenu(); };

  key(items_.undo = item(puEdit_, "undo", Res(rsItemUndo), [this] { UndoMaskEdit(); }),
      QKeySequence(Qt::CTRL | Qt::Key_Z));
  key(item(puEdit_, "copy", Res(rsItemCopy), [this] { CopyImage(mi1_); }),
      QKeySequence(Qt::CTRL | Qt::Key_C));
  key(items_.paste = item(puEdit_, "paste", Res(rsItemPaste),
                          [this] {
                            // Menu paste always goes to the left view and centres it only if the
                            // paste succeeded.
                            if (PasteImage(mi1_)) ViewCommand(ViewAction::Center);
                          }),
      QKeySequence(Qt::CTRL | Qt::Key_V));
  items_.options = item(puEdit_, "options", Res(rsItemOptions), [this] { ShowOptions(); });
  puEdit_->addSeparator();
  auto* languages = new TMContextmenu(puEdit_);
  languages->setTitle(Q(Res(rsItemLanguages)));
  puEdit_->addMenu(languages);
  QAction* english = item(languages, "english", Res(rsItemEnglish), [this] { SetLanguage("ENG"); });
  QAction* german = item(languages, "german", Res(rsItemGerman), [this] { SetLanguage("DEU"); });
  english->setCheckable(true);
  german->setCheckable(true);
  // The language in use stays checked when it is chosen again.
  auto* languageGroup = new QActionGroup(languages);
  languageGroup->setExclusive(true);
  languageGroup->addAction(english);
  languageGroup->addAction(german);
  // Any stored language other than "DEU" shows English as checked.
  english->setChecked(settings_.activeLanguage != "DEU");
  german->setChecked(settings_.activeLanguage == "DEU");
  puEdit_->OnPopup = [this] { UpdateEditMenu(); };

  item(vqInfo_, "about", Res(rsItemAbout), [this] { ShowAbout(); });
  key(item(vqInfo_, "help", Res(rsItemHelp), [this] { ShowHelp(); }), QKeySequence(Qt::Key_F1));

  // The context-menu items act on contextView_, which the right-click sets to the clicked view.
  items_.undo2 = item(puContext_, "undo2", Res(rsItemUndo2), [this] { UndoMaskEdit(); });
  item(puContext_, "copy2", Res(rsItemCopy), [this] { ViewCommand(ViewAction::Copy); });
  items_.paste2 = item(puContext_, "paste2", Res(rsItemPaste), [this] { ViewCommand(ViewAction::Paste); });
  item(puContext_, "center", Res(rsItemCenter), [this] { ViewCommand(ViewAction::Center); });
  item(puContext_, "autozoom", Res(rsItemAutozoom), [this] { ViewCommand(ViewAction::AutoZoom); });
  item(puContext_, "zoom1", Res(rsItemZoom1), [this] { ViewCommand(ViewAction::Zoom1); });
  item(puContext_, "zoomin", Res(rsItemZoomIn), [this] { ViewCommand(ViewAction::ZoomIn); });
  item(puContext_, "zoomout", Res(rsItemZoomOut), [this] { ViewCommand(ViewAction::ZoomOut); });
  items_.linkViews =
      item(puContext_, "linkviews", Res(rsItemLinkViews), [this] { SetLinkViews(!settings_.linkViews); });
  items_.linkViews->setCheckable(true);
  items_.linkViews->setChecked(settings_.linkViews);
  auto* pages = new TMContextmenu(puContext_);
  pages->setTitle(Q(Res(rsItemPages)));
  puContext_->addMenu(pages);
  const std::pair<WindowPage, const ResString*> pageItems[] = {{WindowPage::Method1, &rsPageMethod1},
                                                               {WindowPage::Method2, &rsPageMethod2},
                                                               {WindowPage::Regions, &rsPageRegions},
                                                               {WindowPage::Mask, &rsPageMask},
                                                               {WindowPage::Batch, &rsPageBatch}};
  // The loop runs for pages 1–5. Qt's digit key codes are consecutive, so Qt::Key_0 + number gives
  // Ctrl+1 to Ctrl+5. The page and action pairs let UpdateContextMenu follow the page buttons.
  for (int i = 0; i < 5; ++i) {
    const int number = i + 1;
    QAction* a = item(pages, "page" + std::to_string(number), Res(*pageItems[i].second),
                      [this, number] { ChoosePageByKey(number); });
    key(a, QKeySequence(Qt::CTRL | (Qt::Key_0 + number)));
    items_.pages.emplace_back(pageItems[i].first, a);
  }
  auto* fixed = new TMContextmenu(puContext_);
  fixed->setTitle(Q(Res(rsItemFixedZooms)));
  puContext_->addMenu(fixed);
  // Each string is both the caption and part of the object name (for example "zoom0.25"), and
  // std::stod gives the zoom factor.
  for (const char* z : {"0.25", "0.5", "0.75", "1.5", "2"}) {
    const double zoom = std::stod(z);
    item(fixed, std::string("zoom") + z, z, [this, zoom] { ViewCommand(ViewAction::FixedZoom, zoom); });
  }
  // Left empty here; RebuildImagesMenu fills it on each right-click.
  imagesMenu_ = new TMContextmenu(puContext_);
  imagesMenu_->setTitle(Q(Res(rsItemImages)));
  puContext_->addMenu(imagesMenu_);
  puContext_->OnPopup = [this] { UpdateContextMenu(); };
}

bool TMainForm::CanUndoMaskEdit() const {
  // Needs no run going, the mask page, the right view editing and at least one step to undo.
  return !Running() && page_ == WindowPage::Mask && mi2_->Editing() && mi2_->UndoCount() > 0;
}

void TMainForm::UndoMaskEdit() {
  if (CanUndoMaskEdit()) mi2_->UndoMaskEdit();
}

void TMainForm::UpdateImageMenu() {
  // The document belongs to a run while it goes on.
  const bool idle = !Running();
  // Both flags already include idle, so while a run goes on every item except the show item is
  // disabled.
  const bool hasMask = idle && doc_.Mask() != nullptr;
  const bool hasResult = idle && doc_.HasResult();
  items_.open->setEnabled(idle);
  items_.openMask->setEnabled(idle);
  recentMenu_->menuAction()->setEnabled(idle && !settings_.recent.empty());
  items_.saveMask->setEnabled(hasMask && idle);
  items_.saveResult->setEnabled(hasResult && idle);
  QAction* show = items_.showMask;
  // The show item's text and enabling depend on what the right view shows: the result is offered
  // while the mask is shown, otherwise the mask is offered.
  if (mi2_->ImageName() == kMaskImageName) {
    show->setText(Q(Res(rsItemShowResult)));
    show->setEnabled(hasResult);
  } else {
    show->setText(Q(Res(rsItemShowMask)));
    show->setEnabled(hasMask);
  }
  items_.clearMask->setEnabled(hasMask && idle);
}

void TMainForm::UpdateEditMenu() {
  // Opening the edit menu points contextView_ at the left view, so a later Ctrl+C or Ctrl+V
  // handled in HandleKey acts on it.
  contextView_ = mi1_;
  items_.paste->setEnabled(ClipboardHasImage() && !Running());
  items_.undo->setEnabled(CanUndoMaskEdit());
  items_.options->setEnabled(!Running());
}

void TMainForm::UpdateContextMenu() {
  // Each page item is visible and enabled only as far as its page button is, and it is disabled
  // during a run.
  for (const auto& [page, action] : items_.pages) {
    const TKtImgBtn* b = PageButton(page);
    action->setVisible(b && b->isVisible());
    action->setEnabled(b && b->isEnabled() && !Running());
  }
  // The undo item shows only for the right view, and paste becomes "paste as mask" there. The
  // images submenu hides on the mask page's right view and when nothing is stored.
  const bool onResult = contextView_ == mi2_;
  items_.undo2->setVisible(onResult);
  items_.undo2->setEnabled(onResult && CanUndoMaskEdit());
  items_.paste2->setText(Q(Res(onResult ? rsItemPasteAsMask : rsItemPaste)));
  items_.paste2->setEnabled(ClipboardHasImage() && !Running());
  imagesMenu_->menuAction()->setVisible(!(onResult && page_ == WindowPage::Mask) && contextView_ &&
                                        !StoredImageNames(contextView_).empty());
}

void TMainForm::RebuildRecentMenu() {
  // Does nothing until BuildMenus has created the menu.
  if (!recentMenu_) return;
  recentMenu_->clear();
  const QFontMetrics fm(font());
  for (std::size_t i = 0; i < settings_.recent.size(); ++i) {
    const QString path = Q(RecentPath(settings_.recent, i));
    // Each caption is "&" followed by its one-based number as an accelerator, then the path cut in
    // the middle to fit 200 px. The first entry reads "&1 " and the path.
    const QString caption = QStringLiteral("&%1 ").arg(i + 1) + fm.elidedText(path, Qt::ElideMiddle, 200);
    QAction* a = recentMenu_->addAction(caption);
    const int index = static_cast<int>(i);
    connect(a, &QAction::triggered, this, [this, index] { OpenRecentEntry(index); });
  }
  recentMenu_->menuAction()->setEnabled(!settings_.recent.empty());
}

void TMainForm::RebuildImagesMenu(TZDImage* view) {
  imagesMenu_->clear();
  const std::vector<std::string> names = StoredImageNames(view);
  for (std::size_t i = 0; i < names.size(); ++i) {
    QAction* a = imagesMenu_->addAction(QStringLiteral("&%1 ").arg(i + 1) + Q(names[i]));
    // Each action keeps its own copy of the name, so clearing and rebuilding the menu cannot
    // change what an earlier action opens.
    const std::string name = names[i];
    connect(a, &QAction::triggered, this, [this, view, name] {
      ShowStoredImage(view, name);
      // Center acts on contextView_, which the right-click handler set to this same view before
      // building the menu.
      ViewCommand(ViewAction::Center);
    });
  }
}

void TMainForm::ViewCommand(ViewAction action, double zoom) {
  TZDImage* v = contextView_;
  // Does nothing unless contextView_ is one of the two views, which also covers null.
  if (v != mi1_ && v != mi2_) return;
  switch (action) {
    case ViewAction::Copy:
      CopyImage(v);
      break;
    case ViewAction::Paste:
      if (PasteImage(v)) ViewCommand(ViewAction::Center);
      break;
    case ViewAction::Center: {
      const QRect client = v->contentsRect();
      // A picture smaller than the client area in both directions is shown at zoom 1 with no pan;
      // anything larger is fitted with auto zoom.
      if (v->PictureWidth() < client.width() && v->PictureHeight() < client.height()) {
        v->SetZoom(1);
        v->SetXPan(0);
        v->SetYPan(0);
      } else {
        v->SetAutoZoom(true);
      }
      break;
    }
    case ViewAction::AutoZoom:
      v->SetAutoZoom(true);
      break;
    case ViewAction::Zoom1:
      v->SetZoom(1);
      break;
    case ViewAction::ZoomIn:
      // Zooming in doubles at 1 and above and multiplies by 1.5 below 1, so 0.5 goes to 0.75 and 1
      // goes to 2. Zooming out always halves.
      v->SetZoom(v->Zoom() * (v->Zoom() >= 1 ? 2.0 : 1.5));
      break;
    case ViewAction::ZoomOut:
      v->SetZoom(v->Zoom() * 0.5);
      break;
    case ViewAction::FixedZoom:
      v->SetZoom(zoom);
      break;
  }
  // The left view's info is written again after any change to it.
  if (v == mi1_) WriteImageInfo(mi1_);
}

void TMainForm::ShowOptions() {
  if (Running()) return;
  // The dialog is created on first use and then reused.
  if (!options_) options_ = std::make_unique<TOptionsDlg>();
  options_->ShowOptions(geometry(), settings_.options);
}

void TMainForm::ShowAbout() {
  if (!ShowPage(WindowPage::About)) return;
  activateWindow();
}

// Returns true only for keys it handled, so eventFilter can consume them. It does nothing while
// another window is active or a modal widget is open.
bool TMainForm::HandleKey(QKeyEvent* e) {
  if (!isActiveWindow() || QApplication::activeModalWidget()) return false;
  const bool control = e->modifiers() & Qt::ControlModifier;
  switch (e->key()) {
    case Qt::Key_C:
      if (!control) return false;
      // Selected error lines are copied as text.
      if (auto* text = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
          text && text->textCursor().hasSelection())
        return false;
      CopyImage(contextView_);
      return true;
    case Qt::Key_V:
      if (!control || Running()) return false;
      ViewCommand(ViewAction::Paste);
      return true;
    case Qt::Key_X:
      // A check of the error display.
      if (!control) return false;
      ShowException(Exception(Res(rsAppTitle) + Res(rsTestError)));
      return true;
    case Qt::Key_O:
      if (Running()) return false;
      OpenImageFromMenu();
      return true;
    case Qt::Key_S:
      if (!control || Running()) return false;
      if (e->modifiers() & Qt::ShiftModifier) {
        // Ctrl+Shift+S counts as handled even when there is no mask to save.
        if (doc_.Mask()) SaveMaskFromMenu();
      } else {
        SaveResultFromMenu();
      }
      return true;
    case Qt::Key_Z:
      if (!control) return false;
      UndoMaskEdit();
      return true;
    case Qt::Key_Q:
      // Also during a run: the close stops it first.
      if (!control) return false;
      close();
      return true;
    case Qt::Key_F1:
      ShowHelp();
      return true;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
      if (!control || Running()) return false;
      // Ctrl+1 to Ctrl+5 become page numbers 1–5, and the key counts as handled only if
      // ChoosePageByKey accepts it.
      return ChoosePageByKey(e->key() - Qt::Key_0);
    case Qt::Key_R:
      // R switches between the batch and error pages, but only while the progress display is
      // visible.
      if (!progress_->isVisible()) return false;
      if (page_ == WindowPage::Batch)
        ShowPage(WindowPage::Errors);
      else if (page_ == WindowPage::Errors)
        ShowPage(WindowPage::Batch);
      return true;
    default:
      return false;
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyRelease:
      // The mask page's hints follow the modifier keys.
      if (mask_ && page_ == WindowPage::Mask && watched == static_cast<QObject*>(windowHandle()))
        mask_->UpdateStatus(static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt);
      break;
    case QEvent::KeyPress:
      if (mask_ && page_ == WindowPage::Mask && watched == static_cast<QObject*>(windowHandle()))
        mask_->UpdateStatus();
      // Esc stops a run wherever the focus is in the window.
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && Running() && watched->isWidgetType() &&
          static_cast<QWidget*>(watched)->window() == this) {
        StopRun();
        return true;
      }
      // Typing into an editor keeps its letters.
      if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
          !(static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier) &&
          static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1)
        break;
      if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this &&
          HandleKey(static_cast<QKeyEvent*>(event)))
        return true;
      break;
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(event);
      // A left click on the logo closes the window.
      if (watched == logo_ && m->button() == Qt::LeftButton) {
        close();
        return true;
      }
      if ((watched == mi1_ || watched == mi2_) && m->button() == Qt::RightButton) {
        auto* view = static_cast<TZDImage*>(watched);
        if (!view->HasPicture()) return true;  // an empty view has no menu
        // The clicked view becomes contextView_ before the menu is built, so every context item
        // acts on it.
        contextView_ = view;
        RebuildImagesMenu(view);
        puContext_->Popup(m->globalPosition().toPoint());
        return true;
      }
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (regions_ && watched == mi1_ && page_ == WindowPage::Regions) {
        // The position is made relative to the view's client origin and then converted to image
        // coordinates. Exceptions are shown as messages instead of leaving the event handler.
        const QPoint client = static_cast<QMouseEvent*>(event)->position().toPoint() - mi1_->ClientOrigin();
        try {
          regions_->MaskDoubleClicked(mi1_->ScreenToImage(TPoint{client.x(), client.y()}));
        } catch (const std::exception& e) {
          ShowException(e);
        }
        return true;
      }
      if (watched == ipEdit_) {
        // XOR toggles only the maximized flag and keeps the other window state bits.
        setWindowState(windowState() ^ Qt::WindowMaximized);
        return true;
      }
      break;
    default:
      break;
  }
  return TMForm::eventFilter(watched, event);
}

}  // namespace velmora
