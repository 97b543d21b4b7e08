/*
 * Runs the theme audit over a small dark page to check both what it reports and what it lets pass.
 * Tests that expect a fault spoil one thing on the page, such as a colour, a patch behind the text
 * or an object name, and look for it in the returned list. Several then lift the cause and audit
 * again, so the order of steps within a test matters. The contrast formula is checked on its own
 * first, without a page.
 */
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/theme_follow.h"
#include "test_support.h"
#include "theme_audit.h"

namespace {

using test_support::auditTheme;
using test_support::contrastRatio;
using test_support::ThemeAuditOptions;

// A small page in the dark theme: a card, a label on it and a button.
struct DarkPage {
  DarkPage() {
    AppDesign::install(&root, AppDesign::theme(Brightness::Dark));
    root.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&root);
    label = new QLabel(QStringLiteral("기록 제목"));
    label->setObjectName(QStringLiteral("page-title"));
    layout->addWidget(label);
    button = new QPushButton(QStringLiteral("저장"));
    button->setObjectName(QStringLiteral("page-save"));
    layout->addWidget(button);
    layout->addStretch(1);
    root.resize(320, 200);
    root.show();
  }
  // The body runs before the members are destroyed, so root and its children still exist while the
  // default theme is put back.
  ~DarkPage() { AppDesign::install(nullptr, AppDesign::theme()); }

  // Grabs the page anew on each call, so a test can change a widget between two audits and compare
  // the answers. The names in lightContent are object names of widgets that are allowed to be
  // light.
  QStringList audit(const QStringList& lightContent = {}) {
    ThemeAuditOptions options;
    options.dark = true;
    options.lightContent = lightContent;
    return auditTheme(&root, root.grab().toImage(), options);
  }

  // Owns the label and the button: adding them to its layout makes them its children, so the two
  // pointers below must not be deleted.
  QWidget root;
  QLabel* label = nullptr;
  QPushButton* button = nullptr;
};

// An empty list gives false, so a negative check also holds when the audit finds nothing at all.
bool mentions(const QStringList& faults, const QString& part) {
  return std::any_of(faults.cbegin(), faults.cend(), [&](const QString& f) { return f.contains(part); });
}

TEST(ThemeAudit, ContrastFollowsTheWcagFormula) {
  struct Case {
    QColor a;
    QColor b;
    double ratio;
  };
  // Black on white is (1 + 0.05) / (0 + 0.05) = 21, and a colour on itself is 1. #767676 has a
  // luminance near 0.181, so white over it gives 1.05 / 0.231, about 4.54.
  for (const Case& c : {Case{Qt::black, Qt::white, 21.0}, Case{Qt::white, Qt::white, 1.0},
                        Case{QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
                        Case{QColor(0x24, 0x24, 0x24), QColor(0xF7, 0xF7, 0xF7), 14.5}}) {
    EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.05) << c.a.name().toStdString();
    // The ratio puts the lighter colour on top, so swapping the arguments must not change it.
    EXPECT_NEAR(contrastRatio(c.b, c.a), c.ratio, 0.05);
  }
}

TEST(ThemeAudit, AThemedPagePasses) {
  DarkPage page;
  // The baseline for the other tests: the untouched page has no faults, so whatever they find
  // comes from their own change.
  EXPECT_EQ(page.audit(), QStringList());
}

TEST(ThemeAudit, TextInTheColourOfTheOtherThemeFailsAndIsNamed) {
  DarkPage page;
  // The light theme's text colour, read once: dark grey on the dark surface.
  page.label->setStyleSheet(QStringLiteral("color: #242424;"));
  const QStringList faults = page.audit();
  // Stops the test here unless there is exactly one fault, since first() on an empty list is not
  // allowed.
  ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
  EXPECT_TRUE(faults.first().contains(QStringLiteral("page-title [QLabel]")));
  EXPECT_TRUE(faults.first().contains(QStringLiteral("기록 제목")));
  EXPECT_TRUE(faults.first().contains(QStringLiteral(":1")));
}

