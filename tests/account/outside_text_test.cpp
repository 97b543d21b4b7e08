// The account pages' dialogs with outside text: names and labels shown as they
// stand, and limits that count whole characters.
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/account/confirmation_dialog.h"
#include "app/account/organization_dialogs.h"
#include "app/common/detached.h"
#include "hostile_texts.h"
#include "qt_printers.h"
#include "test_support.h"
#include "theme_shots.h"

namespace {

using test_support::waitUntil;

QString accessibleName(QObject* object) {
  return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
}

void pasteIntoFocus(const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
}

// The name the create dialog answers once `pasted` is pasted into its field
// and "만들기" pressed.
// Opens the personal vault list over `host` with one vault named `name`, and
// returns that vault's row (null when there is none).
QRadioButton* openPersonalVaultList(QWidget& host, const QString& name, int documentCount = 0) {
  SyncWorkspace vault;
  vault.id = QStringLiteral("v1");
  vault.name = name;
  vault.documentCount = documentCount;
  OrganizationSummary organization;
  organization.id = QStringLiteral("o1");
  const auto wait = [](QWidget* parent, OrganizationSummary shown, QList<SyncWorkspace> vaults) -> QCoro::Task<void> {
    (void)co_await organization_dialogs::showPersonalWorkspaceDialog(parent, false, shown, vaults);
  };
  detached::start(wait(&host, organization, {vault}));
  return host.findChild<QRadioButton*>(QStringLiteral("organization-move-select-v1"));
}

// Opens the name dialog over `host` and returns its field once it has the
// keyboard (null when it never gets it); the dialog's answer is dropped.
QLineEdit* openOrganizationNameDialog(QWidget& host) {
  const auto wait = [](QWidget* parent) -> QCoro::Task<void> {
    (void)co_await organization_dialogs::showOrganizationCreateDialog(parent);
  };
  detached::start(wait(&host));
  auto* field = host.findChild<QLineEdit*>(QStringLiteral("organization-create-name"));
  if (field == nullptr || !waitUntil([&] { return QApplication::focusWidget() == field; })) {
    return nullptr;
  }
  return field;
}

QString createdOrganizationName(const QString& pasted) {
  QWidget host;
  host.show();
  std::optional<std::optional<QString>> answer;
  const auto wait = [&]() -> QCoro::Task<void> {
    answer = co_await organization_dialogs::showOrganizationCreateDialog(&host);
  };
  detached::start(wait());
  auto* field = host.findChild<QLineEdit*>(QStringLiteral("organization-create-name"));
  if (field == nullptr || !waitUntil([&] { return QApplication::focusWidget() == field; })) {
    ADD_FAILURE() << "the name field never took the keyboard";
    return {};
  }
  pasteIntoFocus(pasted);
  host.findChild<QPushButton*>(QStringLiteral("organization-create-submit"))->click();
  EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
  return answer && *answer ? **answer : QStringLiteral("(no answer)");
}

TEST(OutsideText, AnOrganizationNameHoldsAtMost120WholeCharacters) {
  const QString emoji = QStringLiteral("\U0001F600");
  const struct {
    const char* name;
    QString pasted;
    QString created;
  } cases[] = {
      {"200 emoji keep 120", emoji.repeated(200), emoji.repeated(120)},
      {"119 letters and an emoji", QString(119, QLatin1Char('a')) + emoji + QStringLiteral("b"),
       QString(119, QLatin1Char('a')) + emoji},
      {"an ampersand", hostile_texts::byName("ampersand"), hostile_texts::byName("ampersand")},
      {"a CR LF is one space, counted once", QStringLiteral("b\r\n") + QString(119, QLatin1Char('a')),
       QStringLiteral("b ") + QString(118, QLatin1Char('a'))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(createdOrganizationName(c.pasted), c.created) << c.name;
  }
}

// Whatever the app counts as blank goes from both ends, a byte order mark
// copied with the name too, so a name of blanks alone is empty and is refused
// before any request; blanks inside the name stay.
TEST(OutsideText, AnOrganizationNameLosesTheBlanksAroundIt) {
  const struct {
    const char* name;
    QString pasted;
    QString created;
  } cases[] = {
      {"leading U+FEFF", QStringLiteral("\uFEFF연구회"), QStringLiteral("연구회")},
      {"no-break spaces and U+FEFF around", QStringLiteral("\u00A0\uFEFF 연구\u00A0회 \u3000\uFEFF"),
       QStringLiteral("연구\u00A0회")},
      {"line separators around", QStringLiteral("\u2028연구회\u2029"), QStringLiteral("연구회")},
      {"only U+FEFF and no-break spaces", QStringLiteral("\uFEFF\u00A0\uFEFF"), QString()},
      {"spaces", QStringLiteral("   "), QString()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(createdOrganizationName(c.pasted), c.created) << c.name;
  }
}

// The name field is labelled above it and counts whole characters under it
// as they are typed or pasted, up to the limit.
TEST(OutsideText, TheOrganizationNameFieldShowsItsLabelAndCounter) {
  QWidget host;
  host.show();
  ASSERT_NE(openOrganizationNameDialog(host), nullptr);
  auto* dialog = host.findChild<QDialog*>();
  const auto shows = [&](const QString& text) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->isVisible() && label->text() == text) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(shows(QStringLiteral("조직 이름")));
  EXPECT_TRUE(shows(QStringLiteral("0/120")));
  const QString emoji = QStringLiteral("\U0001F600");
  const struct {
    QString pasted;
    const char* counter;
  } cases[] = {
      {hostile_texts::byName("ampersand"), "6/120"},
      {emoji.repeated(3) + QStringLiteral("\u00A0"), "4/120"},
      {emoji.repeated(200), "120/120"},
      {hostile_texts::byName("CR LF"), "9/120"},
      {QString(), "0/120"},
  };
  for (const auto& c : cases) {
    pasteIntoFocus(c.pasted);
    if (c.pasted.isEmpty()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    }
    EXPECT_TRUE(shows(QString::fromUtf8(c.counter))) << c.counter;
  }
  pasteIntoFocus(hostile_texts::screenText());
  test_support::saveInBothThemes(&host, dialog, QStringLiteral("organization-create-name"));
  dialog->reject();
}

// The name dialog opens showing its whole content; given less height than
// that, the content scrolls, and the keyboard's field and the counter under it
// can still be brought into view.
TEST(OutsideText, TheOrganizationNameDialogScrollsItsContentWhenShort) {
  QWidget host;
  host.show();
  QLineEdit* field = openOrganizationNameDialog(host);
  ASSERT_NE(field, nullptr);
  pasteIntoFocus(hostile_texts::screenText());
  auto* dialog = host.findChild<QDialog*>();
  auto* counter = dialog->findChild<QLabel*>(QStringLiteral("organization-create-name-counter"));
  auto* area = qobject_cast<QScrollArea*>(field->parentWidget()->parentWidget()->parentWidget());
  ASSERT_NE(area, nullptr) << "the field does not stand in a scrolling body";
  ASSERT_EQ(area, qobject_cast<QScrollArea*>(counter->parentWidget()->parentWidget()->parentWidget()));
  const auto inView = [&](QWidget* widget) {
    const QRect shown(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
    return area->viewport()->rect().contains(shown);
  };
  // Whole as it opens, and still whole once the theme's sizes come in.
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    AppDesign::install(&host, AppDesign::theme(brightness));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "the dialog is shorter than its content";
    EXPECT_TRUE(inView(field));
    EXPECT_TRUE(inView(counter));
  }

  // Room for the field alone: the label over it and the counter under it scroll.
  const int shortHeight = dialog->height() - area->height() + field->height() + 4;
  dialog->setMinimumHeight(0);
  dialog->resize(dialog->width(), shortHeight);
  ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->maximum() > 0; }))
      << "a dialog " << shortHeight << " px high does not scroll its content";
  area->ensureWidgetVisible(counter, 0, 0);
  EXPECT_TRUE(waitUntil([&] { return inView(counter); }));
  EXPECT_FALSE(inView(field));
  // Out to the actions and back: the field comes into view as it takes the keyboard.
  QTest::keyClick(field, Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), field);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_EQ(QApplication::focusWidget(), field);
  EXPECT_TRUE(waitUntil([&] { return inView(field); }));
  dialog->reject();
}

