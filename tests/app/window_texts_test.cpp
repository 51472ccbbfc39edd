// The window's texts in German, the longer language: on every page each button's
// caption fits its button and each label keeps clear of the sliders and buttons
// beside it; the views' captions are translated.
#include <QtTest>
#include <filesystem>

#include "app/mask_page.h"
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
    QCOMPARE(h.form->MI2()->Caption(), QStringLiteral("ergebnis"));
    QCOMPARE(h.form->MI2()->ImageName(), QStringLiteral("result"));  // the name stays the key
    // "maske zeigen" and "ergebnis zeigen" take turns whatever the caption says.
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
};

VELMORA_QT_TEST(WindowTextsTest);

}  // namespace
}  // namespace velmora

#include "window_texts_test.moc"