TEST(ThemeAudit, TheBackgroundIsTheOneRenderedUnderTheText) {
  DarkPage page;
  // White text is fine on the dark page, and unreadable on a light patch under it.
  page.label->setAutoFillBackground(true);
  // palette() hands out a copy, so the change takes effect only through setPalette. The text
  // colour stays as it was; white on #F2F2F2 is only about 1.1:1.
  QPalette palette = page.label->palette();
  palette.setColor(QPalette::Window, QColor(0xF2, 0xF2, 0xF2));
  page.label->setPalette(palette);
  EXPECT_TRUE(mentions(page.audit(), QStringLiteral("page-title")));
}

TEST(ThemeAudit, LargeTextNeedsThreeToOne) {
  DarkPage page;
  // #6E6E6E on #121212 is about 3.6:1: too little for body text, enough for a title.
  page.label->setStyleSheet(QStringLiteral("color: #6E6E6E;"));
  // The same colour must fail at the normal size first; otherwise the pass at 18 points would
  // prove nothing about size.
  EXPECT_TRUE(mentions(page.audit(), QStringLiteral("page-title")));
  QFont large = page.label->font();
  large.setPointSizeF(18);
  page.label->setFont(large);
  EXPECT_FALSE(mentions(page.audit(), QStringLiteral("page-title")));
}

TEST(ThemeAudit, DisabledAndCoveredTextIsNotJudged) {
  DarkPage page;
  page.button->setStyleSheet(QStringLiteral("color: #222222;"));
  // Shows that the colour is a fault while the button is enabled and in view, which gives the two
  // negative checks below their meaning.
  EXPECT_TRUE(mentions(page.audit(), QStringLiteral("page-save")));
  page.button->setEnabled(false);
  EXPECT_FALSE(mentions(page.audit(), QStringLiteral("page-save")));
  // Enabled again, so that the cover alone can account for the missing fault.
  page.button->setEnabled(true);
  // A sheet over the page hides the button from the reader.
  auto* cover = new QWidget(&page.root);
  // The cover is in no layout, so it gets its size by hand, and a child added after its parent was
  // shown stays hidden until show().
  cover->setGeometry(page.root.rect());
  cover->show();
  cover->raise();
  EXPECT_FALSE(mentions(page.audit(), QStringLiteral("page-save")));
}

TEST(ThemeAudit, ADarkPictureIsMostlyDarkUnlessItNamesItsLightContent) {
  DarkPage page;
  auto* image = new QLabel(&page.root);
  image->setObjectName(QStringLiteral("document-image"));
  QPixmap light(200, 100);
  light.fill(Qt::white);
  image->setPixmap(light);
  // The white picture takes 20,000 of the page's 64,000 pixels at 320 by 200, a little under a
  // third, and that is already enough for a fault.
  image->setGeometry(0, 0, 200, 100);
  image->show();
  EXPECT_TRUE(mentions(page.audit(), QStringLiteral("light pixels")));
  EXPECT_FALSE(mentions(page.audit({QStringLiteral("document-image")}), QStringLiteral("light pixels")));
  // A listed name that matches no widget is reported itself, so an exemption cannot outlive the
  // widget it was written for.
  EXPECT_TRUE(mentions(page.audit({QStringLiteral("no-such-image")}), QStringLiteral("no-such-image")));
}

TEST(ThemeAudit, TwoVisibleWidgetsMayNotShareAName) {
  DarkPage page;
  page.button->setObjectName(QStringLiteral("page-title"));
  EXPECT_TRUE(mentions(page.audit(), QStringLiteral("share the object name page-title")));
  // A hidden one is no second name on the screen.
  page.button->hide();
  EXPECT_FALSE(mentions(page.audit(), QStringLiteral("share the object name")));
}

}  // namespace