TEST(OutsideText, AVaultNameInThePersonalVaultListReadsAsItStands) {
  for (const hostile_texts::Case& c : hostile_texts::oneLineCases()) {
    QWidget host;
    host.show();
    auto* row = openPersonalVaultList(host, c.text);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(accessibleName(row), c.text + QStringLiteral("\n문서 0개 · 원본 파일 0개")) << c.name;
    EXPECT_TRUE(QKeySequence::mnemonic(row->text()).isEmpty()) << c.name;
    for (QDialog* dialog : host.findChildren<QDialog*>()) {
      dialog->reject();
    }
  }
}

// A row of the personal vault list keeps to the list's width whatever the
// name: a name that does not fit ends in "…" and shows whole as the row's
// tooltip, and the list never scrolls sideways.
TEST(OutsideText, APersonalVaultRowKeepsToTheListsWidth) {
  std::vector<hostile_texts::Case> names = {{"screen text", hostile_texts::screenText()}};
  names.insert(names.end(), hostile_texts::cases().begin(), hostile_texts::cases().end());
  for (const int width : {1280, 700}) {
    for (const hostile_texts::Case& c : names) {
      const std::string what = std::to_string(width) + " px, " + c.name;
      QWidget host;
      host.resize(width, 800);
      host.show();
      auto* row = openPersonalVaultList(host, c.text, 12);
      ASSERT_NE(row, nullptr) << what;
      auto* dialog = row->window();
      ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); })) << what;
      test_support::processEventsFor(std::chrono::milliseconds(20));
      auto* list = qobject_cast<QScrollArea*>(row->parentWidget()->parentWidget()->parentWidget());
      ASSERT_NE(list, nullptr) << what;
      EXPECT_LE(row->geometry().right(), list->viewport()->width() - 1) << what;
      EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << what;
      // Pictured before the checks below, so that the audit sees the list as it is.
      if (c.text == hostile_texts::screenText()) {
        test_support::saveInBothThemes(
            &host, dialog, QStringLiteral("organization-personal-vaults-long-name-") + QString::number(width));
      }
      const auto* shown = row->findChild<QWidget*>(QStringLiteral("organization-move-select-name-v1"));
      ASSERT_NE(shown, nullptr) << what;
      EXPECT_EQ(shown->property("text").toString(), c.text) << what;
      if (c.text == hostile_texts::screenText()) {
        QStringList lines;
        QMetaObject::invokeMethod(const_cast<QWidget*>(shown), "shownLines", Q_RETURN_ARG(QStringList, lines),
                                  Q_ARG(int, shown->width()));
        ASSERT_FALSE(lines.isEmpty()) << what;
        EXPECT_TRUE(lines.constLast().endsWith(QStringLiteral("…"))) << what;
        EXPECT_EQ(row->toolTip(), c.text) << what;
      }
      qobject_cast<QDialog*>(dialog)->reject();
    }
  }
}

