// The local AI access dialog's widgets over the real controller and the MCP
// server stand-in: keys, the discard question on Escape, no token on screen,
// and how it looks, light and dark, stopped and running.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_design.h"
#include "app/account/diary_local_mcp_dialog.h"
#include "tests/access/local/child_processes.h"
#include "tests/access/local/mcp_fixture.h"
#include "tests/support/fake_clipboard.h"
#include "test_support.h"
#include "theme_shots.h"

namespace {

using namespace std::chrono_literals;

using test_support::FakeClipboard;

template <typename T = QWidget>
T* find(QWidget* root, const char* key) {
  return root->findChild<T*>(QString::fromLatin1(key));
}

class LocalMcpDialogView : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = std::make_unique<DiaryLocalMcpController>(access_test::mcpFixtureControllerOptions());
    test_support::runTask(controller_->selectWorkspace(QStringLiteral("b2721c91-23b0-41ce-9843-dc5a9c902386")));
  }

  void TearDown() override {
    dialog_.reset();
    test_support::runTask(controller_->close());
    EXPECT_TRUE(test_support::waitUntil([] { return access_test::childProcessIds().isEmpty(); }));
  }

  void openDialog(Brightness brightness) {
    AppDesign::install(nullptr, AppDesign::theme(brightness));
    DiaryLocalMcpDialogConfig config;
    config.controller = controller_.get();
    config.workspaceName = QStringLiteral("내 보관함");
    config.mcpPermission = QStringLiteral("read");
    config.isCurrent = [] { return true; };
    config.onPermissionChanged = [](QString) -> QCoro::Task<void> { co_return; };
    config.onPortSaved = [](int) -> QCoro::Task<void> { co_return; };
    dialog_ = std::make_unique<DiaryLocalMcpDialog>(config, clipboard_);
    AppDesign::install(dialog_.get(), AppDesign::theme(brightness));
    dialog_->resize(560, 900);
    dialog_->show();
    ASSERT_TRUE(test_support::waitUntil([this] { return controller_->hasLaunchConfiguration(); }));
  }

  void startServer() {
    fixture_.emplace(access_test::kMcpFixtureVariable, QStringLiteral("ready"));
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-http-start"), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([this] { return controller_->status() == DiaryLocalMcpStatus::running; }));
  }

  std::unique_ptr<DiaryLocalMcpController> controller_;
  std::unique_ptr<DiaryLocalMcpDialog> dialog_;
  FakeClipboard clipboard_;
  std::optional<access_test::ScopedEnv> fixture_;
};

TEST_F(LocalMcpDialogView, ShowsEveryPartUnderItsKey) {
  openDialog(Brightness::Light);
  for (const char* key :
       {"diary-local-mcp-permission-disabled", "diary-local-mcp-permission-read", "diary-local-mcp-permission-write",
        "diary-local-mcp-http-status", "diary-local-mcp-http-port", "diary-local-mcp-save-port",
        "diary-local-mcp-http-start", "diary-local-mcp-http-stop", "diary-local-mcp-copy-http",
        "diary-local-mcp-stdio-section", "diary-local-mcp-stdio-toggle", "diary-local-mcp-stdio-config"}) {
    EXPECT_NE(find(dialog_.get(), key), nullptr) << key;
  }
  EXPECT_TRUE(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-permission-read")->isChecked());
  EXPECT_EQ(find<QLabel>(dialog_.get(), "diary-local-mcp-http-status")->text(), QStringLiteral("상태: 중지됨"));
  EXPECT_FALSE(find(dialog_.get(), "diary-local-mcp-stdio-config")->isVisible());
  QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-stdio-toggle"), Qt::LeftButton);
  EXPECT_TRUE(find(dialog_.get(), "diary-local-mcp-stdio-config")->isVisible());
  test_support::saveInBothThemes(dialog_.get(), dialog_.get(), QStringLiteral("local-mcp-dialog-stopped"));
}

TEST_F(LocalMcpDialogView, EscapeWithAnUnsavedPortAsksFirst) {
  openDialog(Brightness::Light);
  auto* port = find<QLineEdit>(dialog_.get(), "diary-local-mcp-http-port");
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("9000"));
  EXPECT_TRUE(find(dialog_.get(), "diary-local-mcp-port-unsaved")->isVisible());
  QTest::keyClick(dialog_.get(), Qt::Key_Escape);
  QMessageBox* question = nullptr;
  ASSERT_TRUE(test_support::waitUntil([&] {
    question = dialog_->findChild<QMessageBox*>();
    return question != nullptr && question->isVisible();
  }));
  QTest::mouseClick(find<QAbstractButton>(question, "diary-local-mcp-continue-editing"), Qt::LeftButton);
  ASSERT_TRUE(test_support::waitUntil([this] { return !dialog_->state()->isConfirmingClose(); }));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(port->text(), QStringLiteral("9000"));
  EXPECT_EQ(controller_->port(), 0);
}

TEST_F(LocalMcpDialogView, NeverShowsTheTokenItCopies) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    openDialog(brightness);
    startServer();
    QTest::mouseClick(find<QAbstractButton>(dialog_.get(), "diary-local-mcp-copy-http"), Qt::LeftButton);
    const qsizetype bearer = clipboard_.text_.indexOf(QStringLiteral("Bearer "));
    ASSERT_GE(bearer, 0);
    const QString token = clipboard_.text_.mid(bearer + 7, 43);
    for (QWidget* widget : dialog_->findChildren<QWidget*>()) {
      EXPECT_FALSE(widget->accessibleName().contains(token));
      if (auto* label = qobject_cast<QLabel*>(widget)) {
        EXPECT_FALSE(label->text().contains(token));
      }
      if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        EXPECT_FALSE(field->text().contains(token));
      }
    }
    EXPECT_EQ(find<QLabel>(dialog_.get(), "diary-local-mcp-http-status")->text(), QStringLiteral("상태: 실행 중"));
    test_support::saveScreenshot(dialog_.get(), brightness == Brightness::Light
                                                    ? QStringLiteral("local-mcp-dialog-running-light")
                                                    : QStringLiteral("local-mcp-dialog-running-dark"));
    test_support::runTask(controller_->stop());
    dialog_.reset();
  }
}

}  // namespace
