/*
 * Tests the screen audit by building small screens and comparing the kinds of finding it reports
 * with the kinds expected. A table pairs builders with sets of letters: some screens hold a fault,
 * others come close to one and must pass without a finding. The test installs the theme, lets the
 * builder fill a root widget, shows it at 400 by 600, audits it and compares the sets. The order
 * matters, since builders take fonts from the installed theme and the audit measures a screen that
 * has been laid out.
 */
#include <cmath>
#include <functional>
#include <set>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_type.h"
#include "app/ui/eliding_button.h"
#include "app/ui/field_lines.h"
#include "app/ui/focus_ring.h"
#include "flat_button.h"
#include "app/ui/text_label.h"
#include "screen_audit.h"
#include "test_support.h"

namespace {

using test_support::auditScreen;
using test_support::ScreenFinding;

using ui_test::FlatButton;

// Places its one child over its whole area by hand, as a frame with a side
// column does, and tells its layout nothing of the child's needs.
class Placer final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // Without a layout the child's minimum size does not reach the Placer or the layout around it,
  // so the child can be squeezed below what it needs.
  void resizeEvent(QResizeEvent*) override {
    for (auto* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      child->setGeometry(rect());
    }
  }
};

// Plain text is set so that a label's content is measured as it is written and not parsed as
// markup.
QLabel* label(const QString& text, QWidget* parent) {
  auto* shown = new QLabel(text, parent);
  shown->setTextFormat(Qt::PlainText);
  return shown;
}

// A multi-line field that should show `least` to `most` lines, holding `text`
// and as tall as `lines` of its lines.
QPlainTextEdit* linesField(QWidget* parent, int least, int most, const QString& text, int lines) {
  auto* field = new QPlainTextEdit(parent);
  field->setProperty(field_lines::kLeast, least);
  field->setProperty(field_lines::kMost, most);
  field->setPlainText(text);
  // Polishing applies the style's font first; a line spacing read earlier could belong to another
  // font.
  field->ensurePolished();
  const int line = static_cast<int>(std::ceil(QFontMetricsF(field->font()).lineSpacing()));
  const int margin = static_cast<int>(field->document()->documentMargin());
  // The height is the text lines plus the document margin and the frame, both counted at top and
  // bottom. The line spacing is rounded up, so the last line is not short by a fraction.
  field->setGeometry(10, 10, 300, lines * line + 2 * margin + 2 * field->frameWidth());
  return field;
}

// The parent is given no layout here, so the box keeps exactly this geometry, however much its
// content asks for.
QWidget* box(QWidget* parent, const QRect& geometry) {
  auto* made = new QWidget(parent);
  made->setGeometry(geometry);
  return made;
}

