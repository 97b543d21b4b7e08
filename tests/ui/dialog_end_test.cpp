// Awaiting a dialog: one answer, whichever way the dialog ends, and the
// window's registry of open dialogs.
#include <functional>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/dialog_end.h"
#include "qt_printers.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using test_support::runTask;
using test_support::waitUntil;

// Awaits the dialog and counts how often the wait resumed.
QCoro::Task<int> counted(QDialog* dialog, std::shared_ptr<int> resumed) {
  const int result = co_await dialog_end::openAndWait(dialog);
  ++*resumed;
  co_return result;
}

TEST(DialogEnd, ResumesOnceWithTheResultHoweverTheDialogEnds) {
  struct Case {
    const char* name;
    // Ends the dialog; may destroy the parent.
    std::function<void(QDialog*, std::unique_ptr<QWidget>&)> end;
    int result;
  };
  const Case cases[] = {
      {"accepted", [](QDialog* d, auto&) { d->accept(); }, QDialog::Accepted},
      {"finished with a code", [](QDialog* d, auto&) { d->done(7); }, 7},
      {"rejected", [](QDialog* d, auto&) { d->reject(); }, QDialog::Rejected},
      {"escape", [](QDialog* d, auto&) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected},
      {"window closed", [](QDialog* d, auto&) { d->close(); }, QDialog::Rejected},
      {"deleted", [](QDialog* d, auto&) { delete d; }, QDialog::Rejected},
      {"parent destroyed", [](QDialog*, auto& parent) { parent.reset(); }, QDialog::Rejected},
      {"closed twice",
       [](QDialog* d, auto&) {
         d->accept();
         d->reject();
       },
       QDialog::Accepted},
      {"closed by the registry", [](QDialog*, auto& parent) { OpenDialogs::of(parent.get())->closeAll(); },
       QDialog::Rejected},
  };
  for (const Case& c : cases) {
    auto parent = std::make_unique<QWidget>();
    new OpenDialogs(parent.get());
    parent->show();
    const QPointer<QDialog> dialog = new QDialog(parent.get());
    auto resumed = std::make_shared<int>(0);
    QCoro::Task<int> waiting = counted(dialog, resumed);
    ASSERT_TRUE(waitUntil([&] { return dialog && dialog->isVisible(); })) << c.name;
    EXPECT_EQ(OpenDialogs::of(parent.get())->open(), QList<QDialog*>{dialog.data()}) << c.name;
    c.end(dialog, parent);
    EXPECT_EQ(runTask(std::move(waiting), 5s), c.result) << c.name;
    test_support::processEventsFor(20ms);
    EXPECT_EQ(*resumed, 1) << c.name;
    // A dialog awaited this way is deleted once it closed (the test's own
    // stack is no event loop that would run the deletion).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull()) << c.name;
  }
}

TEST(DialogEnd, AMessageBoxAnswersTheRoleOfItsButtonOrNothing) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox*, QPushButton* yes, QPushButton* no, std::unique_ptr<QWidget>&)> end;
    std::optional<QMessageBox::ButtonRole> role;
  };
  const Case cases[] = {
      {"confirmed", [](auto*, QPushButton* yes, auto*, auto&) { yes->click(); }, QMessageBox::AcceptRole},
      {"cancelled", [](auto*, auto*, QPushButton* no, auto&) { no->click(); }, QMessageBox::RejectRole},
      {"escape", [](QMessageBox* box, auto*, auto*, auto&) { QTest::keyClick(box, Qt::Key_Escape); },
       QMessageBox::RejectRole},
      {"parent destroyed", [](auto*, auto*, auto*, auto& parent) { parent.reset(); }, std::nullopt},
      {"closed by the registry", [](auto*, auto*, auto*, auto& parent) { OpenDialogs::of(parent.get())->closeAll(); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto parent = std::make_unique<QWidget>();
    new OpenDialogs(parent.get());
    parent->show();
    auto* box = new QMessageBox(parent.get());
    box->setText(QStringLiteral("기록을 삭제할까요?"));
    QPushButton* no = box->addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(QStringLiteral("삭제"), QMessageBox::AcceptRole);
    auto asking = dialog_end::askMessageBox(box);
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); })) << c.name;
    c.end(box, yes, no, parent);
    EXPECT_EQ(runTask(std::move(asking), 5s), c.role) << c.name;
  }
}

TEST(OpenDialogs, ClosesNestedDialogsNewestFirstAndServesOnlyItsOwnWindow) {
  auto window = std::make_unique<QWidget>();
  auto* registry = new OpenDialogs(window.get());
  auto* inner = new QWidget(window.get());
  window->show();
  auto outer = new QDialog(inner);
  auto outerWait = dialog_end::openAndWait(outer);
  auto nested = new QDialog(outer);
  auto nestedWait = dialog_end::openAndWait(nested);
  // A dialog of another window is not this registry's.
  QWidget elsewhere;
  auto foreign = new QDialog(&elsewhere);
  auto foreignWait = dialog_end::openAndWait(foreign);
  EXPECT_EQ(OpenDialogs::of(nested), registry);
  EXPECT_EQ(OpenDialogs::of(&elsewhere), nullptr);
  EXPECT_EQ(registry->open().size(), 2);

  const QPointer<QDialog> watchNested(nested);
  const QPointer<QDialog> watchOuter(outer);
  std::vector<QString> order;
  QObject::connect(nested, &QDialog::finished, [&] { order.push_back(QStringLiteral("nested")); });
  QObject::connect(outer, &QDialog::finished, [&] { order.push_back(QStringLiteral("outer")); });
  registry->closeAll();
  EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("nested"), QStringLiteral("outer")}));
  EXPECT_EQ(runTask(std::move(nestedWait)), QDialog::Rejected);
  EXPECT_EQ(runTask(std::move(outerWait)), QDialog::Rejected);
  EXPECT_TRUE(registry->open().isEmpty());
  EXPECT_TRUE(foreign->isVisible());
  foreign->accept();
  EXPECT_EQ(runTask(std::move(foreignWait)), QDialog::Accepted);
}

}  // namespace
