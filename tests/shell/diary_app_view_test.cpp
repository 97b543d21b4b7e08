#include <cmath>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>
#include <QScrollBar>
#include <QStyle>
#include <QScrollArea>
#include <QToolButton>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_motion.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/common/detached.h"
#include "app/ui/theme_controls.h"
#include "app/ui/theme_fade.h"
#include "app/shell/diary_app_dialogs.h"
#include "app/shell/diary_app_view.h"
#include "fake_sign_in.h"
#include "hostile_texts.h"
#include "icon_shapes.h"
#include "keyboard_place.h"
#include "service_answers.h"
#include "shell_fixture.h"
#include "user_input.h"

namespace shell_test {
namespace {

using test_support::waitUntil;

class DiaryAppView : public ShellFixture {
 protected:
  DiaryApp& show(std::chrono::milliseconds hintDelay = std::chrono::seconds(10)) {
    host = std::make_shared<DiaryAppDialogHost>();
    app = std::make_unique<DiaryApp>(services(host, hintDelay), host, nullptr);
    app->resize(960, 640);
    app->show();
    return *app;
  }
  void TearDown() override {
    app.reset();
    ShellFixture::TearDown();
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return app->findChild<T*>(key);
  }
  QAction* row(const char* key) const { return app->appMenu()->findChild<QAction*>(QString::fromLatin1(key)); }
  bool settled() {
    return waitUntil([this] { return !app->state().loading; }, std::chrono::seconds(20));
  }
  // The open dialog of that key, once shown.
  template <typename T>
  T* dialog(const char* key) const {
    T* found = nullptr;
    waitUntil([&] {
      found = app->findChild<T*>(QString::fromLatin1(key));
      return found != nullptr && found->isVisible();
    });
    return found;
  }
  // Shoots the widget in light and then dark; the app starts in system mode,
  // where the first toggle gives dark.
  void shoot(QWidget* widget, const QString& name) {
    auto* toggle = app->findChild<ThemeToggle*>();
    while (app->themeMode() != ThemeMode::Light) {
      toggle->click();
    }
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(widget, name + QStringLiteral("-light"));
    toggle->click();
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(widget, name + QStringLiteral("-dark"));
  }

  // Until the old theme's colours have faded out.
  void settleTheme() {
    test_support::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(
        waitUntil([this] { return app->findChild<QWidget*>(QString::fromLatin1(theme_fade::kKey)) == nullptr; }));
  }

  std::shared_ptr<DiaryAppDialogHost> host;
  std::unique_ptr<DiaryApp> app;
};

TEST_F(DiaryAppView, LoadingShowsItsMessageThenTheHintAndTheTitleFollowsTheOpenVault) {
  holdOpens = true;
  show(std::chrono::milliseconds(50));
  auto* message = find<QLabel>(QStringLiteral("diary-app-loading-message"));
  ASSERT_TRUE(waitUntil([&] { return message->text() == QStringLiteral("이 기기의 보관함을 열고 있습니다…"); }));
  ASSERT_TRUE(waitUntil([&] { return find<QLabel>(QStringLiteral("diary-app-loading-hint"))->isVisible(); }));
  EXPECT_FALSE(row("diary-menu-workspaces")->isEnabled());
  EXPECT_FALSE(row("diary-menu-new")->isEnabled());
  EXPECT_EQ(find<ElidedText>(QStringLiteral("diary-app-title"))->toolTip(), QStringLiteral("내 보관함"));
  EXPECT_EQ(find<QLabel>(QStringLiteral("diary-brand-icon"))->size(), QSize(24, 24));
  shoot(app.get(), QStringLiteral("shell-loading"));
  gate->release(0);
  ASSERT_TRUE(settled());
  EXPECT_TRUE(app->workspace() != nullptr && app->workspace()->isVisible());
  EXPECT_TRUE(row("diary-menu-workspaces")->isEnabled());
  EXPECT_FALSE(row("diary-menu-organization")->isEnabled());
}

// The loading view: the bar, 24 px, the message, 12 px and the hint only
// while the hint shows, 16 px, "화면 설정"; the failure view: the failure,
// 8 px and the system's words when there are any, 16 px, "다시 열기". No
// spacing of the style's own, at the app's width and at 700 px.
TEST_F(DiaryAppView, TheLoadingAndFailureViewsKeepTheirGaps) {
  // From the bottom of `upper` to the top of `lower`.
  const auto gap = [](QWidget* upper, QWidget* lower) {
    return lower->mapTo(upper->window(), QPoint()).y() - upper->mapTo(upper->window(), QPoint(0, upper->height())).y();
  };
  for (const int width : {960, 700}) {
    SCOPED_TRACE(width);
    app.reset();
    restart();
    holdOpens = true;
    openFailure.reset();
    show();
    app->resize(width, 640);
    auto* loading = find(QStringLiteral("diary-app-loading"));
    auto* message = find<QLabel>(QStringLiteral("diary-app-loading-message"));
    auto* hint = find<QLabel>(QStringLiteral("diary-app-loading-hint"));
    auto* settings = find<QPushButton>(QStringLiteral("diary-app-loading-settings"));
    auto* bar = loading->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitUntil([&] { return message->isVisible() && !apis.empty(); }));
    ASSERT_FALSE(hint->isVisible());
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(gap(bar, message), 24);
    EXPECT_EQ(gap(message, settings), 16) << "without the hint";
    app->state().showLoadingHint = true;
    app->state().notifyChanged();
    ASSERT_TRUE(waitUntil([&] { return hint->isVisible(); }));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(gap(message, hint), 12);
    EXPECT_EQ(gap(hint, settings), 16);

    holdOpens = false;
    gate->release(0);
    ASSERT_TRUE(settled());
    openFailure = QStringLiteral("열 수 없습니다.");
    app->state().reopen();
    auto* text = find<QLabel>(QStringLiteral("diary-app-failure-text"));
    auto* detail = find<QLabel>(QStringLiteral("diary-app-failure-detail"));
    auto* reopen = find<QPushButton>(QStringLiteral("diary-app-reopen"));
    ASSERT_TRUE(waitUntil([&] { return reopen->isVisible() && !app->state().loading; }, std::chrono::seconds(20)));
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(gap(text, reopen), 16);
    app->state().openErrorDetail = QStringLiteral("spawn: EACCES");
    app->state().notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(detail->isVisible());
    EXPECT_EQ(gap(text, detail), 8);
    EXPECT_EQ(gap(detail, reopen), 16);
  }
}

// A failure too long for a short window scrolls as a whole: its text is
// never cut, and Tab brings "다시 열기" into view.
TEST_F(DiaryAppView, AFailureTooLongForAShortWindowScrollsToItsButton) {
  QString sentences;
  for (int i = 0; i < 12; ++i) {
    sentences += QStringLiteral("로컬 런타임을 시작하지 못했습니다. 설치 폴더와 권한을 확인해 주세요. ");
  }
  const struct {
    const char* name;
    QString failure;
  } cases[] = {{"twelve sentences", sentences.trimmed()},
               {"screen text", QStringLiteral("열 수 없습니다: ") + hostile_texts::screenText()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    restart();
    openFailure = c.failure;
    show();
    app->resize(700, 300);
    ASSERT_TRUE(settled());
    auto* failure = find<QScrollArea>(QStringLiteral("diary-app-failure"));
    auto* text = find<QLabel>(QStringLiteral("diary-app-failure-text"));
    auto* reopen = find<QPushButton>(QStringLiteral("diary-app-reopen"));
    ASSERT_NE(failure, nullptr) << "the failure view does not scroll";
    ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));
    test_support::processEventsFor(std::chrono::milliseconds(30));
    EXPECT_EQ(text->text(), c.failure);
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the failure is cut";
    EXPECT_LE(app->minimumSizeHint().width(), 700);
    if (&c == &cases[0]) {
      shoot(app.get(), QStringLiteral("shell-failure-short"));
    }
    app->activateWindow();
    app->findChild<ThemeToggle*>()->setFocus(Qt::TabFocusReason);
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < 12 && focus != reopen; ++i) {
      QTest::keyClick(focus != nullptr ? focus : app.get(), Qt::Key_Tab);
      focus = QApplication::focusWidget();
    }
    ASSERT_EQ(focus, reopen) << "Tab never reaches 다시 열기";
    const QRect shown(reopen->mapTo(failure->viewport(), QPoint()), reopen->size());
    EXPECT_TRUE(failure->viewport()->rect().contains(shown)) << "다시 열기 is out of view";
  }
}

