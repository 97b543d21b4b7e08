/*
 * Takes the pictures of widgets that tests save, and checks each one as it is taken.
 * saveScreenshot lets a running theme fade end, grabs the widget, writes the PNG, and then holds
 * the name, the palette and the painted colours against each other before it hands the live widget
 * to the screen and input audits. Names also gather in one listener shared by the whole program,
 * which looks for missing light or dark twins when a test ends. Two smaller helpers give a
 * tooltip's text as a user reads it and put content in a column that scrolls.
 */
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/ui/theme_fade.h"
#include "input_audit.h"
#include "screen_audit.h"
#include "test_support.h"
#include "theme_audit.h"

namespace test_support {

namespace {

// <screen>-<state>-<light|dark>: lower-case words joined by hyphens, the theme last.
const QRegularExpression kScreenshotName(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*-(light|dark)$"));

// A screen pictured in one theme is pictured in the other by the same test.
class BothThemesCheck final : public ::testing::EmptyTestEventListener {
 public:
  static BothThemesCheck& instance() {
    // Registered at the first screenshot rather than at start. googletest passes end events in
    // reverse order of registration, so an appended listener adds its failures before the default
    // printer reports the test's result.
    static BothThemesCheck* check = [] {
      auto* created = new BothThemesCheck();
      // The listener list owns it from here on.
      ::testing::UnitTest::GetInstance()->listeners().Append(created);
      return created;
    }();
    return *check;
  }

  void saved(const QString& name) { names_.insert(name); }

  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const QString& name : std::as_const(names_)) {
      const bool dark = name.endsWith(QStringLiteral("-dark"));
      // "vault-chooser-dark" is cut at its last hyphen to "vault-chooser" and becomes
      // "vault-chooser-light".
      const QString twin =
          name.left(name.lastIndexOf(u'-')) + (dark ? QStringLiteral("-light") : QStringLiteral("-dark"));
      if (!names_.contains(twin)) {
        ADD_FAILURE() << "the screenshot " << name.toStdString() << " has no twin " << twin.toStdString()
                      << ": a screen is pictured in both themes";
      }
    }
    // Emptied after each test, so a twin pictured by another test does not count.
    names_.clear();
  }

 private:
  QSet<QString> names_;
};

}  // namespace

QString saveScreenshot(QWidget* widget, const QString& name, const ScreenshotOptions& options) {
  const QString folder = QStringLiteral(KORVID_SCREENS_DIR);
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  // After a theme switch, the old colours fade out over the window first.
  EXPECT_TRUE(waitUntil([widget] {
    return widget->window()->findChild<QWidget*>(QString::fromLatin1(theme_fade::kKey)) == nullptr;
  })) << "the theme was still fading when "
      << name.toStdString() << " was taken";
  const QImage picture = widget->grab().toImage();
  // An unwritten file throws and so ends the test, while the checks below only add failures and
  // let it go on.
  if (!picture.save(path, "PNG")) {
    throw std::runtime_error("cannot save the screenshot");
  }
  // Checked after the file is written, so a badly named picture can still be looked at. The checks
  // below read the theme from the name's end, so they are skipped without a valid one.
  if (!kScreenshotName.match(name).hasMatch()) {
    ADD_FAILURE() << "the screenshot name " << name.toStdString() << " is not <screen>-<state>-<light|dark>";
    return path;
  }
  if (options.oneThemeOnly.isEmpty()) {
    BothThemesCheck::instance().saved(name);
  }
  const bool dark = name.endsWith(QStringLiteral("-dark"));
  // Lightness runs from 0 to 255: a white window gives 255 and counts as light, a #202020 one
  // gives 32 and counts as dark.
  const bool paletteDark = widget->palette().color(QPalette::Window).lightness() < 128;
  if (dark != paletteDark) {
    ADD_FAILURE() << "the screenshot " << name.toStdString() << " is named for the " << (dark ? "dark" : "light")
                  << " theme but shows the other one";
  }
  ThemeAuditOptions audit;
  audit.dark = dark;
  audit.lightContent = options.lightContent;
  const QStringList faults = auditTheme(widget, picture, audit);
  for (const QString& fault : faults) {
    ADD_FAILURE() << name.toStdString() << ": " << fault.toStdString();
  }
  // Comes after the grab, because this audit changes texts and sizes while it runs.
  auditPicturedScreen(widget, name);
  auditPicturedInput(widget, name);
  return path;
}

QString saveScreenshot(QWidget* widget, const QString& name) { return saveScreenshot(widget, name, {}); }

QString shownToolTip(const QWidget* widget) { return shownToolTip(widget->toolTip()); }

QString shownToolTip(const QString& tooltip) {
  // Plain text goes back untouched; "<b>Save</b>" is laid out as a document and comes back as
  // "Save".
  if (!Qt::mightBeRichText(tooltip)) {
    return tooltip;
  }
  QTextDocument document;
  document.setHtml(tooltip);
  return document.toPlainText();
}

// `window` must not have a layout yet. The scroll area takes ownership of `content`, and `window`
// owns the scroll area.
QScrollArea* inScrollingColumn(QWidget* window, QWidget* content, const QMargins& margins) {
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(margins);
  auto* scroll = new QScrollArea(window);
  // The content follows the viewport's width, so it wraps there; with the horizontal bar off, only
  // the height scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  layout->addWidget(scroll);
  return scroll;
}

}  // namespace test_support