TEST(OutsideText, AQuestionShowsItsTitleAndButtonsAsTheyStand) {
  QWidget host;
  host.show();
  ConfirmationRequest request;
  request.title = QStringLiteral("할 일 [*] 정리");
  request.text = QStringLiteral("R&D 계획을 지울까요?");
  request.cancelLabel = QStringLiteral("취소 & 닫기");
  request.confirmLabel = QStringLiteral("R&D 삭제");
  request.confirmKey = QStringLiteral("confirm");
  const auto wait = [&]() -> QCoro::Task<void> { (void)co_await confirmation_dialog::ask(&host, request); };
  detached::start(wait());
  auto* confirm = host.findChild<QPushButton*>(QStringLiteral("confirm"));
  ASSERT_NE(confirm, nullptr);
  QWidget* dialog = confirm->window();
  ASSERT_TRUE(waitUntil([&] { return dialog->windowHandle() != nullptr; }));
  EXPECT_EQ(dialog->windowHandle()->title(), request.title);
  EXPECT_EQ(accessibleName(confirm), request.confirmLabel);
  EXPECT_TRUE(QKeySequence::mnemonic(confirm->text()).isEmpty());
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button != confirm) {
      EXPECT_EQ(accessibleName(button), request.cancelLabel);
    }
  }
  confirm->click();
}

}  // namespace