// The lines that change by themselves are read out as their text: no word of
// English is added to them for assistive technology.
TEST_F(DiaryAppView, LiveLinesAreReadAsTheirTextAlone) {
  holdOpens = true;
  show();
  auto* message = find<QLabel>(QStringLiteral("diary-app-loading-message"));
  ASSERT_TRUE(waitUntil([&] { return message->isVisible() && !apis.empty(); }));
  app->state().feedback(hostile_texts::byName("everything"));
  gate->release(0);
  ASSERT_TRUE(waitUntil([&] { return !app->state().loading; }, std::chrono::seconds(20)));
  row("diary-menu-new")->trigger();
  auto* asked = dialog<NewVaultDialog>("diary-new-vault");
  ASSERT_NE(asked, nullptr);
  auto* field = asked->findChild<QLineEdit*>(QStringLiteral("diary-new-vault-name"));
  field->setText(QStringLiteral("여행\t기록"));
  QTest::keyClick(field, Qt::Key_Return);
  auto* error = asked->findChild<QLabel*>(QStringLiteral("diary-new-vault-error"));
  ASSERT_TRUE(waitUntil([&] { return error->isVisible(); }));
  for (QLabel* line : {message, find<QLabel>(QStringLiteral("diary-app-banner-text")), error}) {
    SCOPED_TRACE(line->objectName().toStdString());
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(line);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), line->text());
    EXPECT_EQ(read->text(QAccessible::Description), QString());
  }
  QTest::keyClick(field, Qt::Key_Escape);
}

TEST_F(DiaryAppView, TheFailureViewReopensTheReturnVault) {
  catalogueFailure = QStringLiteral("기존 보관함 목록을 읽을 수 없습니다.");
  show();
  ASSERT_TRUE(settled());
  auto* text = find<QLabel>(QStringLiteral("diary-app-failure-text"));
  ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));
  EXPECT_EQ(text->text(), QStringLiteral("기존 보관함 목록을 읽을 수 없습니다."));
  shoot(app.get(), QStringLiteral("shell-failure"));
  find<QPushButton>(QStringLiteral("diary-app-reopen"))->click();
  ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); },
                        std::chrono::seconds(20)));
  EXPECT_EQ(catalogueRuns, 1);
}

// "다시 열기" pressed by keys goes with the failure view: while the vault
// opens, the keyboard is on the loading view's "화면 설정", not on the view's
// scroll area; once the workspace shows a control (its own "다시 시도" when
// the vault fails too, or the open vault's screen), it is on one in view,
// with its ring, not on the workspace as a whole.
TEST_F(DiaryAppView, ReopeningByKeysStartsTheKeyboardOnAControlOfTheWorkspace) {
  const struct {
    const char* name;
    bool vaultOpens;
    // The control the keyboard goes on from, where only one can take it.
    const char* lands;
  } cases[] = {{"the vault fails to open", false, "diary-retry-open"}, {"the vault opens", true, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    catalogueFailure = QStringLiteral("기존 보관함 목록을 읽을 수 없습니다.");
    holdOpens = true;
    vaultAnswers = [&c](FakeDiaryApi& api) {
      if (c.vaultOpens) {
        Json state = Json::parse(R"({"name":"내 보관함","timeZone":"Asia/Seoul","todayDate":"2024-05-02"})");
        state["dataRevision"] = 3;
        state["workspaceId"] = kDefaultId.toStdString();
        api.answerAlways(QStringLiteral("state"), state);
      }
    };
    show();
    ASSERT_TRUE(settled());
    app->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return app->isActiveWindow(); }));
    auto* reopen = find<QPushButton>(QStringLiteral("diary-app-reopen"));
    ASSERT_TRUE(waitUntil([&] { return reopen->isVisible(); }));
    reopen->setFocus(Qt::TabFocusReason);
    const std::size_t opened = apis.size();
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return apis.size() > opened; }));
    EXPECT_TRUE(waitUntil([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && focus->objectName() == QStringLiteral("diary-app-loading-settings") &&
             test_support::keyboardPlaceFault(app.get()).isEmpty();
    })) << test_support::keyboardHolder()
        << " " << test_support::keyboardPlaceFault(app.get()).toStdString();
    gate->release(apis.size() - 1);
    ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); },
                          std::chrono::seconds(20)));
    if (!c.vaultOpens) {
      ASSERT_TRUE(waitUntil([&] {
        test_support::failHeldCalls();
        return !app->workspace()->state().opening;
      }));
    }
    EXPECT_TRUE(waitUntil([&] {
      QWidget* focus = QApplication::focusWidget();
      return focus != nullptr && app->workspace()->isAncestorOf(focus) &&
             test_support::keyboardPlaceFault(app.get()).isEmpty();
    })) << test_support::keyboardHolder()
        << " " << test_support::keyboardPlaceFault(app.get()).toStdString();
    if (c.lands != nullptr) {
      ASSERT_NE(QApplication::focusWidget(), nullptr);
      EXPECT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.lands));
    }
    app.reset();
  }
}

