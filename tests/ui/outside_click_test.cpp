// A click outside a dialog, as the X server hands a user's click to Qt: it
// dismisses a question, and any dialog the kit lets be dismissed so, and no
// other; a click inside leaves it; over a stack of dialogs only the topmost
// goes. Qt drops such a click before any widget sees it, so only a real X
// server shows what a user gets.
#include <chrono>
#include <optional>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/ui/outside_click.h"
#include "app/ui/question_dialog.h"
#include "test_support.h"
#include "x_server.h"

namespace {

using test_support::clickOnXServer;
using test_support::runTask;
using test_support::waitUntil;

QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

// Long enough for a click the X server has handled to reach the widgets, when
// nothing is to come of it.
void settle() { test_support::processEventsFor(std::chrono::milliseconds(200)); }

question_dialog::Question revokeQuestion() {
  question_dialog::Question question;
  question.title = QStringLiteral("외부 MCP 연결 해제");
  question.body = {{QStringLiteral("Claude & 100%의 연결 권한을 해제합니다.")}};
  question.cancelLabel = QStringLiteral("취소");
  question.confirmLabel = QStringLiteral("연결 해제");
  question.confirmKey = QStringLiteral("outside-click-confirm");
  return question;
}

// The question open over `parent` once the X server shows it.
QDialog* shownQuestion(const QWidget& parent) {
  QDialog* found = nullptr;
  const bool shown = waitUntil([&] {
    for (QDialog* open : parent.findChildren<QDialog*>(QString::fromLatin1(question_dialog::kDialogKey))) {
      found = open->isVisible() ? open : found;
    }
    return found != nullptr && found->windowHandle() != nullptr && found->windowHandle()->isExposed();
  });
  return shown ? found : nullptr;
}

// A dialog with one button that accepts it, open over `parent`.
QDialog* plainDialog(QWidget* parent, bool letDismiss) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* ok = new QPushButton(QStringLiteral("확인"), dialog);
  ok->setObjectName(QStringLiteral("outside-click-ok"));
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  (new QVBoxLayout(dialog))->addWidget(ok);
  dialog->resize(480, 360);
  if (letDismiss) {
    outside_click::letDismiss(dialog);
  }
  dialog->open();
  return dialog;
}

class OutsideClick : public ::testing::Test {
 protected:
  void SetUp() override {
    AppDesign::install(&window_, AppDesign::theme(Brightness::Light));
    window_.setGeometry(60, 60, 960, 720);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  void TearDown() override { AppDesign::install(nullptr, AppDesign::theme()); }

  // A point of the window that no dialog over it covers.
  [[nodiscard]] QPoint outside() const { return window_.mapToGlobal(QPoint(12, 12)); }

  QWidget window_;
};

TEST_F(OutsideClick, DismissesTheTopmostDialogThatLetsItAndNothingElse) {
  if (!test_support::onXServer()) {
    if (!test_support::rerunOnXServer()) {
      GTEST_SKIP() << "no xvfb-run to run on (tools/setup installs it)";
    }
    return;
  }

  // A question: a click outside it answers neither way.
  QCoro::Task<std::optional<bool>> asking = question_dialog::ask(&window_, revokeQuestion());
  ASSERT_NE(shownQuestion(window_), nullptr);
  clickOnXServer(outside());
  EXPECT_EQ(runTask(std::move(asking)), std::nullopt);

  // A click inside it, on its words, leaves it open; its button answers.
  asking = question_dialog::ask(&window_, revokeQuestion());
  QDialog* question = shownQuestion(window_);
  ASSERT_NE(question, nullptr);
  clickOnXServer(centreOf(question->findChild<QLabel*>(QStringLiteral("confirmation-dialog-title"))));
  settle();
  EXPECT_TRUE(question->isVisible());
  clickOnXServer(centreOf(question->findChild<QPushButton*>(QStringLiteral("outside-click-confirm"))));
  EXPECT_EQ(runTask(std::move(asking)), std::optional<bool>(true));

  // A dialog the kit was not told to let go stays.
  QDialog* kept = plainDialog(&window_, false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(kept));
  clickOnXServer(outside());
  settle();
  EXPECT_TRUE(kept->isVisible());
  clickOnXServer(centreOf(kept->findChild<QPushButton*>(QStringLiteral("outside-click-ok"))));
  ASSERT_TRUE(waitUntil([&] { return !kept->isVisible(); }));
  EXPECT_EQ(kept->result(), QDialog::Accepted);
  delete kept;

  // A question over a dialog that lets a click dismiss it: the click under
  // both ends the question alone, the next one the dialog.
  QDialog* lower = plainDialog(&window_, true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(lower));
  asking = question_dialog::ask(lower, revokeQuestion());
  ASSERT_NE(shownQuestion(*lower), nullptr);
  clickOnXServer(outside());
  EXPECT_EQ(runTask(std::move(asking)), std::nullopt);
  settle();
  EXPECT_TRUE(lower->isVisible());
  clickOnXServer(outside());
  ASSERT_TRUE(waitUntil([&] { return !lower->isVisible(); }));
  EXPECT_EQ(lower->result(), QDialog::Rejected);
  delete lower;
}

}  // namespace
