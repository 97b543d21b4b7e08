/*
 * Tests the login screen in two layers: the state that loads the sign-in providers, and the widget
 * that turns the result into buttons, messages and focus. A loader under the test's control
 * replaces the service, so a test decides when, in what order and with what outcome a numbered
 * load ends. The fixture joins loader, state and screen and records sign-ins, leaves and opened
 * links. Most screen tests answer load 1, wait for the widget that should appear and inspect it.
 * Tests that install a theme finish by installing the default one, because the current theme is
 * shared.
 */
#include <memory>

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "app/access/service/remote_sync_exception.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/eliding_button.h"
#include "app/ui/social_provider_icon.h"
#include "app/shell/login_screen_state.h"
#include "app/shell/login_screen_view.h"
#include "hostile_texts.h"
#include "test_support.h"

namespace {

using test_support::waitUntil;

// The id is read as Latin-1, so keep it ASCII; the label may be any UTF-8 text. Fields not set
// here keep what a default-constructed AccountProvider has.
AccountProvider provider(const char* id, const char* label, bool login) {
  AccountProvider result;
  result.id = QString::fromLatin1(id);
  result.label = QString::fromUtf8(label);
  result.loginEnabled = login;
  return result;
}

// Apple has login switched off, so it counts in the loaded list (size 3) but must not become a
// sign-in button.
const QList<AccountProvider> kServiceProviders{provider("google", "Google", true), provider("apple", "Apple", false),
                                               provider("kakao", "Kakao", true)};

// Answers of the provider list that the test hands out one by one.
class HeldLoads final : public QObject {
  Q_OBJECT

 public:
  // Each call of the returned function starts one load and numbers it from 1. The lambda is no
  // coroutine itself, it only hands on the task of wait(), so the running load depends on this
  // object and not on the lambda's lifetime.
  LoginScreenState::ProviderLoader loader() {
    return [this]() -> QCoro::Task<QList<AccountProvider>> { return wait(++started); };
  }
  // Ends the given load, with nullopt for a failure. The answer is stored before the signal goes
  // out, because a woken load looks it up at once. An answer given before its load starts is kept
  // and used then.
  void answer(int load, std::optional<QList<AccountProvider>> providers) {
    answers[load] = std::move(providers);
    emit answered();
  }

  // Number of loads started so far, which is also the number of the newest one.
  int started = 0;
  QMap<int, std::optional<QList<AccountProvider>>> answers;

 signals:
  void answered();

 private:
  // Takes the load number by value, so it lives in the coroutine frame while the load is
  // suspended.
  QCoro::Task<QList<AccountProvider>> wait(int load) {
    // The signal carries no load number and wakes all waiting loads, so each checks for its own
    // answer and goes back to waiting if another load was meant.
    while (!answers.contains(load)) {
      co_await qCoro(this, &HeldLoads::answered);
    }
    const auto providers = answers.value(load);
    if (!providers) {
      // This message is the text that loadError() is expected to hold after a failed load.
      throw RemoteSyncException(QStringLiteral("동기화 서버에 연결할 수 없습니다."), std::nullopt, true, std::nullopt,
                                RemoteSyncErrorKind::network);
    }
    co_return *providers;
  }
};

TEST(LoginProviders, OnlySignInProvidersInTheServiceOrder) {
  // Apple is filtered out and the rest keep their order; the button text is the label with "로 로그인"
  // added, as in "Google" to "Google로 로그인".
  EXPECT_EQ(login_screen::loginProviders(kServiceProviders),
            (QList<LoginProvider>{{"google", "Google로 로그인", true}, {"kakao", "Kakao로 로그인", true}}));
  const auto links = login_screen::legalLinks(QUrl(QStringLiteral("https://service.example")));
  ASSERT_EQ(links.size(), 2);
  EXPECT_EQ(links[0].first, QStringLiteral("이용약관"));
  EXPECT_EQ(links[0].second, QUrl(QStringLiteral("https://service.example/terms")));
  EXPECT_EQ(links[1].first, QStringLiteral("개인정보 처리방침"));
  EXPECT_EQ(links[1].second, QUrl(QStringLiteral("https://service.example/privacy")));
}

// Setting a loader starts a load at once, so the two setLoader calls make loads 1 and 2. Load 2
// fails and sets the error; load 1 then succeeds too late and must change nothing; load 3 is the
// retry.
TEST(LoginScreenState, OnlyTheNewestLoadCountsAndAFailureCanBeRetried) {
  HeldLoads loads;
  LoginScreenState state;
  state.setLoader(loads.loader());
  EXPECT_TRUE(state.loading());
  // Another service object arrives while the first load waits.
  state.setLoader(loads.loader());
  ASSERT_EQ(loads.started, 2);
  loads.answer(2, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return state.loadError().has_value(); }));
  EXPECT_EQ(*state.loadError(), QStringLiteral("동기화 서버에 연결할 수 없습니다."));
  loads.answer(1, kServiceProviders);
  // There is no change to wait for when an answer should be ignored, so the event loop runs for a
  // fixed time before the check.
  test_support::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(state.providers().has_value());

  state.loadProviders();
  EXPECT_TRUE(state.loading());
  // The generation counts the loads of this state: two from setLoader and one from loadProviders.
  EXPECT_EQ(state.loadGeneration(), 3);
  loads.answer(3, kServiceProviders);
  ASSERT_TRUE(waitUntil([&] { return state.providers().has_value(); }));
  // The state keeps the whole list, Apple included; leaving out providers without login is the
  // work of loginProviders.
  EXPECT_EQ(state.providers()->size(), 3);
}