TEST_F(DiaryAppView, TheFailureViewShowsTheSystemsWordsAsPlainTextUnderItsOwn) {
  catalogueDetail = QStringLiteral("execvp: <b>No such file</b> or directory");
  catalogueFailure = QStringLiteral("로컬 일기 런타임을 찾을 수 없습니다.");
  show();
  ASSERT_TRUE(settled());
  auto* text = find<QLabel>(QStringLiteral("diary-app-failure-text"));
  auto* detail = find<QLabel>(QStringLiteral("diary-app-failure-detail"));
  ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));
  EXPECT_EQ(text->text(), QStringLiteral("로컬 일기 런타임을 찾을 수 없습니다."));
  EXPECT_TRUE(detail->isVisible());
  EXPECT_EQ(detail->text(), *catalogueDetail);
  EXPECT_EQ(detail->textFormat(), Qt::PlainText);
  shoot(app.get(), QStringLiteral("shell-failure-detail"));
  find<QPushButton>(QStringLiteral("diary-app-reopen"))->click();
  ASSERT_TRUE(waitUntil([&] { return app->workspace() != nullptr && app->workspace()->isVisible(); },
                        std::chrono::seconds(20)));
  EXPECT_FALSE(detail->isVisible());
}

TEST_F(DiaryAppView, TheChooserListsVaultsAndClosesWithAnotherOpen) {
  storeState(
      QStringLiteral("[\"local-workspaces\"]"),
      Json{
          {"workspaces",
           Json::array(
               {Json{
                    {"id", "0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f"},
                    {"name",
                     "아주 긴 이름의 여행 기록 보관함 — 2024년부터 2026년까지의 모든 여정과 사진 메모, 가족과 친구들의 "
                     "이야기, 그리고 다시 가고 싶은 곳들의 목록"}},
                Json{{"id", "1f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f"}, {"name", "첫 줄\n둘째 줄 & 100%\n셋째 줄"}}})}});
  show();
  ASSERT_TRUE(settled());
  row("diary-menu-workspaces")->trigger();
  auto* chooser = dialog<VaultChooserDialog>("diary-vault-chooser");
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(chooser->width(), 420);
  auto* first = chooser->findChild<QAbstractButton*>(QStringLiteral("diary-vault-row-0"));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->toolTip().startsWith(QStringLiteral("아주 긴 이름")));
  // A long name and one of three lines both keep to two lines, the second
  // ending in an ellipsis, and both lines show whole.
  for (const char* id : {"0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f", "1f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f"}) {
    SCOPED_TRACE(id);
    auto* title = chooser->findChild<ElidedText*>(QStringLiteral("diary-vault-row-title-") + QString::fromLatin1(id));
    ASSERT_NE(title, nullptr);
    const QStringList lines = title->shownLines(title->width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(u'…')) << lines.last().toStdString();
    // The name keeps inside the dialog: it is never cut at the dialog's edge.
    EXPECT_LE(title->mapTo(chooser, QPoint(title->width(), 0)).x(), chooser->width());
    // Lines are laid out at the font's fractional line spacing.
    EXPECT_GE(title->height(), std::ceil(2 * QFontMetricsF(title->font()).lineSpacing()));
  }
  EXPECT_EQ(chooser->findChild<QLabel*>(QStringLiteral("diary-vault-note"))->text(),
            QStringLiteral("서버 보관함은 계정을 연결한 뒤 열 수 있습니다."));
  shoot(chooser, QStringLiteral("shell-chooser"));
  // Another open closes every dialog before it goes on.
  const QPointer<VaultChooserDialog> guard(chooser);
  detached::start(app->state().openLocal(kDefaultId, QStringLiteral("내 보관함")));
  ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
  ASSERT_TRUE(settled());
}

// The chooser opens with the keyboard on its first vault, ringed when it was
// opened from the keyboard, so that Enter opens that vault instead of closing
// the chooser; Tab goes through the rows to "닫기" and back.
TEST_F(DiaryAppView, TheChooserOpensWithTheKeyboardOnItsFirstVault) {
  const QString otherId = QStringLiteral("0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d5e6f");
  storeState(QStringLiteral("[\"local-workspaces\"]"),
             Json{{"workspaces", Json::array({Json{{"id", otherId.toStdString()}, {"name", "둘째 & %1"}}})}});
  show();
  ASSERT_TRUE(settled());
  auto* menuButton = find<QAbstractButton>(QStringLiteral("diary-app-menu"));
  ASSERT_NE(menuButton, nullptr);
  QMenu* menu = app->appMenu();
  QAction* chooserRow = row("diary-menu-workspaces");
  // The menu's row reached with the arrows and pressed with Return.
  const auto byKeys = [&] {
    menuButton->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menuButton, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    for (int i = 0; i < 12 && menu->activeAction() != chooserRow; ++i) {
      QTest::keyClick(menu, Qt::Key_Down);
    }
    ASSERT_EQ(menu->activeAction(), chooserRow);
    QTest::keyClick(menu, Qt::Key_Return);
  };
  // The menu's row clicked.
  const auto byMouse = [&] {
    QTest::mouseClick(menuButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chooserRow).center());
  };
  struct Case {
    const char* name;
    std::function<void()> open;
    Qt::Key key;
    bool ring;
  };
  const Case cases[] = {{"keys, Return", byKeys, Qt::Key_Return, true},
                        {"mouse, Enter", byMouse, Qt::Key_Enter, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t opensBefore = opens.size();
    c.open();
    auto* chooser = dialog<VaultChooserDialog>("diary-vault-chooser");
    ASSERT_NE(chooser, nullptr);
    auto* first = chooser->findChild<QAbstractButton*>(QStringLiteral("diary-vault-row-0"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == first; }))
        << "focus on "
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(focus_ring::showsFocusRing(first), c.ring);
    // Tab order: every row, then "닫기", then round to the first row.
    QStringList order;
    for (int i = 0; i < 3; ++i) {
      order << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    order << QApplication::focusWidget()->objectName();
    EXPECT_EQ(order, (QStringList{QStringLiteral("diary-vault-row-0"), QStringLiteral("diary-vault-row-1"),
                                  QStringLiteral("diary-vault-chooser-close"), QStringLiteral("diary-vault-row-0")}));
    ASSERT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(focus_ring::showsFocusRing(first));
    const QString chosen = first->toolTip();
    const QPointer<VaultChooserDialog> guard(chooser);
    QTest::keyClick(first, c.key);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return opens.size() > opensBefore; })) << "the chooser closed without a choice";
    EXPECT_EQ(opens.back().name, chosen);
    ASSERT_TRUE(settled());
  }
}

