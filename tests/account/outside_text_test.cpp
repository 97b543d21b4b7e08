// The account pages' dialogs with outside text: names and labels shown as they
// stand, and limits that count whole characters.
#include <optional>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/account/confirmation_dialog.h"
#include "app/account/organization_dialogs.h"
#include "app/common/detached.h"
#include "hostile_texts.h"
#include "qt_printers.h"
#include "test_support.h"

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
  };
  for (const auto& c : cases) {
    QWidget host;
    host.show();
    std::optional<std::optional<QString>> answer;
    const auto wait = [&]() -> QCoro::Task<void> {
      answer = co_await organization_dialogs::showOrganizationCreateDialog(&host);
    };
    detached::start(wait());
    auto* field = host.findChild<QLineEdit*>(QStringLiteral("organization-create-name"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; })) << c.name;
    pasteIntoFocus(c.pasted);
    host.findChild<QPushButton*>(QStringLiteral("organization-create-submit"))->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << c.name;
    EXPECT_EQ(answer->value_or(QString()), c.created) << c.name;
  }
}

TEST(OutsideText, AVaultNameInThePersonalVaultListReadsAsItStands) {
  for (const hostile_texts::Case& c : hostile_texts::oneLineCases()) {
    QWidget host;
    host.show();
    SyncWorkspace vault;
    vault.id = QStringLiteral("v1");
    vault.name = c.text;
    OrganizationSummary organization;
    organization.id = QStringLiteral("o1");
    const QList<SyncWorkspace> vaults{vault};
    const auto wait = [&]() -> QCoro::Task<void> {
      (void)co_await organization_dialogs::showPersonalWorkspaceDialog(&host, false, organization, vaults);
    };
    detached::start(wait());
    auto* row = host.findChild<QRadioButton*>(QStringLiteral("organization-move-select-v1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(accessibleName(row), c.text + QStringLiteral("\n문서 0개 · 원본 파일 0개")) << c.name;
    EXPECT_TRUE(QKeySequence::mnemonic(row->text()).isEmpty()) << c.name;
    for (QDialog* dialog : host.findChildren<QDialog*>()) {
      dialog->reject();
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