TEST(LoginScreenState, AnAnswerAfterTheStateIsGoneIsDropped) {
  // Declared before the state so that it outlives it: the suspended load still waits on this
  // object's signal.
  HeldLoads loads;
  auto state = std::make_unique<LoginScreenState>();
  state->setLoader(loads.loader());
  state.reset();
  loads.answer(1, kServiceProviders);
  test_support::processEventsFor(std::chrono::milliseconds(50));
  // Nothing is left to inspect once the state is gone; the test passes if resuming the load does
  // not crash.
  SUCCEED();
}

// A shown login screen with its collaborators. The caller's options keep their pending flag, error
// and own back label, while the legal origin, callbacks and launcher are replaced. The callbacks
// hold the fixture's address, so it must stay where it was built.
struct ScreenFixture {
  explicit ScreenFixture(LoginScreen::Options options = {}) {
    options.backLabel = options.backLabel.isEmpty() ? QStringLiteral("보관함으로 돌아가기") : options.backLabel;
    options.legalOrigin = QUrl(QStringLiteral("https://service.example"));
    options.onSignIn = [this](const QString& id) { signIns << id; };
    options.onLeave = [this] { ++leaves; };
    options.launcher = UrlLauncher([this](const QUrl& address) {
      opened << address;
      // Reports a failed launch after recording the address, so the links are tested without
      // opening a browser.
      return false;
    });
    // Load 1 is already waiting when the screen is built, so the screen starts in its loading look
    // and tests answer number 1 first.
    state.setLoader(loads.loader());
    screen = std::make_unique<LoginScreen>(&state, options);
    screen->resize(640, 720);
    screen->show();
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Searches the whole widget tree by object name. It gives null when no widget has that name or
    // when the one that has it is not a T.
    return screen->findChild<T*>(key);
  }

  // Members are destroyed from the bottom up: the screen goes before the state it points to, and
  // the state before the loads that feed it.
  HeldLoads loads;
  LoginScreenState state;
  QStringList signIns;
  int leaves = 0;
  QList<QUrl> opened;
  std::unique_ptr<LoginScreen> screen;
};

TEST(LoginScreen, ProvidersBecomeButtonsThatSignIn) {
  ScreenFixture f;
  EXPECT_NE(f.find(QStringLiteral("login-providers-loading")), nullptr);
  f.loads.answer(1, kServiceProviders);
  // The answer may reach the widgets only after events have run, so the test polls for the first
  // button instead of looking once.
  ASSERT_TRUE(waitUntil([&] { return f.find(QStringLiteral("login-provider-google")) != nullptr; }));
  EXPECT_EQ(f.find(QStringLiteral("login-providers-loading")), nullptr);
  EXPECT_EQ(f.find(QStringLiteral("login-provider-apple")), nullptr);
  auto* kakao = f.find<QPushButton>(QStringLiteral("login-provider-kakao"));
  ASSERT_NE(kakao, nullptr);
  EXPECT_EQ(kakao->text(), QStringLiteral("Kakao로 로그인"));
  QTest::mouseClick(kakao, Qt::LeftButton);
  QTest::mouseClick(f.find<QPushButton>(QStringLiteral("login-back")), Qt::LeftButton);
  EXPECT_EQ(f.signIns, QStringList{QStringLiteral("kakao")});
  EXPECT_EQ(f.leaves, 1);
  // The legal links open their pages; a failed launch shows nothing.
  for (auto* button : f.screen->findChildren<QPushButton*>()) {
    // These buttons are found by their visible text. The order in `opened` is therefore the order
    // in which findChildren meets them.
    if (button->text() == QStringLiteral("이용약관") || button->text() == QStringLiteral("개인정보 처리방침")) {
      QTest::mouseClick(button, Qt::LeftButton);
    }
  }
  EXPECT_EQ(f.opened, (QList<QUrl>{QUrl(QStringLiteral("https://service.example/terms")),
                                   QUrl(QStringLiteral("https://service.example/privacy"))}));
}