// A list longer than the chooser scrolls under the wheel over its rows, and
// shows the row the keyboard reaches.
TEST_F(DiaryAppView, TheChoosersLongListScrollsByWheelAndToTheRowTabReaches) {
  Json vaults = Json::array();
  for (int i = 0; i < 30; ++i) {
    vaults.push_back(
        Json{{"id", QStringLiteral("0f3b0c1e-8a4d-4c2b-9e6f-1a2b3c4d%1").arg(i, 4, 10, QLatin1Char('0')).toStdString()},
             {"name", test_support::numbered("보관함 ", i)}});
  }
  storeState(QStringLiteral("[\"local-workspaces\"]"), Json{{"workspaces", vaults}});
  show();
  ASSERT_TRUE(settled());
  row("diary-menu-workspaces")->trigger();
  auto* chooser = dialog<VaultChooserDialog>("diary-vault-chooser");
  ASSERT_NE(chooser, nullptr);
  auto* scroll = chooser->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  auto* first = chooser->findChild<QAbstractButton*>(QStringLiteral("diary-vault-row-0"));
  ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == first; }));
  // The wheel over a row reaches the list's viewport, as a row takes none.
  const QPoint at = first->mapTo(scroll->viewport(), QPoint(10, 10));
  QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll->viewport(), &wheel);
  EXPECT_GT(bar->value(), 0);
  EXPECT_EQ(QApplication::focusWidget(), first);
  // Back from the first row past "닫기" to the last row, which comes into view.
  QTest::keyClick(first, Qt::Key_Backtab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  auto* last = chooser->findChild<QAbstractButton*>(QStringLiteral("diary-vault-row-30"));
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(QApplication::focusWidget(), last);
  const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "the focused row is out of view";
}

TEST_F(DiaryAppView, NewVaultKeepsABlankNameAndCreatesATrimmedOne) {
  show();
  ASSERT_TRUE(settled());
  row("diary-menu-new")->trigger();
  auto* asked = dialog<NewVaultDialog>("diary-new-vault");
  ASSERT_NE(asked, nullptr);
  auto* field = asked->findChild<QLineEdit*>(QStringLiteral("diary-new-vault-name"));
  EXPECT_EQ(field->text(), QStringLiteral("새 보관함"));
  EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  shoot(asked, QStringLiteral("shell-new-vault"));
  // The opener takes 255 UTF-16 units: a paste of 128 emoji keeps 127 whole
  // ones, never half of the last.
  const QString emoji = QStringLiteral("\U0001F600");
  QApplication::clipboard()->setText(emoji.repeated(128));
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
  QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
  EXPECT_EQ(field->text(), emoji.repeated(127));
  field->setText(QStringLiteral("   "));
  asked->findChild<QPushButton*>(QStringLiteral("diary-new-vault-create"))->click();
  test_support::processEventsFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(asked->isVisible());
  field->setText(QStringLiteral("  여행  "));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return app->state().workspaceName == QStringLiteral("여행") && !app->state().loading; },
                        std::chrono::seconds(20)));
  EXPECT_TRUE(opens.back().create);
}