struct Case {
  const char* name;
  std::function<void(QWidget& root)> build;
  // The exact set of letters the audit must report; an empty set means no finding at all.
  std::set<char> kinds;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a clean screen",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         layout->addWidget(label(QStringLiteral("저장된 기록"), &root));
         layout->addWidget(new QPushButton(QStringLiteral("저장"), &root));
         // Radio buttons of one group are one Tab stop; the arrows move
         // between them.
         auto* group = new QButtonGroup(&root);
         for (const QString& text : {QStringLiteral("읽기"), QStringLiteral("쓰기")}) {
           auto* choice = new QRadioButton(text, &root);
           group->addButton(choice);
           layout->addWidget(choice);
         }
         group->buttons().constFirst()->setChecked(true);
         auto* scroll = new QScrollArea(&root);
         scroll->setWidgetResizable(true);
         // The label is made without a parent because setWidget takes ownership of it.
         scroll->setWidget(label(QStringLiteral("긴 본문이 여기에 옵니다"), nullptr));
         layout->addWidget(scroll, 1);
       },
       {}},
      {"no finding: an eliding button narrower than its words, a strip that scrolls itself",
       [](QWidget& root) {
         (new ElidingButton(QString(300, u'a'), &root))->setGeometry(10, 10, 120, 44);
         auto* strip = new QScrollArea(&root);
         strip->setGeometry(0, 100, 200, 60);
         strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         // The 600 px row overflows the 200 px strip with both scroll bars off, much like the
         // scroll area that must be reported under c further down. This property is what tells the
         // audit that the strip handles its overflow.
         strip->setProperty("showsOverflowItself", true);
         auto* row = new QWidget();
         row->setFixedSize(600, 40);
         strip->setWidget(row);
       },
       {}},
      {"no finding: a vault text deep in a scrolling column, which grows one level a round",
       [](QWidget& root) {
         test_support::noteServedText(QStringLiteral("주간 회의록"));
         auto* layout = new QVBoxLayout(&root);
         auto* scroll = new QScrollArea(&root);
         scroll->setWidgetResizable(true);
         scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         auto* content = new QWidget();
         QWidget* level = content;
         // Each turn puts a new widget into a column inside the one before, so a change in the
         // label's height has twelve nested layouts to pass through before the scrolled content
         // has its final size.
         for (int i = 0; i < 12; ++i) {
           auto* inner = new QWidget(level);
           auto* column = new QVBoxLayout(level);
           column->setContentsMargins(2, 2, 2, 2);
           column->addWidget(inner);
           level = inner;
         }
         // Taller than the window once the text is hostile.
         auto* last = new QVBoxLayout(level);
         auto* above = new QWidget(level);
         above->setFixedHeight(560);
         last->addWidget(above);
         last->addWidget(plainLabel(QStringLiteral("주간 회의록"), level));
         scroll->setWidget(content);
         layout->addWidget(scroll);
       },
       {}},
      {"a: an eliding button shorter than its lines",
       [](QWidget& root) {
         (new ElidingButton(QStringLiteral("첫 줄\n둘째 줄\n셋째 줄"), &root))->setGeometry(10, 10, 120, 30);
       },
       {'a'}},
      {"a: a label narrower than its text",
       [](QWidget& root) { label(QString(300, u'a'), &root)->setGeometry(10, 10, 100, 20); },
       {'a'}},
      {"a: a vault text that fits until it is hostile",
       [](QWidget& root) {
         // The same label would pass as ordinary text, since it fits in 200 by 20. Noting its text
         // as served is what lets the audit try a hostile one in its place.
         test_support::noteServedText(QStringLiteral("주간 회의록"));
         label(QStringLiteral("주간 회의록"), &root)->setGeometry(10, 10, 200, 20);
       },
       {'a'}},
      {"b: a widget past its parent's edge",
       [](QWidget& root) { label(QStringLiteral("x"), box(&root, QRect(0, 0, 100, 40)))->setGeometry(80, 0, 60, 20); },
       {'b'}},
      {"b and c: a column squeezed when the window is short",
       [](QWidget& root) {
         // Six buttons of at least 48 px need 288 px plus gaps, which fits in the 600 px window.
         // The Placer hides that need from the root's layout, so nothing stops the column from
         // being squeezed once the height is reduced.
         auto* layout = new QVBoxLayout(&root);
         auto* placer = new Placer(&root);
         auto* column = new QWidget(placer);
         auto* buttons = new QVBoxLayout(column);
         for (int i = 0; i < 6; ++i) {
           auto* button = new QPushButton(QStringLiteral("항목"), column);
           button->setMinimumHeight(48);
           buttons->addWidget(button);
         }
         layout->addWidget(placer, 1);
         layout->addWidget(label(QStringLiteral("아래"), &root));
       },
       {'b', 'c'}},
      {"c: a scroll area hiding what overflows",
       [](QWidget& root) {
         auto* scroll = new QScrollArea(&root);
         scroll->setGeometry(0, 0, 200, 100);
         // The horizontal bar alone is off: the 600 px widget cannot be scrolled sideways in a 200
         // px area, while its 50 px height fits.
         scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         auto* wide = new QWidget();
         wide->setFixedSize(600, 50);
         scroll->setWidget(wide);
       },
       {'c'}},
      {"c: a box shorter than its layout",
       [](QWidget& root) {
         // No layout places the box, so it stays 40 px high although the fixed spacer inside asks
         // for 100.
         auto* layout = new QVBoxLayout(box(&root, QRect(0, 0, 200, 40)));
         layout->addSpacerItem(new QSpacerItem(10, 100, QSizePolicy::Fixed, QSizePolicy::Fixed));
       },
       {'c'}},
      {"d: an icon button with no keys and no name",
       [](QWidget& root) {
         // The button has neither text, tooltip nor accessible name, and NoFocus keeps the
         // keyboard away from it. Its icon comes from the style, so the test needs no image file.
         auto* button = new QToolButton(&root);
         button->setIcon(root.style()->standardIcon(QStyle::SP_DialogCloseButton));
         button->setFocusPolicy(Qt::NoFocus);
         button->setGeometry(10, 10, 40, 40);
       },
       {'d'}},
      {"d: a control that shows no focus",
       [](QWidget& root) { (new FlatButton(&root))->setGeometry(10, 10, 80, 32); },
       {'d'}},
      {"e: a selector holding a name with a space",
       [](QWidget& root) {
         QWidget* chip = box(&root, QRect(0, 0, 100, 30));
         chip->setObjectName(QStringLiteral("chip-월간 목표"));
         // In a style sheet a space separates two selectors, so this reads as an element named 목표
         // inside #chip-월간 and does not match the chip.
         chip->setStyleSheet(QStringLiteral("#chip-월간 목표 { border: 1px solid gray; }"));
       },
       {'e'}},
      {"e: a selector holding an id from the vault",
       [](QWidget& root) {
         // This name is a valid selector without spaces. It becomes a finding because the id was
         // noted as served text, so the selector is built from data.
         test_support::noteServedText(QStringLiteral("tag-7f3a"));
         QWidget* chip = box(&root, QRect(0, 0, 100, 30));
         chip->setObjectName(QStringLiteral("chip-tag-7f3a"));
         chip->setStyleSheet(QStringLiteral("#chip-tag-7f3a { border: 1px solid gray; }"));
       },
       {'e'}},
      {"no finding: the reader's text at its own size, code in a monospaced face, a bold text the screen fixes",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         QLabel* reader = label(QStringLiteral("본문"), &root);
         QFont large = AppDesign::current().text.bodyMedium.font();
         // The property set below marks the label as reader text, which frees its size but not its
         // family: the font is still derived from the theme's body style.
         large.setPointSizeF(16.5);
         reader->setFont(large);
         reader->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kReaderType));
         layout->addWidget(reader);
         QLabel* code = label(QStringLiteral("{\"mcpServers\": {}}"), &root);
         QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
         // Code may leave the theme's family, but its size is taken from a text style of the
         // theme.
         mono.setPointSizeF(AppDesign::current().text.bodySmall.font().pointSizeF());
         code->setFont(mono);
         code->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kCodeType));
         layout->addWidget(code);
         QLabel* bold = label(QStringLiteral("위키"), &root);
         QFont heavy = bold->font();
         // Only the weight changes; family and size stay those the label had from the theme.
         heavy.setWeight(QFont::Bold);
         bold->setFont(heavy);
         bold->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kBoldType));
         layout->addWidget(bold);
       },
       {}},
      {"f: a label in another family, a bold body text, a dialog in a type of its own",
       [](QWidget& root) {
         auto* layout = new QVBoxLayout(&root);
         QLabel* other = label(QStringLiteral("다른 글꼴"), &root);
         other->setFont(QFont(QStringLiteral("DejaVu Serif"), 9));
         layout->addWidget(other);
         QLabel* bold = label(QStringLiteral("굵은 본문"), &root);
         QFont font = bold->font();
         // Bold as in the passing case above, but without the property that declares it, so it
         // counts as a finding.
         font.setBold(true);
         bold->setFont(font);
         layout->addWidget(bold);
         auto* dialog = new QDialog(&root);
         // The font is set on the dialog and passes down to its button.
         dialog->setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
         (new QPushButton(QStringLiteral("취소"), dialog))->setGeometry(10, 10, 120, 44);
         dialog->resize(200, 100);
         dialog->show();
       },
       {'f'}},
      {"f: reader text that is not in the theme's family, bold text at a size of no text style",
       [](QWidget& root) {
         QLabel* reader = label(QStringLiteral("본문"), &root);
         reader->setFont(QFont(QStringLiteral("DejaVu Serif"), 12));
         // The property does not excuse the family, so DejaVu Serif is still reported.
         reader->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kReaderType));
         reader->setGeometry(10, 10, 200, 40);
         QLabel* bold = label(QStringLiteral("위키"), &root);
         QFont heavy = bold->font();
         // The property allows the weight but not the size, which has to be that of a text style.
         heavy.setPointSizeF(9);
         heavy.setWeight(QFont::Bold);
         bold->setFont(heavy);
         bold->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kBoldType));
         bold->setGeometry(10, 60, 200, 40);
       },
       {'f'}},
      {"g: a field shorter than its least lines",
       [](QWidget& root) { linesField(&root, 10, 20, QString(), 6); },
       {'g'}},
      {"g: a field that does not grow with its text",
       [](QWidget& root) { linesField(&root, 2, 4, QStringLiteral("하나\n둘\n셋\n넷"), 2); },
       {'g'}},
      {"g: a field taller than its text and its least lines",
       [](QWidget& root) { linesField(&root, 2, 6, QStringLiteral("하나"), 5); },
       {'g'}},
      {"no finding: a field as tall as its text within its lines",
       [](QWidget& root) { linesField(&root, 2, 6, QStringLiteral("하나\n둘\n셋"), 3); },
       {}},
  };
  return all;
}

