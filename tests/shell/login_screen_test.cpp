#include <memory>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include "app/access/service/remote_sync_exception.h"
#include "app/ui/app_design.h"
#include "app/shell/login_screen_state.h"
#include "app/shell/login_screen_view.h"
#include "test_support.h"

namespace {

using test_support::waitUntil;

AccountProvider provider(const char* id, const char* label, bool login) {
  AccountProvider result;
  result.id = QString::fromLatin1(id);
  result.label = QString::fromUtf8(label);
  result.loginEnabled = login;
  return result;
}

const QList<AccountProvider> kServiceProviders{provider("google", "Google", true), provider("apple", "Apple", false),
                                               provider("kakao", "Kakao", true)};

// Answers of the provider list that the test hands out one by one.
class HeldLoads final : public QObject {
  Q_OBJECT

 public:
  LoginScreenState::ProviderLoader loader() {
    return [this]() -> QCoro::Task<QList<AccountProvider>> { return wait(++started); };
  }
  void answer(int load, std::optional<QList<AccountProvider>> providers) {
    answers[load] = std::move(providers);
    emit answered();
  }

  int started = 0;
  QMap<int, std::optional<QList<AccountProvider>>> answers;

 signals:
  void answered();

 private:
  QCoro::Task<QList<AccountProvider>> wait(int load) {
    while (!answers.contains(load)) {
      co_await qCoro(this, &HeldLoads::answered);
    }
    const auto providers = answers.value(load);
    if (!providers) {
      throw RemoteSyncException(QStringLiteral("동기화 서버에 연결할 수 없습니다."), std::nullopt, true, std::nullopt,
                                RemoteSyncErrorKind::network);
    }
    co_return *providers;
  }
};

TEST(LoginProviders, OnlySignInProvidersInTheServiceOrder) {
  EXPECT_EQ(login_screen::loginProviders(kServiceProviders),
            (QList<LoginProvider>{{"google", "Google로 로그인", true}, {"kakao", "Kakao로 로그인", true}}));
  const auto links = login_screen::legalLinks(QUrl(QStringLiteral("https://service.example")));
  ASSERT_EQ(links.size(), 2);
  EXPECT_EQ(links[0].first, QStringLiteral("이용약관"));
  EXPECT_EQ(links[0].second, QUrl(QStringLiteral("https://service.example/terms")));
  EXPECT_EQ(links[1].first, QStringLiteral("개인정보 처리방침"));
  EXPECT_EQ(links[1].second, QUrl(QStringLiteral("https://service.example/privacy")));
}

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
  test_support::processEventsFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(state.providers().has_value());

  state.loadProviders();
  EXPECT_TRUE(state.loading());
  EXPECT_EQ(state.loadGeneration(), 3);
  loads.answer(3, kServiceProviders);
  ASSERT_TRUE(waitUntil([&] { return state.providers().has_value(); }));
  EXPECT_EQ(state.providers()->size(), 3);
}

TEST(LoginScreenState, AnAnswerAfterTheStateIsGoneIsDropped) {
  HeldLoads loads;
  auto state = std::make_unique<LoginScreenState>();
  state->setLoader(loads.loader());
  state.reset();
  loads.answer(1, kServiceProviders);
  test_support::processEventsFor(std::chrono::milliseconds(50));
  SUCCEED();
}

struct ScreenFixture {
  explicit ScreenFixture(LoginScreen::Options options = {}) {
    options.backLabel = options.backLabel.isEmpty() ? QStringLiteral("보관함으로 돌아가기") : options.backLabel;
    options.legalOrigin = QUrl(QStringLiteral("https://service.example"));
    options.onSignIn = [this](const QString& id) { signIns << id; };
    options.onLeave = [this] { ++leaves; };
    options.launcher = UrlLauncher([this](const QUrl& address) {
      opened << address;
      return false;
    });
    state.setLoader(loads.loader());
    screen = std::make_unique<LoginScreen>(&state, options);
    screen->resize(640, 720);
    screen->show();
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return screen->findChild<T*>(key);
  }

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
  options.error = QStringLiteral("<b>브라우저 인증을 완료하지 못했습니다.</b>");
  ScreenFixture f(options);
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
  ScreenFixture g(pending);
  g.loads.answer(1, kServiceProviders);
  ASSERT_TRUE(waitUntil([&] { return g.find(QStringLiteral("login-provider-google")) != nullptr; }));
  EXPECT_FALSE(g.find(QStringLiteral("login-provider-google"))->isEnabled());
  EXPECT_FALSE(g.find(QStringLiteral("login-provider-kakao"))->isEnabled());
}

TEST(LoginScreen, NoSignInProviderAndProviderColours) {
  ScreenFixture f;
  f.loads.answer(1, QList<AccountProvider>{provider("apple", "Apple", false)});
  ASSERT_TRUE(waitUntil([&] { return f.find(QStringLiteral("login-no-providers")) != nullptr; }));
  EXPECT_EQ(f.find<QLabel>(QStringLiteral("login-no-providers"))->text(),
            QStringLiteral("사용 가능한 로그인 방법이 없습니다."));
  EXPECT_EQ(providerButtonColors(QStringLiteral("kakao")).background, QColor::fromRgba(0xFFFEE500));
  EXPECT_EQ(providerButtonColors(QStringLiteral("naver")).foreground, QColor(Qt::white));
  EXPECT_EQ(providerButtonColors(QStringLiteral("google")).border, QColor::fromRgba(0xFF747775));
  EXPECT_EQ(providerButtonColors(QStringLiteral("apple")).background, AppDesign::current().colors.primary);
}

TEST(LoginScreen, Screenshots) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    const QString theme = brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light");
    QWidget holder;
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
    shoot("load-error", {}, std::optional<QList<AccountProvider>>());
    LoginScreen::Options failed;
    failed.error = QStringLiteral("브라우저 인증을 완료하지 못했습니다. 다시 시도해 주세요.");
    shoot("sign-in-error", failed, kServiceProviders);
  }
  AppDesign::install(nullptr, AppDesign::theme());
}

}  // namespace

#include "login_screen_test.moc"