// A pasted tab or other control character would reach the opener, which
// refuses it in its own English words: the dialog keeps such a name and says
// why. A pasted line break is a space in the one-line field, and a name of
// outside text otherwise opens as typed.
TEST_F(DiaryAppView, NewVaultKeepsANameWithControlCharactersAndSaysWhy) {
  show();
  ASSERT_TRUE(settled());
  const QString hostile = QStringLiteral("R&D %1 \U0001F600 ") + QStringLiteral("가").repeated(110);
  const struct {
    const char* name;
    QString pasted;
    std::optional<QString> opensAs;
  } cases[] = {
      {"tab", QStringLiteral("여행\t기록"), std::nullopt},
      {"DEL", QStringLiteral("여행\u007f기록"), std::nullopt},
      {"line feed", QStringLiteral("여행\n기록"), QStringLiteral("여행 기록")},
      {"hostile but allowed", hostile, hostile.trimmed()},
  };
  // Gone before the next round looks for a dialog of that key.
  const auto dialogGone = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return app->findChild<NewVaultDialog*>(QStringLiteral("diary-new-vault")) == nullptr;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t opened = opens.size();
    row("diary-menu-new")->trigger();
    auto* asked = dialog<NewVaultDialog>("diary-new-vault");
    ASSERT_NE(asked, nullptr);
    auto* field = asked->findChild<QLineEdit*>(QStringLiteral("diary-new-vault-name"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    QApplication::clipboard()->setText(c.pasted);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::SelectAll);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    if (c.opensAs) {
      ASSERT_TRUE(waitUntil([&] { return app->state().workspaceName == *c.opensAs && !app->state().loading; },
                            std::chrono::seconds(20)));
      EXPECT_FALSE(app->state().openError.has_value());
      EXPECT_EQ(find<ElidedText>(QStringLiteral("diary-app-title"))->toolTip(), *c.opensAs);
      ASSERT_TRUE(waitUntil(dialogGone));
      continue;
    }
    test_support::processEventsFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(asked->isVisible());
    EXPECT_EQ(opens.size(), opened);
    auto* error = asked->findChild<QLabel*>(QStringLiteral("diary-new-vault-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("이름에 줄바꿈이나 탭 같은 제어 문자는 넣을 수 없습니다."));
    // The wrapped line shows whole: the dialog grew for it.
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_GE(error->height(), error->heightForWidth(error->width()));
    EXPECT_LE(error->geometry().bottom(), error->parentWidget()->height());
    // So it does in the dialog made as small as it lets itself be.
    const QSize shown = asked->size();
    asked->resize(asked->minimumSize());
    test_support::processEventsFor(std::chrono::milliseconds(20));
    EXPECT_GE(error->height(), error->heightForWidth(error->width())) << asked->width() << "×" << asked->height();
    EXPECT_LE(error->geometry().bottom(), error->parentWidget()->height());
    asked->resize(shown);
    test_support::processEventsFor(std::chrono::milliseconds(20));
    if (&c == &cases[0]) {
      shoot(asked, QStringLiteral("shell-new-vault-refused"));
    }
    // Typing mends the name and takes the line away.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    EXPECT_FALSE(error->isVisible());
    asked->findChild<QPushButton*>(QStringLiteral("diary-new-vault-cancel"))->click();
    ASSERT_TRUE(waitUntil(dialogGone));
  }
}

TEST_F(DiaryAppView, TheBackActionClosesAPageOrTheSignInScreenFirst) {
  show();
  ASSERT_TRUE(settled());
  DiaryAppState& s = app->state();
  s.page = ManagementPage::Settings;
  s.notifyChanged();
  EXPECT_FALSE(find(QStringLiteral("diary-app-body"))->isVisible());
  QTest::keyClick(app.get(), Qt::Key_Back);
  EXPECT_FALSE(s.page);
  EXPECT_TRUE(find(QStringLiteral("diary-app-body"))->isVisible());

  s.loginVisible = true;
  s.loginReturnPage = ManagementPage::Account;
  s.session().setBusy(true);
  s.notifyChanged();
  EXPECT_FALSE(app->findChild<QToolButton*>(QStringLiteral("diary-app-menu"))->isEnabled());
  QTest::keyClick(app.get(), Qt::Key_Back);
  EXPECT_TRUE(s.loginVisible);
  s.session().setBusy(false);
  QTest::mouseClick(find(QStringLiteral("diary-app-login")), Qt::BackButton);
  EXPECT_FALSE(s.loginVisible);
  EXPECT_EQ(s.page, ManagementPage::Account);
  // With nothing over the workspace the app may leave.
  s.page.reset();
  EXPECT_FALSE(s.back());
}

// A page laid over the workspace takes the keyboard, whichever way it was
// opened, and closing it gives the keyboard back to the control that opened
// it: the controls under the page are hidden and take no keys.
TEST_F(DiaryAppView, APageTakesTheKeyboardAndTheBackActionGivesItBack) {
  show();
  ASSERT_TRUE(settled());
  app->activateWindow();
  DiaryAppState& s = app->state();
  auto* menu = find<QToolButton>(QStringLiteral("diary-app-menu"));
  const auto focused = [] { return QApplication::focusWidget(); };
  const auto onPage = [&] {
    QWidget* page = find(QStringLiteral("diary-app-page"));
    return page != nullptr && page->isVisible() && focused() != nullptr && page->isAncestorOf(focused()) &&
           focused()->isVisible();
  };
  for (const ManagementPage page : {ManagementPage::Settings, ManagementPage::Account}) {
    SCOPED_TRACE(static_cast<int>(page));
    menu->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), menu);
    s.openPage(page);
    ASSERT_TRUE(waitUntil(onPage));
    // A key goes to the page, not to a hidden control of the body.
    QWidget* first = focused();
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(waitUntil(onPage));
    QTest::keyClick(app.get(), Qt::Key_Back);
    ASSERT_FALSE(s.page);
    EXPECT_TRUE(waitUntil([&] { return focused() == menu; }));
  }
  // From one page to the next the keyboard stays on the pages and then goes
  // back to where it was before the first.
  menu->setFocus(Qt::TabFocusReason);
  s.openPage(ManagementPage::Settings);
  ASSERT_TRUE(waitUntil(onPage));
  s.openPage(ManagementPage::Account);
  ASSERT_TRUE(waitUntil([&] { return onPage() && find(QStringLiteral("diary-management-계정")) != nullptr; }));
  find<QPushButton>(QStringLiteral("diary-management-back"))->click();
  EXPECT_TRUE(waitUntil([&] { return focused() == menu; }));
}

