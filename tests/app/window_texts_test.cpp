// The window's texts in German, the longer language: on every page each button's
// caption fits its button and each label keeps clear of the sliders and buttons
// beside it; the views' captions are translated.
#include <QAbstractButton>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <filesystem>

#include "app/app_strings.h"
#include "app/mask_page.h"
#include "app/options_dialog.h"
#include "app/regions_page.h"
#include "common/qt_test_registry.h"
#include "kit/kit_font.h"
#include "window_harness.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Settings that choose German, with the language module beside the "program".
void PrepareGerman(const std::string& folder) {
  fs::copy_file(fs::path(VELMORA_RESOURCES_DIR) / "velmora.DEU", fs::path(folder) / "velmora.DEU");
  SettingsStore store({folder + "/velmora.ini", folder + "/velmora.wxc", folder + "/"});
  SessionSettings settings;
  settings.firstTime = false;
  settings.currentLanguage = "DEU";
  store.WriteAtShutdown(settings);
}

QString Shown(QString caption) { return caption.remove(QLatin1Char('&')); }

// What does not fit on the page shown now, one line per control.
QStringList Clipped(TMainForm& form) {
  QStringList out;
  for (TMButton* b : form.findChildren<TMButton*>()) {
    if (!b->isVisibleTo(&form) || b->text().isEmpty()) continue;
    if (TextWidth(b->font(), Shown(b->text())) > b->width() - 6) out << "button: " + b->text();
  }
  for (TMSlider* s : form.findChildren<TMSlider*>()) {
    if (!s->isVisibleTo(&form) || !s->Edit() || !s->Edit()->TitleLabel()) continue;
    const QLabel* title = s->Edit()->TitleLabel();
    const QRect text(title->pos(), QSize(TextWidth(title->font(), title->text()), title->height()));
    if (text.intersects(s->geometry())) out << "slider title: " + title->text();
  }
  // Labels (titles, tool names, the marks under the shift sliders) keep clear of
  // the sliders and buttons beside them.
  for (QLabel* label : form.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&form) || label->text().isEmpty() || !label->parentWidget()) continue;
    const QRect text = label->geometry().intersected(
        QRect(label->pos(), QSize(TextWidth(label->font(), label->text()), label->height())));
    for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!other->isVisibleTo(&form) || (!qobject_cast<TMSlider*>(other) && !qobject_cast<TMButton*>(other)))
        continue;
      if (text.intersects(other->geometry())) out << "label: " + label->text();
    }
  }
  return out;
}

// The Alt letter of a caption ("&start": s); none for "&&" or no "&".
QChar Mnemonic(const QString& caption) {
  for (int i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return caption[i + 1].toLower();
  }
  return {};
}

// Captions that share an Alt letter among those given, as "a / b" lines.
QStringList Clashes(const QStringList& captions) {
  QStringList out;
  QMap<QChar, QString> seen;
  for (const QString& c : captions) {
    const QChar m = Mnemonic(c);
    if (m.isNull()) continue;
    if (seen.contains(m))
      out << seen[m] + " / " + c;
    else
      seen[m] = c;
  }
  return out;
}

// The Alt letters of what the window shows now: its buttons and menu-bar
// buttons together, and each menu on its own.
QStringList WindowClashes(QWidget& window) {
  QStringList buttons;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    if (b->isVisibleTo(&window)) buttons << b->text();
  QStringList out = Clashes(buttons);
  for (QMenu* menu : window.findChildren<QMenu*>()) {
    QStringList items;
    for (QAction* a : menu->actions())
      if (a->isVisible()) items << a->text();
    out << Clashes(items);
  }
  return out;
}