TEST(ScreenAudit, EachCheckFiresOnItsFaultAndACleanScreenPasses) {
  // With animations off the screens reach their final state at once, and the short wait before the
  // audit is enough.
  app_motion::setAnimationsEnabled(false);
  for (const Case& c : cases()) {
    QWidget root;
    // Installed before the builder runs, because builders copy fonts from AppDesign::current() and
    // from new labels.
    AppDesign::install(&root, AppDesign::theme(Brightness::Light));
    c.build(root);
    root.resize(400, 600);
    root.show();
    test_support::processEventsFor(std::chrono::milliseconds(10));
    int widgets = 0;
    const QList<ScreenFinding> found = auditScreen(&root, &widgets);
    // A set, so several findings of one kind count once; `seen` keeps them all with their details
    // for the failure message.
    std::set<char> kinds;
    std::string seen;
    for (const ScreenFinding& finding : found) {
      kinds.insert(finding.kind);
      seen += std::string(1, finding.kind) + " " + finding.widgetClass.toStdString() + " " +
              finding.objectName.toStdString() + ": " + finding.detail.toStdString() + "\n";
    }
    // Compared for equality, so an unexpected kind fails the case as much as a missing one.
    EXPECT_EQ(kinds, c.kinds) << c.name << "\n" << seen;
    // An audit that visited nothing would also report nothing and pass the screens without faults;
    // the count rules that out.
    EXPECT_GT(widgets, 0) << c.name;
    // The screen is left as it was.
    EXPECT_EQ(root.size(), QSize(400, 600)) << c.name;
  }
  // The theme and the animation switch outlive the root widgets, so both are put back for the
  // tests that follow.
  AppDesign::install(nullptr, AppDesign::theme());
  app_motion::setAnimationsEnabled(true);
}

}  // namespace