// Escape and Alt+Left are the back action on a page and on the sign-in
// screen: each closes what is shown over the workspace, one layer at a time,
// and the keyboard goes back to the control that opened it. A menu or a
// dialog open over the page takes the key itself, a sign-in at work keeps
// the screen, and with nothing over the workspace the keys stay its own.
TEST_F(DiaryAppView, EscapeAndAltLeftGoBackToTheControlThatOpenedThePage) {
  show();
  ASSERT_TRUE(settled());
  app->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return app->isActiveWindow(); }));
  DiaryAppState& s = app->state();
  auto* menu = find<QToolButton>(QStringLiteral("diary-app-menu"));
  const auto focusedKey = [] {
    QWidget* now = QApplication::focusWidget();
    return now != nullptr ? now->objectName() : QString();
  };
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Alt+Left", Qt::Key_Left, Qt::AltModifier}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    // The account page, opened from the app menu by keys.
    menu->setFocus(Qt::TabFocusReason);
    test_support::chooseInNextMenu(QStringLiteral("diary-menu-account"));
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return s.page == ManagementPage::Account && !app->appMenu()->isVisible(); }));
    // The window takes the activation back from the closed menu, as a
    // desktop's window manager hands it back; the offscreen platform, on a
    // busy machine, sometimes does not.
    app->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return app->isActiveWindow(); }));
    // Once the page has taken the keyboard.
    ASSERT_TRUE(waitUntil([&] {
      QWidget* page = find(QStringLiteral("diary-app-page"));
      QWidget* now = QApplication::focusWidget();
      auto* signIn = find<QPushButton>(QStringLiteral("diary-account-sign-in"));
      return s.page == ManagementPage::Account && now != nullptr && page->isAncestorOf(now) && signIn != nullptr &&
             signIn->isVisible();
    }));

    // A menu open over the page takes the key, which goes to it as the
    // window system sends it; the page stays.
    menu->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return app->appMenu()->isVisible(); }));
    QTest::keyClick(app->appMenu(), k.key, k.modifiers);
    EXPECT_EQ(s.page, ManagementPage::Account);
    app->appMenu()->hide();
    ASSERT_TRUE(waitUntil([&] { return !app->appMenu()->isVisible(); }));

    // A dialog open over the page takes the key; the page stays.
    detached::start(s.showTutorial());
    auto* tutorial = dialog<QDialog>("diary-tutorial-dialog");
    ASSERT_NE(tutorial, nullptr);
    const QPointer<QDialog> tutorialGuard(tutorial);
    tutorial->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return tutorial->isActiveWindow(); }));
    ASSERT_TRUE(test_support::pressKey(k.key, k.modifiers));
    EXPECT_EQ(s.page, ManagementPage::Account);
    if (tutorialGuard) {
      tutorialGuard->reject();
    }
    ASSERT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return tutorialGuard.isNull();
    }));
    app->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return app->isActiveWindow(); }));

    // The sign-in screen, opened from the page by keys.
    auto* signIn = find<QPushButton>(QStringLiteral("diary-account-sign-in"));
    ASSERT_NE(signIn, nullptr);
    signIn->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    QWidget* login = find(QStringLiteral("diary-app-login"));
    ASSERT_TRUE(waitUntil([&] {
      QWidget* now = QApplication::focusWidget();
      return s.loginVisible && now != nullptr && login->isAncestorOf(now);
    }));
    // A sign-in at work keeps the screen.
    s.session().setBusy(true);
    s.notifyChanged();
    ASSERT_TRUE(test_support::pressKey(k.key, k.modifiers));
    EXPECT_TRUE(s.loginVisible);
    s.session().setBusy(false);
    s.notifyChanged();

    // Back from the screen to the page and its button, then from the page
    // to the workspace and the menu button.
    ASSERT_TRUE(test_support::pressKey(k.key, k.modifiers));
    EXPECT_FALSE(s.loginVisible);
    EXPECT_EQ(s.page, ManagementPage::Account);
    EXPECT_TRUE(waitUntil([&] { return focusedKey() == QStringLiteral("diary-account-sign-in"); }))
        << focusedKey().toStdString();
    ASSERT_TRUE(test_support::pressKey(k.key, k.modifiers));
    EXPECT_FALSE(s.page);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == menu; })) << focusedKey().toStdString();

    // The settings page, opened while the menu button holds the keyboard.
    s.openPage(ManagementPage::Settings);
    ASSERT_TRUE(waitUntil([&] {
      QWidget* now = QApplication::focusWidget();
      return s.page == ManagementPage::Settings && now != nullptr &&
             find(QStringLiteral("diary-app-page"))->isAncestorOf(now) && now->isVisible();
    }));
    ASSERT_TRUE(test_support::pressKey(k.key, k.modifiers));
    EXPECT_FALSE(s.page);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == menu; })) << focusedKey().toStdString();

    // Nothing over the workspace: the key is the workspace's, the app stays.
    ASSERT_TRUE(test_support::pressKey(k.key, k.modifiers));
    EXPECT_FALSE(s.page);
    EXPECT_FALSE(s.loginVisible);
    EXPECT_TRUE(app->isVisible());
  }
}

// Every app menu row is 44 px high with its icon at 20 px, and a divider
// stands 12 px between groups, in either theme.
TEST_F(DiaryAppView, TheAppMenuRowsAndDividersKeepTheirSizes) {
  show();
  ASSERT_TRUE(settled());
  for (int theme = 0; theme < 2; ++theme) {
    app->findChild<ThemeToggle*>()->click();
    QMenu* menu = app->appMenu();
    find<QToolButton>(QStringLiteral("diary-app-menu"))->click();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    int rows = 0;
    int dividers = 0;
    for (QAction* action : menu->actions()) {
      const QRect place = menu->actionGeometry(action);
      if (action->isSeparator()) {
        ++dividers;
        EXPECT_EQ(place.height(), 12);
        continue;
      }
      ++rows;
      EXPECT_EQ(place.height(), 44) << action->objectName().toStdString();
      EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
    }
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(dividers, 2);
    EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 20);
    // As drawn: the row's icon as large as the icon at 20 px, and its 20 px
    // box 12 px from the label.
    const test_support::MenuRowInk ink =
        test_support::menuRowInk(menu->grab().toImage(), menu->actionGeometry(row("diary-menu-settings")),
                                 appIcon(AppIcon::Settings, AppDesign::current().colors.onSurfaceVariant, 20), 20);
    ASSERT_GE(ink.iconInk, 0);
    ASSERT_GE(ink.gap, 0);
    EXPECT_NEAR(ink.iconInk, ink.referenceInk, 1) << "the icon is not drawn at 20 px";
    EXPECT_NEAR(ink.gap, 12, 2);
    test_support::saveScreenshot(
        menu, theme == 0 ? QStringLiteral("app-menu-open-dark") : QStringLiteral("app-menu-open-light"));
    menu->hide();
    ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
  }
}

// A theme switch blends from the old colours into the new over 200 ms: right
// after it the window still shows the old ones, a click goes through to the
// window, and once the fade is over the new theme shows. Without movement
// the switch is at once.
TEST_F(DiaryAppView, AThemeSwitchFadesFromTheOldColours) {
  show();
  ASSERT_TRUE(settled());
  settleTheme();
  auto* toggle = app->findChild<ThemeToggle*>();
  const QPoint corner(4, app->height() - 4);
  const QRgb before = app->grab().toImage().pixel(corner);
  toggle->click();
  const ThemeMode switched = app->themeMode();
  auto* fade = app->findChild<QWidget*>(QString::fromLatin1(theme_fade::kKey));
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(fade->isVisible());
  EXPECT_EQ(fade->geometry(), app->rect());
  EXPECT_EQ(app->grab().toImage().pixel(corner), before);
  // The toggle under the picture still takes a click.
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_NE(app->themeMode(), switched) << "the click did not reach the toggle";
  QTest::mouseClick(toggle, Qt::LeftButton);
  settleTheme();
  EXPECT_NE(app->grab().toImage().pixel(corner), before);

  app_motion::setAnimationsEnabled(false);
  toggle->click();
  EXPECT_EQ(app->findChild<QWidget*>(QString::fromLatin1(theme_fade::kKey)), nullptr);
  EXPECT_EQ(app->grab().toImage().pixel(corner), before);
  app_motion::setAnimationsEnabled(true);
}