TEST(LoginScreen, PendingDisablesEveryButtonAndShowsTheHint) {
  LoginScreen::Options options;
  options.pending = true;
  // The markup in the message is deliberate input: the label must be in plain text format, so that
  // the tags appear as characters and are not rendered.
  options.error = QStringLiteral("<b>브라우저 인증을 완료하지 못했습니다.</b>");
  ScreenFixture f(options);
  // A failed load brings up the retry button, which must be disabled too while a sign-in is
  // pending.
  f.loads.answer(1, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return f.find(QStringLiteral("login-providers-retry")) != nullptr; }));
  EXPECT_FALSE(f.find(QStringLiteral("login-providers-retry"))->isEnabled());
  EXPECT_FALSE(f.find(QStringLiteral("login-back"))->isEnabled());
  EXPECT_NE(f.find<QProgressBar>(QStringLiteral("login-pending")), nullptr);
  ASSERT_NE(f.find(QStringLiteral("login-error")), nullptr);
  auto* text = f.find(QStringLiteral("login-error"))->findChild<QLabel*>();
  EXPECT_EQ(text->textFormat(), Qt::PlainText);

  LoginScreen::Options pending;
  pending.pending = true;
  // A second screen with a successful load covers the provider buttons, since the first one ended
  // in the retry state.
  ScreenFixture g(pending);
  g.loads.answer(1, kServiceProviders);
  ASSERT_TRUE(waitUntil([&] { return g.find(QStringLiteral("login-provider-google")) != nullptr; }));
  EXPECT_FALSE(g.find(QStringLiteral("login-provider-google"))->isEnabled());
  EXPECT_FALSE(g.find(QStringLiteral("login-provider-kakao"))->isEnabled());
}

TEST(LoginScreen, NoSignInProviderAndProviderColours) {
  ScreenFixture f;
  // The list is not empty, but its one provider has no login, which must read the same as having
  // no way to sign in.
  f.loads.answer(1, QList<AccountProvider>{provider("apple", "Apple", false)});
  ASSERT_TRUE(waitUntil([&] { return f.find(QStringLiteral("login-no-providers")) != nullptr; }));
  EXPECT_EQ(f.find<QLabel>(QStringLiteral("login-no-providers"))->text(),
            QStringLiteral("사용 가능한 로그인 방법이 없습니다."));
  EXPECT_EQ(providerButtonColors(QStringLiteral("kakao")).background, QColor::fromRgba(0xFFFEE500));
  EXPECT_EQ(providerButtonColors(QStringLiteral("naver")).foreground, QColor(Qt::white));
  EXPECT_EQ(providerButtonColors(QStringLiteral("google")).border, QColor::fromRgba(0xFF747775));
  // Apple has no brand colours of its own here and takes the theme's primary colour, whichever
  // theme is current.
  EXPECT_EQ(providerButtonColors(QStringLiteral("apple")).background, AppDesign::current().colors.primary);
}