class WindowTextsTest : public QObject {
  Q_OBJECT
 private slots:
  void germanTextsFitOnEveryPageAndCaptionsAreTranslated() {
    velmora::test::TempDir folder;
    PrepareGerman(folder.path());
    test::Harness h(true, folder.path());
    QCOMPARE(h.form->Settings().activeLanguage, std::string("DEU"));
    h.OpenPhoto("photo.png", 480, 360);
    h.form->ShowPage(WindowPage::Method2);
    h.Click(h.form->StartButton());
    QCOMPARE(h.form->MI2()->Caption(), QStringLiteral("Ergebnis"));  // a German noun
    // Numbers with a decimal comma, keys as a German keyboard names them.
    QVERIFY2(h.form->EdStat()->text().contains(QRegularExpression("^[0-9]+,[0-9]{2} Sek\\.")),
             qPrintable(h.form->EdStat()->text()));
    QVERIFY2(h.form->EdImgInfo()->text().contains(QRegularExpression("z: [0-9]+,[0-9]{2}$")),
             qPrintable(h.form->EdImgInfo()->text()));
    QAction* save = h.form->findChild<QAction*>(QStringLiteral("saveresult"));
    QVERIFY(save);
    QCOMPARE(save->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Strg+S"));
    QCOMPARE(h.form->MI2()->ImageName(), QStringLiteral("result"));  // the name stays the key
    // "Maske zeigen" and "Ergebnis zeigen" take turns whatever the caption says.
    QAction* show = h.form->findChild<QAction*>(QStringLiteral("showmask"));
    QVERIFY(show);
    for (const char* shown : {"mask", "result", "mask", "result"}) {
      show->trigger();
      QCOMPARE(h.form->MI2()->ImageName(), QString::fromLatin1(shown));
    }

    const std::pair<WindowPage, const char*> pages[] = {{WindowPage::Method2, "method 2"},
                                                        {WindowPage::Regions, "regions"},
                                                        {WindowPage::Mask, "mask"},
                                                        {WindowPage::Batch, "batch"},
                                                        {WindowPage::Method1, "method 1"}};
    for (const auto& [page, name] : pages) {
      h.Click(h.form->PageButton(page));
      QCOMPARE(h.form->CurrentPage(), page);
      const QStringList clipped = Clipped(*h.form);
      QVERIFY2(clipped.isEmpty(), qPrintable(QString::fromLatin1(name) + ": " + clipped.join(", ")));
    }
  }

  // Alt+letter reaches one control only, on every page, in every menu and
  // dialog, in English and German.
  void everyAltLetterIsUniqueWhereItIsShown() {
    for (const bool german : {false, true}) {
      velmora::test::TempDir folder;
      if (german) PrepareGerman(folder.path());
      test::Harness h(true, folder.path());
      h.OpenPhoto("photo.png", 480, 360);
      h.form->ShowPage(WindowPage::Method2);
      h.Click(h.form->StartButton());
      for (const WindowPage page : {WindowPage::Method1, WindowPage::Method2, WindowPage::Regions,
                                    WindowPage::Mask, WindowPage::Batch, WindowPage::About}) {
        if (TKtImgBtn* b = h.form->PageButton(page))
          h.Click(b);
        else
          h.form->ShowPage(page);
        const QStringList clashes = WindowClashes(*h.form);
        QVERIFY2(clashes.isEmpty(), qPrintable(QString::number(static_cast<int>(page)) +
                                               (german ? " DEU: " : " ENG: ") + clashes.join(", ")));
      }
      h.form->ShowPage(WindowPage::Method1);
      QTimer::singleShot(0, [&] {
        TOptionsDlg* d = h.form->OptionsDialog();
        const QStringList clashes = WindowClashes(*d);
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(", ")));
        h.Click(d->CancelButton());
      });
      h.form->ShowOptions();
      const QStringList install =
          Clashes({QString::fromStdString(Res(rsInstallYes)), QString::fromStdString(Res(rsInstallNextTime)),
                   QString::fromStdString(Res(rsInstallNotAgain))});
      QVERIFY2(install.isEmpty(), qPrintable(install.join(", ")));
    }
  }
};

VELMORA_QT_TEST(WindowTextsTest);

}  // namespace
}  // namespace velmora

#include "window_texts_test.moc"