TEST_F(DiaryAppView, TheBannerShowsOneMessageUntilClosed) {
  show();
  ASSERT_TRUE(settled());
  app->state().feedback(QStringLiteral("첫째"));
  app->state().feedback(QStringLiteral("<b>둘째</b>"));
  auto* banner = find(QStringLiteral("diary-app-banner"));
  auto* text = find<QLabel>(QStringLiteral("diary-app-banner-text"));
  EXPECT_TRUE(banner->isVisible());
  EXPECT_EQ(text->text(), QStringLiteral("<b>둘째</b>"));
  EXPECT_EQ(text->textFormat(), Qt::PlainText);
  find<QPushButton>(QStringLiteral("diary-app-banner-close"))->click();
  EXPECT_FALSE(banner->isVisible());
}

// The open vault's name at 700 px wide stands on one line: its line breaks
// show as spaces, and it is cut with "…" only where the bar runs out of room,
// which leaves the app menu in the window.
TEST_F(DiaryAppView, TheTitleShowsTheNameOnOneLineCutOnlyWhereRoomRunsOut) {
  show();
  ASSERT_TRUE(settled());
  app->resize(700, 640);
  auto* title = find<ElidedText>(QStringLiteral("diary-app-title"));
  auto* menu = find<QToolButton>(QStringLiteral("diary-app-menu"));
  struct Case {
    const char* name;
    QString text;
    QString line;  // empty: cut
  };
  const std::vector<Case> cases = {
      {"line separator", QStringLiteral("첫째 줄\u2028둘째 줄"), QStringLiteral("첫째 줄 둘째 줄")},
      {"CR LF", QStringLiteral("첫째\r\n둘째"), QStringLiteral("첫째 둘째")},
      {"paragraph separator", QStringLiteral("A\u2029B"), QStringLiteral("A B")},
      {"no break", QStringLiteral("\uFEFF회의 & 100% %1 \U0001F600"),
       QStringLiteral("\uFEFF회의 & 100% %1 \U0001F600")},
      {"a 300-character word", QString(300, u'가') + QStringLiteral("\u2028& %1 \U0001F600"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->state().workspaceName = c.text;
    app->state().notifyChanged();
    test_support::processEventsFor(std::chrono::milliseconds(30));
    const QStringList shown = title->shownLines(title->width());
    ASSERT_EQ(shown.size(), 1);
    if (c.line.isEmpty()) {
      EXPECT_TRUE(shown.first().startsWith(QString(10, u'가')));
      EXPECT_TRUE(shown.first().endsWith(QStringLiteral("…")));
    } else {
      EXPECT_EQ(shown.first(), c.line);
    }
    EXPECT_TRUE(app->rect().contains(QRect(menu->mapTo(app.get(), QPoint(0, 0)), menu->size())));
    EXPECT_EQ(app->width(), 700);
  }
}

// A window the user made short stays as short with a banner, give or take
// one line of the banner's text: the banner gives way, its whole message
// stays its text, and "닫기" is reached and pressed by keys and by the mouse.
// Where the window has room, the banner shows the whole message.
TEST_F(DiaryAppView, TheBannerNeverMakesAShortWindowTaller) {
  show();
  ASSERT_TRUE(settled());
  const QString hostile = QStringLiteral("\uFEFF") + QString(300, u'x') +
                          QStringLiteral("\u2028둘째 & %1 \U0001F600\r\n셋째 줄도 있습니다");
  app->resize(700, 640);
  app->state().feedback(hostile);
  test_support::processEventsFor(std::chrono::milliseconds(30));
  auto* strip = find<QScrollArea>(QStringLiteral("diary-app-banner-strip"));
  EXPECT_EQ(strip->verticalScrollBar()->maximum(), 0) << "a roomy window scrolls the banner";
  EXPECT_EQ(app->height(), 640);
  app->state().dismissFeedback();
  app->resize(700, 320);
  app->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return app->isActiveWindow(); }));
  test_support::processEventsFor(std::chrono::milliseconds(30));
  const int least = app->minimumSizeHint().height();
  auto* banner = find(QStringLiteral("diary-app-banner"));
  auto* text = find<QLabel>(QStringLiteral("diary-app-banner-text"));
  auto* close = find<QPushButton>(QStringLiteral("diary-app-banner-close"));
  const int line = static_cast<int>(std::ceil(QFontMetricsF(text->font()).lineSpacing()));
  for (const QString& message : {QStringLiteral("보관함 목록을 읽을 수 없습니다."), hostile}) {
    SCOPED_TRACE(message.left(20).toStdString());
    app->state().feedback(message);
    test_support::processEventsFor(std::chrono::milliseconds(30));
    ASSERT_TRUE(banner->isVisible());
    EXPECT_LE(app->minimumSizeHint().height(), least + line);
    EXPECT_LE(app->height(), 320 + line);
    EXPECT_EQ(text->text(), message);
    EXPECT_FALSE(test_support::shownRect(text).isEmpty());
    if (message == hostile) {
      shoot(app.get(), QStringLiteral("shell-banner-short"));
    }

    // By keys: Tab from the app menu's button reaches "닫기" in view.
    find<QToolButton>(QStringLiteral("diary-app-menu"))->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 6 && QApplication::focusWidget() != close; ++i) {
      ASSERT_TRUE(test_support::pressKey(Qt::Key_Tab));
    }
    ASSERT_EQ(QApplication::focusWidget(), close) << test_support::keyboardHolder();
    EXPECT_EQ(test_support::keyboardPlaceFault(app.get()), QString());
    ASSERT_TRUE(test_support::pressKey(Qt::Key_Space));
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));

    // By the mouse, where the banner shows it.
    app->state().feedback(message);
    test_support::processEventsFor(std::chrono::milliseconds(30));
    test_support::scrollToSee(close);
    const QRect shown = test_support::shownRect(close);
    ASSERT_FALSE(shown.isEmpty());
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, shown.center());
    ASSERT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
  }
}