// The retry pressed with the keyboard keeps the keyboard on the screen while
// the providers load again, and then hands it to what stands in the retry's
// place: the first provider, the retry of a new failure, or the screen itself
// when no provider can be pressed.
TEST(LoginScreen, RetryByKeyboardKeepsTheKeyboardOnTheScreen) {
  const struct {
    const char* name;
    std::optional<QList<AccountProvider>> answer;
    // Object name of the widget that should end up with the focus; null asks only that the focus
    // is somewhere inside the screen.
    const char* focused;
  } cases[] = {
      {"providers", kServiceProviders, "login-provider-google"},
      {"failure again", std::nullopt, "login-providers-retry"},
      {"none enabled", QList<AccountProvider>{provider("apple", "Apple", false)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFixture f;
    // Qt reports a focus widget only for the active window, so without this the focus checks below
    // would see null.
    QApplication::setActiveWindow(f.screen.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.screen.get()));
    f.loads.answer(1, std::nullopt);
    QPushButton* retry = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (retry = f.find<QPushButton>(QStringLiteral("login-providers-retry"))); }));
    auto* back = f.find<QPushButton>(QStringLiteral("login-back"));
    back->setFocus(Qt::OtherFocusReason);
    // Walks to the retry button with Tab, as a keyboard user does. The bound of four steps keeps a
    // broken tab order from looping for ever; the ASSERT below then reports it.
    for (int i = 0; i < 4 && QApplication::focusWidget() != retry; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), retry);
    QTest::keyClick(retry, Qt::Key_Space);
    // Space must have started load 2 already, without an extra turn of the event loop.
    ASSERT_EQ(f.loads.started, 2);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(f.screen->isAncestorOf(QApplication::focusWidget())) << "while loading";
    f.loads.answer(2, c.answer);
    ASSERT_TRUE(waitUntil([&] { return !f.state.loading(); }));
    // Loading can end before queued events have run, so these are handled first and the focus is
    // read once it has settled.
    QApplication::processEvents();
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(f.screen->isAncestorOf(now)) << now->objectName().toStdString();
    if (c.focused != nullptr) {
      EXPECT_EQ(now->objectName(), QString::fromLatin1(c.focused));
    }
  }
}

// A provider's label from the service, however long, keeps its button inside
// the screen's column: the cut label ends in "…", the whole of it is the
// button's tooltip and what a screen reader hears.
TEST(LoginScreen, ALongProviderLabelEndsInAnEllipsis) {
  const QString label = hostile_texts::screenText();
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    // One width for a narrow window and one for a wide one; the button must respect the column
    // limit in both.
    for (const int width : {700, 960}) {
      SCOPED_TRACE(width);
      ScreenFixture f;
      AppDesign::install(f.screen.get(), AppDesign::theme(brightness));
      f.screen->resize(width, 720);
      f.loads.answer(1, QList<AccountProvider>{AccountProvider{QStringLiteral("acme"), label, true, true}});
      QPushButton* button = nullptr;
      ASSERT_TRUE(waitUntil([&] { return (button = f.find<QPushButton>(QStringLiteral("login-provider-acme"))); }));
      QApplication::processEvents();
      EXPECT_LE(button->width(), LoginScreen::kMaxContentWidth);
      // An uncut label would raise the smallest width the layout accepts above the width of the
      // window.
      EXPECT_LE(f.screen->minimumSizeHint().width(), width);
      auto* eliding = qobject_cast<ElidingButton*>(button);
      ASSERT_NE(eliding, nullptr) << "the label is cut with no ellipsis";
      EXPECT_TRUE(eliding->elided());
      // Sending the help event directly avoids hovering and waiting. sendEvent returns after the
      // button has handled it, so the tooltip text can be read on the next line.
      QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
      QCoreApplication::sendEvent(button, &help);
      // The label holds a run of 300 letters "a", far more than the button can show, so finding it
      // proves that the tooltip has uncut text.
      EXPECT_TRUE(QToolTip::text().contains(QString(300, u'a')));
      QToolTip::hideText();
      EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                label + QStringLiteral("로 로그인"));
      test_support::saveScreenshot(
          f.screen.get(), QStringLiteral("login-long-provider-%1-%2")
                              .arg(width)
                              .arg(brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
  }
  // Later tests read AppDesign::current() without installing a theme first, so the default goes
  // back in before this one ends.
  AppDesign::install(nullptr, AppDesign::theme());
}

// The colour farthest from `background` among the picture's pixels: the ink of
// a logo drawn on it.
QColor inkOn(const QImage& picture, const QColor& background) {
  QColor ink = background;
  // Starts below zero so that the first pixel is taken even at distance 0. An empty picture
  // returns the background itself.
  int farthest = -1;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor p = picture.pixelColor(x, y);
      const int d = std::abs(p.red() - background.red()) + std::abs(p.green() - background.green()) +
                    std::abs(p.blue() - background.blue());
      // A strict comparison keeps the first of several equally distant pixels.
      if (d > farthest) {
        farthest = d;
        ink = p;
      }
    }
  }
  return ink;
}

