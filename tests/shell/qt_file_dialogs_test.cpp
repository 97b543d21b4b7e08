// The app's file dialogs as Qt draws them: every column of the detail view
// readable at the widths the app opens them in.
#include <functional>
#include <optional>

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QPointer>
#include <QTreeView>

#include <gtest/gtest.h>

#include "app/common/detached.h"
#include "app/shell/qt_file_dialogs.h"
#include "app/ui/app_design.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_support.h"
#include "tests/support/theme_shots.h"

namespace {

using test_support::waitUntil;

// Turns a task of any result type into a Task<void> for detached::start, throwing the result away.
// The task comes in by value, so the coroutine frame owns it until the await ends.
template <typename T>
QCoro::Task<void> dropped(QCoro::Task<T> task) {
  (void)co_await std::move(task);
}

TEST(QtFileDialogsView, TheSizeKindAndDateColumnsShowWhole) {
  test_support::TempFolder home;
  // One long name competes with the other columns for room, one short name does not.
  for (const char* name : {"2024년 여름 제주 여행 전체 기록과 사진 메모 & 100% 백업.zip", "짧은.zip"}) {
    QFile file(home.file(QString::fromUtf8(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(123456, 'x'));
  }
  const QByteArray oldHome = qgetenv("HOME");
  // Has to come before the dialog opens: on Unix Qt takes the home folder from HOME, and the row
  // count awaited below is that of the two files written here.
  qputenv("HOME", home.path().toUtf8());
  for (const int width : {1200, 700}) {
    SCOPED_TRACE(width);
    QWidget window;
    AppDesign::install(&window, AppDesign::theme(Brightness::Light));
    window.resize(width, 720);
    window.show();
    // The lambda holds window by reference; dialogs is declared after window and so is destroyed
    // before it.
    QtFileDialogs dialogs([&window] { return &window; });
    detached::start(dropped(dialogs.openFile(QStringLiteral("백업"), {QStringLiteral("zip")})));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      dialog = window.findChild<QFileDialog*>();
      return dialog != nullptr && dialog->isVisible();
    }));
    // "treeView" is the object name Qt gives the detail view inside its own, non-native dialog.
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    // The detail view, as a user switches to it.
    dialog->setViewMode(QFileDialog::Detail);
    // Qt's file model lists a folder in the background. With no rows yet, the check below would
    // measure the headings alone.
    ASSERT_TRUE(waitUntil([&] { return details->model()->rowCount(details->rootIndex()) == 2; }));
    QHeaderView* header = details->header();
    // For columns 1 to 3 the need is the widest of the heading's hint and each row's text: a hint
    // of 60 with texts of 80 and 90 needs 90, so a section of 85 fails. All sections together must
    // also fit the viewport, so that nothing has to be scrolled sideways.
    const auto whole = [&] {
      for (int column = 1; column < 4; ++column) {
        int needed = header->sectionSizeHint(column);
        const QAbstractItemModel* model = details->model();
        for (int row = 0; row < model->rowCount(details->rootIndex()); ++row) {
          const QString text = model->index(row, column, details->rootIndex()).data().toString();
          needed = std::max(needed, details->fontMetrics().horizontalAdvance(text));
        }
        if (header->isSectionHidden(column) || header->sectionSize(column) < needed) {
          return false;
        }
      }
      return header->length() <= details->viewport()->width();
    };
    EXPECT_TRUE(waitUntil(whole)) << "sizes " << header->sectionSize(1) << ", " << header->sectionSize(2) << ", "
                                  << header->sectionSize(3) << " of " << details->viewport()->width();
    EXPECT_GT(header->sectionSize(0), header->sectionSize(1)) << "the names keep the most room";
    if (width == 700) {
      test_support::saveInBothThemes(&window, dialog, QStringLiteral("file-dialog-open"));
    }
    // Closing may delete the dialog or only hide it. The guard turns null on deletion, so both
    // ends can be polled without touching a dead pointer.
    const QPointer<QFileDialog> guard(dialog);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
  }
  qputenv("HOME", oldHome);
}

// Both dialogs keep their share of the window when it is resized under them,
// centred over it, and never shrink past what their columns need.
TEST(QtFileDialogsView, TheDialogsFollowTheirWindow) {
  using Open = std::function<QCoro::Task<std::optional<QString>>(QtFileDialogs&)>;
  const Open opens[] = {
      [](QtFileDialogs& dialogs) { return dialogs.openFile(QStringLiteral("백업"), {QStringLiteral("zip")}); },
      [](QtFileDialogs& dialogs) { return dialogs.saveFile(QStringLiteral("백업 & 100%.json")); },
  };
  for (const Open& open : opens) {
    QWidget window;
    AppDesign::install(&window, AppDesign::theme(Brightness::Light));
    window.resize(1200, 800);
    window.show();
    QtFileDialogs dialogs([&window] { return &window; });
    detached::start(dropped(open(dialogs)));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      dialog = window.findChild<QFileDialog*>();
      return dialog != nullptr && dialog->isVisible();
    }));
    // At 600x400 the dialog is expected larger than its window, 640x420, which is the floor. The
    // last step repeats the first to show that the dialog grows back after having been held there.
    const struct {
      QSize window;
      QSize dialog;
    } steps[] = {
        {{1200, 800}, {960, 600}}, {{800, 500}, {736, 460}}, {{600, 400}, {640, 420}}, {{1200, 800}, {960, 600}}};
    for (const auto& step : steps) {
      window.resize(step.window);
      EXPECT_TRUE(waitUntil([&] { return dialog->size() == step.dialog; }))
          << step.window.width() << " gives " << dialog->width() << "x" << dialog->height();
      // Adds the horizontal and vertical distance between the centres. One pixel off on one axis
      // passes, one pixel on both gives 2 and fails.
      const auto off = [&] { return (dialog->geometry().center() - window.geometry().center()).manhattanLength(); };
      EXPECT_TRUE(waitUntil([&] { return off() <= 1; })) << step.window.width() << " is off by " << off();
    }
    const QPointer<QFileDialog> guard(dialog);
    dialog->reject();
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
  }
}

}  // namespace