// A chosen file that is not a backup at all is told in one Korean line; the
// JSON decoder's English words are not shown under it.
TEST_F(DiaryAppView, AFileThatIsNotABackupIsToldInOneLineAlone) {
  show();
  ASSERT_TRUE(settled());
  DiaryWorkspaceState& workspace = app->workspace()->state();
  auto* banner = find(QStringLiteral("diary-app-banner"));
  auto* text = find<QLabel>(QStringLiteral("diary-app-banner-text"));
  const QString notABackup = QStringLiteral("선택한 파일은 백업 파일이 아닙니다. 백업 파일(.json)을 선택해 주세요.");
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"a picture", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489")},
      {"an empty file", QByteArray()},
      {"text", "회의 메모 & 할 일 %1\r\n"},
      {"text with a NUL byte", QByteArray("notes\0more", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder.file(QStringLiteral("chosen.json"));
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(c.bytes);
    }
    files->queue(path);
    test_support::runTask(workspace.importBundle());
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(text->text(), notABackup);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    if (&c == &cases[0]) {
      shoot(app.get(), QStringLiteral("shell-import-not-a-backup"));
    }
    find<QPushButton>(QStringLiteral("diary-app-banner-close"))->click();
    EXPECT_FALSE(banner->isVisible());
  }
  EXPECT_EQ(apis.at(0)->callCount(QStringLiteral("importBundle")), 0);
  EXPECT_EQ(apis.at(0)->callCount(QStringLiteral("importLegacyArchive")), 0);
}

// While an import runs outside its file dialog, the bar under the title bar
// turns and the workspace's import controls are busy; a second start from
// the workspace is ignored.
TEST_F(DiaryAppView, AnImportInProgressShowsTheBarAndBusiesTheWorkspace) {
  show();
  ASSERT_TRUE(settled());
  auto* bar = find(QStringLiteral("diary-backup-progress"));
  DiaryWorkspaceState& workspace = app->workspace()->state();
  EXPECT_FALSE(bar->isVisible());
  const QString path = folder.file(QStringLiteral("backup.json"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"bundle":{"format":"quillon-diary-v1","workspace":{"id":")" + kDefaultId.toUtf8() +
               R"(","name":"내 보관함"}}})");
  }
  const auto api = apis.at(0);
  // The workspace's own first call is held too: the import's is the next one.
  const int before = api->heldCount(QStringLiteral("state"));
  files->queue(path);
  detached::start(workspace.importBundle());
  ASSERT_TRUE(waitUntil([&] { return api->heldCount(QStringLiteral("state")) == before + 1; }));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(workspace.backupBusy());
  test_support::runTask(workspace.importBundle());
  EXPECT_EQ(files->calls().size(), 1u);
  shoot(app.get(), QStringLiteral("shell-import-progress"));

  api->answerAlways(QStringLiteral("importBundle"), Json::object());
  api->answer(QStringLiteral("state"), Json{{"dataRevision", 1}}, before);
  ASSERT_TRUE(waitUntil([&] { return !app->state().backupBusy(); }));
  EXPECT_EQ(api->callCount(QStringLiteral("importBundle")), 1);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(app->workspace()->state().backupBusy());
}

// The last server vault reopens at start when the service confirms the
// account; an answer that comes after the user began to work in the start
// vault leaves it and the dialog the user is typing in as they are.
class DiaryAppViewLateAccount : public DiaryAppView {
 protected:
  test_support::FakeSessionRunner runner{messengers.host()};
};

TEST_F(DiaryAppViewLateAccount, ALateAccountAnswerKeepsWhatTheUserIsDoing) {
  service.answerJson("GET", QStringLiteral("/auth/session"), 200, R"({"user":{"id":"u1","email":""}})");
  int listRequests = 0;
  service.handle("GET", QStringLiteral("/v1/sync/workspaces"), [&listRequests](const FakeService::Request&) {
    ++listRequests;
    FakeService::Answer answer;
    answer.body = service_answers::list("workspaces", Json::array({service_answers::workspace("w1")}));
    return answer;
  });
  const QString typed = QStringLiteral("여름 R&D %1 \U0001F600\u00A0기록");
  const struct {
    const char* name;
    bool typesANewVaultName;
  } cases[] = {{"typing a new vault's name", true}, {"a key in the workspace", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    restart();
    const std::string origin = service.origin().toString().toStdString();
    storeState(
        QStringLiteral("[\"local-workspaces\"]"),
        Json{{"serverWorkspaces",
              Json::array({Json{{"id", "w1"}, {"name", "a"}, {"accountScope", "u1"}, {"serverOrigin", origin}}})}});
    storeState(QStringLiteral("[\"server\",\"%1\",\"u1\",\"w1\"]").arg(service.origin().toString()),
               Json{{"schema", 1}});
    runner.stored = "tok-1";
    runner.hold = true;
    listRequests = 0;
    show();
    ASSERT_TRUE(waitUntil([&] { return !app->state().loading && app->state().api && !runner.held.empty(); },
                          std::chrono::seconds(20)));
    app->activateWindow();
    QPointer<QLineEdit> field;
    if (c.typesANewVaultName) {
      row("diary-menu-new")->trigger();
      auto* asked = dialog<NewVaultDialog>("diary-new-vault");
      ASSERT_NE(asked, nullptr);
      field = asked->findChild<QLineEdit*>(QStringLiteral("diary-new-vault-name"));
      ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
      QTest::keyClick(field, Qt::Key_Backspace);
      for (const uint code : typed.toUcs4()) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier,
                        QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
        QApplication::sendEvent(field, &press);
      }
      ASSERT_EQ(field->text(), typed);
    } else {
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus != nullptr ? focus : app->workspace(), Qt::Key_Tab);
    }
    runner.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return app->state().account().has_value(); }, std::chrono::seconds(20)));
    // A reopen shows within moments: the vault list asked, or the open begun.
    EXPECT_FALSE(waitUntil([&] { return app->state().loading || app->state().isAccountWorkspace || listRequests > 0; },
                           std::chrono::milliseconds(300)));
    EXPECT_FALSE(app->state().isAccountWorkspace);
    EXPECT_EQ(app->state().workspaceId, kDefaultId);
    EXPECT_FALSE(app->state().loading);
    if (c.typesANewVaultName) {
      ASSERT_TRUE(field && field->isVisible()) << "the dialog the user was typing in was closed";
      EXPECT_EQ(field->text(), typed);
      QTest::keyClick(field, Qt::Key_Escape);
      ASSERT_TRUE(waitUntil([&] { return !field || !field->isVisible(); }));
    }
  }
}

}  // namespace
}  // namespace shell_test