// A provider the screen has no brand colours for stands on the theme's filled
// button: its logo (the generic account, or the Apple logo) is drawn in the
// button's text colour, in either theme, as its label is.
TEST(LoginScreen, TheLogoOnAFilledProviderButtonIsInItsTextColour) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    ScreenFixture f;
    AppDesign::install(f.screen.get(), AppDesign::theme(brightness));
    f.loads.answer(1, QList<AccountProvider>{provider("acme", "Acme", true), provider("apple", "Apple", true)});
    // Apple is the last of the two providers, so waiting for its button covers the one before it.
    ASSERT_TRUE(waitUntil([&] { return f.find(QStringLiteral("login-provider-apple")) != nullptr; }));
    QApplication::processEvents();
    const ColorScheme& colors = AppDesign::current().colors;
    for (const char* id : {"acme", "apple"}) {
      SCOPED_TRACE(std::string(id) + (brightness == Brightness::Dark ? " dark" : " light"));
      auto* button = f.find<QPushButton>(QStringLiteral("login-provider-") + QLatin1String(id));
      auto* logo = button->findChild<SocialProviderIcon*>();
      ASSERT_NE(logo, nullptr);
      // Grabbing from the button, not from the logo, includes the button's fill behind the logo,
      // which is the background inkOn measures against.
      const QColor ink = inkOn(button->grab(logo->geometry()).toImage(), colors.primary);
      EXPECT_LT(std::abs(ink.red() - colors.onPrimary.red()) + std::abs(ink.green() - colors.onPrimary.green()) +
                    std::abs(ink.blue() - colors.onPrimary.blue()),
                40)
          << ink.name().toStdString() << " on " << colors.primary.name().toStdString();
    }
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// The brand row shows the brand mark of the theme in effect, and the other one
// as soon as the theme switches under the open screen.
TEST(LoginScreen, TheBrandRowShowsTheThemesBrandMark) {
  ScreenFixture f;
  QLabel* mark = nullptr;
  for (auto* label : f.screen->findChildren<QLabel*>()) {
    // The empty text tells the picture label from one that might spell the name out in letters.
    if (label->accessibleName() == QStringLiteral("Quillon Tessel") && label->text().isEmpty()) {
      mark = label;
    }
  }
  ASSERT_NE(mark, nullptr);
  // Going back to light shows that the switch works in both directions. The same label pointer is
  // used throughout, so the screen has to update this label and not replace it.
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark, Brightness::Light}) {
    const bool dark = brightness == Brightness::Dark;
    SCOPED_TRACE(dark ? "dark" : "light");
    AppDesign::install(f.screen.get(), AppDesign::theme(brightness));
    QApplication::processEvents();
    // QImage equality also compares the pixel format, so both pictures are converted to the same
    // one first.
    const QImage shown = mark->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Asked for at the pixel ratio of the shown picture, or the two would differ in size on a
    // scaled display.
    const QImage asset = appAsset(dark ? QStringLiteral("assets/brand-Tessel-dark.png")
                                       : QStringLiteral("assets/brand-Tessel-light.png"),
                                  32, shown.devicePixelRatio())
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown, asset);
    EXPECT_EQ(mark->size(), QSize(32, 32));
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

// Makes pictures for people to look at and checks nothing itself.
TEST(LoginScreen, Screenshots) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light");
    QWidget holder;
    // The theme goes in before a fixture exists, so the screen is already built under it.
    AppDesign::install(&holder, AppDesign::theme(brightness));
    const auto shoot = [&](const char* name, LoginScreen::Options options,
                           std::optional<std::optional<QList<AccountProvider>>> answer) {
      ScreenFixture f(options);
      f.screen->setAutoFillBackground(true);
      // The screen stands alone here: it takes the theme as the app's window
      // gives it, style sheet and all (its buttons' focus look among them).
      AppDesign::install(f.screen.get(), AppDesign::theme(brightness));
      if (answer) {
        f.loads.answer(1, *answer);
        waitUntil([&] { return !f.state.loading(); });
      }
      test_support::processEventsFor(std::chrono::milliseconds(30));
      test_support::saveScreenshot(f.screen.get(), QStringLiteral("login-%1-%2").arg(QLatin1String(name), theme));
    };
    shoot("loading", {}, std::nullopt);
    LoginScreen::Options pending;
    pending.pending = true;
    shoot("pending", pending,
          QList<AccountProvider>{provider("google", "Google", true), provider("kakao", "Kakao", true),
                                 provider("naver", "Naver", true), provider("apple", "Apple", true)});
    // The typed empty optional fills the outer level and leaves the inner one empty, which means a
    // failed load. A plain std::nullopt would empty the outer level and give the loading picture
    // again.
    shoot("load-error", {}, std::optional<QList<AccountProvider>>());
    LoginScreen::Options failed;
    failed.error = QStringLiteral("브라우저 인증을 완료하지 못했습니다. 다시 시도해 주세요.");
    shoot("sign-in-error", failed, kServiceProviders);
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

}  // namespace

#include "login_screen_test.moc"
