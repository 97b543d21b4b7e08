// The organizations page as a user meets it: its buttons' looks and focus
// rings, and what it keeps of the user's place (scroll, keyboard, row
// heights) while it reloads.
#include <chrono>
#include <cmath>
#include <map>

#include <QApplication>
#include <QAbstractButton>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "account_service_fixture.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/progress_ring.h"
#include "app/account/organization_screen_state.h"
#include "app/account/organization_screen_view.h"
#include "icon_shapes.h"
#include "service_answers.h"
#include "test_support.h"
#include "theme_shots.h"

namespace {

using namespace std::chrono_literals;
using test_support::waitUntil;
namespace answers = service_answers;

const QString kOrganizationsPath = QStringLiteral("/v1/sync/organizations");
const QString kInvitationsPath = QStringLiteral("/v1/sync/invitations");
const QString kWorkspacesPath = QStringLiteral("/v1/sync/workspaces");

// A user "u1" who owns "o1" and belongs to five more organizations, with one
// invitation received: a page taller than its window.
struct PageFixture {
  explicit PageFixture(Brightness brightness = Brightness::Light) {
    answerAll(0ms, 0ms);
    AppDesign::install(&window, AppDesign::theme(brightness));
  }

  // The catalogue's organizations and the detail of "o1", each held back
  // this long after its request: a reload as a loaded machine sees it.
  void answerAll(std::chrono::milliseconds organizationsDelay, std::chrono::milliseconds detailDelay) {
    Json listed = Json::array();
    for (int n = 1; n <= 6; ++n) {
      listed.push_back(answers::organization(QString::fromStdString(test_support::numbered("o", n)),
                                             n == 1 ? QStringLiteral("owner") : QStringLiteral("viewer")));
    }
    account.fake.answer(
        "GET", kOrganizationsPath,
        {200, {{"Content-Type", "application/json"}}, answers::list("organizations", listed), organizationsDelay});
    account.fake.answerJson(
        "GET", kInvitationsPath, 200,
        answers::list("invitations", Json::array({answers::invitation(QStringLiteral("i9"), QStringLiteral("o7"))})));
    account.fake.answerJson(
        "GET", kWorkspacesPath, 200,
        answers::list("workspaces", Json::array({answers::workspaceIn(QStringLiteral("w1"), QStringLiteral("o1")),
                                                 answers::workspaceIn(QStringLiteral("p1"), QString())})));
    account.fake.answer("GET", kOrganizationsPath + QStringLiteral("/o1"),
                        {200,
                         {{"Content-Type", "application/json"}},
                         answers::text(answers::organizationDetail(QStringLiteral("o1"))),
                         detailDelay});
  }

  // Shows the page at `size` in a window that has the keyboard, once its
  // detail is in.
  void show(QSize size) {
    screen = new OrganizationScreen(account.service, RemoteAccount{QStringLiteral("u1"), {}, {}},
                                    OrganizationScreenState::Callbacks{}, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screen);
    window.resize(size);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    ASSERT_TRUE(waitUntil([&] { return loaded(); }));
    test_support::processEventsFor(50ms);
  }

  // The catalogue and the selected organization's detail are in.
  [[nodiscard]] bool loaded() const {
    return !screen->state()->catalog().pending() && named(QStringLiteral("organization-cancel-o1-i1")) != nullptr;
  }

  [[nodiscard]] QWidget* named(const QString& key) const {
    QWidget* found = screen->findChild<QWidget*>(key);
    return found != nullptr && found->isVisible() ? found : nullptr;
  }

  [[nodiscard]] QScrollArea* scroll() const { return screen->findChild<QScrollArea*>(); }

  // The top of `widget` in the page's view.
  [[nodiscard]] int topInView(const QWidget* widget) const {
    return widget->mapTo(scroll()->viewport(), QPoint(0, 0)).y();
  }

  // The height of every named row on the page.
  [[nodiscard]] std::map<QString, int> rowHeights() const {
    std::map<QString, int> heights;
    for (const AppPanelListTile* tile : rows()) {
      heights[tile->objectName()] = tile->height();
    }
    return heights;
  }

  [[nodiscard]] QList<AppPanelListTile*> rows() const {
    QList<AppPanelListTile*> shown;
    for (AppPanelListTile* tile : screen->findChildren<AppPanelListTile*>()) {
      if (tile->isVisible() && !tile->objectName().isEmpty()) {
        shown.append(tile);
      }
    }
    return shown;
  }

  [[nodiscard]] QString focusKey() const {
    QWidget* focused = QApplication::focusWidget();
    return focused == nullptr ? QStringLiteral("nothing") : focused->objectName();
  }

  test_support::AccountServiceFixture account;
  QWidget window;
  OrganizationScreen* screen = nullptr;
};

// The user scrolled half way down and left the keyboard on a member's "제거":
// a reload (an action's, or a late answer's) gives back the same page with the
// keyboard on the same control where it stood, every row as tall as it was,
// however late the catalogue and the detail come.
TEST(OrganizationScreenPlace, AReloadKeepsTheScrollPlaceTheKeyboardAndTheRowHeights) {
  struct Case {
    int width;
    std::chrono::milliseconds organizationsDelay;
    std::chrono::milliseconds detailDelay;
  };
  for (const Case& c : {Case{800, 0ms, 0ms}, Case{700, 0ms, 0ms}, Case{800, 0ms, 300ms}, Case{700, 300ms, 0ms},
                        Case{700, 200ms, 300ms}}) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << ", organizations " << c.organizationsDelay.count()
                                      << " ms, detail " << c.detailDelay.count() << " ms late");
    PageFixture f;
    ASSERT_NO_FATAL_FAILURE(f.show(QSize(c.width, 480)));
    const QString key = QStringLiteral("organization-remove-o1-u2");
    QWidget* control = f.named(key);
    ASSERT_NE(control, nullptr);
    control->setFocus(Qt::TabFocusReason);
    QScrollBar* bar = f.scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the page does not scroll";
    bar->setValue(bar->maximum() / 2);
    test_support::processEventsFor(20ms);
    const int scrolled = bar->value();
    const int controlTop = f.topInView(control);
    const std::map<QString, int> heights = f.rowHeights();
    ASSERT_EQ(f.focusKey(), key);
    // A row is as tall as its texts and controls need at its width, with no
    // room left over from the width it was made at.
    for (const AppPanelListTile* row : f.rows()) {
      EXPECT_EQ(row->height(), row->heightForWidth(row->width())) << row->objectName().toStdString();
    }

    f.answerAll(c.organizationsDelay, c.detailDelay);
    const auto detailRequests = f.account.fake.requestsTo("GET", kOrganizationsPath + QStringLiteral("/o1")).size();
    f.screen->state()->refresh();
    ASSERT_TRUE(waitUntil([&] {
      return f.loaded() &&
             f.account.fake.requestsTo("GET", kOrganizationsPath + QStringLiteral("/o1")).size() > detailRequests;
    }));
    test_support::processEventsFor(50ms);

    EXPECT_EQ(f.focusKey(), key);
    control = f.named(key);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(f.topInView(control), controlTop);
    EXPECT_EQ(f.rowHeights(), heights);
  }
}

using test_support::themeName;

// How far apart two colours read, from 1 (alike) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// "수락" of a received invitation is a tonal button: drawn on the theme's
// secondary container, in both themes.
TEST(OrganizationScreenLooks, AcceptingAnInvitationIsATonalButton) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    SCOPED_TRACE(themeName(brightness));
    PageFixture f(brightness);
    ASSERT_NO_FATAL_FAILURE(f.show(QSize(800, 900)));
    auto* accept = qobject_cast<QPushButton*>(f.named(QStringLiteral("organization-accept-invitation-i9")));
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(accept->property("appButton").toString(), QStringLiteral("tonal"));
    // Above its label, inside its edge: the button's own fill.
    const QColor fill = accept->grab().toImage().pixelColor(accept->width() / 2, 4);
    EXPECT_EQ(fill.name(), AppDesign::current().colors.secondaryContainer.name());
    test_support::saveScreenshot(&f.window, QStringLiteral("organization-invitation-") + themeName(brightness));
  }
}

// Every button the keyboard reaches with Tab draws a ring at its edge that
// stands out from what lies around it (at least 3:1), the filled "만들기" and
// "초대" as well as the text and tonal buttons, in both themes and widths.
TEST(OrganizationScreenLooks, EveryButtonReachedByTabShowsARing) {
  for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
    for (const int width : {800, 700}) {
      SCOPED_TRACE(::testing::Message() << themeName(brightness) << ", " << width << " px");
      PageFixture f(brightness);
      ASSERT_NO_FATAL_FAILURE(f.show(QSize(width, 2000)));
      QStringList reached;
      QWidget* first = nullptr;
      for (int tabs = 0; tabs < 40; ++tabs) {
        QWidget* from = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &f.window;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (now == first) {
          break;
        }
        first = first == nullptr ? now : first;
        auto* button = qobject_cast<QAbstractButton*>(now);
        if (button == nullptr) {
          continue;
        }
        reached << button->objectName();
        // The middle of its top edge, where the ring runs, and just above it.
        const QImage shown = f.window.grab().toImage();
        const QPoint top = button->mapTo(&f.window, QPoint(button->width() / 2, 0));
        const QColor ring = shown.pixelColor(top + QPoint(0, 1));
        const QColor around = shown.pixelColor(top - QPoint(0, 3));
        EXPECT_GE(contrast(ring, around), 3.0) << button->objectName().toStdString() << ": ring "
                                               << ring.name().toStdString() << " on " << around.name().toStdString();
      }
      EXPECT_TRUE(reached.contains(QStringLiteral("organization-create"))) << reached.join(u' ').toStdString();
      EXPECT_TRUE(reached.contains(QStringLiteral("organization-invite-submit-o1")))
          << reached.join(u' ').toStdString();
    }
  }
}

// A detail that failed to load offers "재시도" with the refresh icon.
TEST(OrganizationScreenLooks, TheDetailRetryShowsTheRefreshIcon) {
  PageFixture f;
  f.account.fake.answerJson("GET", kOrganizationsPath + QStringLiteral("/o1"), 500, "{}");
  f.screen = new OrganizationScreen(f.account.service, RemoteAccount{QStringLiteral("u1"), {}, {}},
                                    OrganizationScreenState::Callbacks{}, &f.window);
  f.window.resize(800, 900);
  f.screen->resize(800, 900);
  f.window.show();
  QAbstractButton* retry = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    retry = qobject_cast<QAbstractButton*>(f.named(QStringLiteral("organization-detail-retry-o1")));
    return retry != nullptr;
  }));
  EXPECT_TRUE(test_support::showsIcon(retry->icon(), AppIcon::Refresh));
}

// A button pressed by key whose action makes it go (an invitation cancelled,
// a member removed) hands the keyboard on to the control that now stands
// where it stood, and Tab goes on from there, never from the top of the page.
TEST(OrganizationScreenPlace, TheKeyboardMovesOnWhenThePressedButtonGoes) {
  struct Case {
    const char* press;
    const char* confirmKey;  // the question's confirming button, or none
    QString path;
    std::function<void(Json&)> after;
    const char* next;
  };
  const Case cases[] = {
      {"organization-cancel-o1-i1", nullptr, kOrganizationsPath + QStringLiteral("/o1/invitations/i1"),
       [](Json& detail) { detail["invitations"] = Json::array(); }, "organization-remove-o1-u2"},
      {"organization-remove-o1-u2", "organization-remove-confirm-o1-u2",
       kOrganizationsPath + QStringLiteral("/o1/members/u2"),
       [](Json& detail) {
         detail["members"].erase(1);
         detail["memberCount"] = 1;
       },
       "organization-cancel-o1-i1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    PageFixture f;
    ASSERT_NO_FATAL_FAILURE(f.show(QSize(800, 700)));
    f.account.fake.answerJson("DELETE", c.path, 200, "{}");
    Json detail = answers::organizationDetail(QStringLiteral("o1"));
    c.after(detail);
    f.account.fake.answerJson("GET", kOrganizationsPath + QStringLiteral("/o1"), 200, answers::text(detail));
    QWidget* pressed = f.named(QString::fromLatin1(c.press));
    ASSERT_NE(pressed, nullptr);
    f.scroll()->ensureWidgetVisible(pressed);
    pressed->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == pressed; }));
    QTest::keyClick(pressed, Qt::Key_Space);
    if (c.confirmKey != nullptr) {
      QPushButton* confirm = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        for (QPushButton* shown : f.window.findChildren<QPushButton*>(QString::fromLatin1(c.confirmKey))) {
          confirm = shown->isVisible() ? shown : confirm;
        }
        return confirm != nullptr;
      }));
      confirm->click();
    }
    ASSERT_TRUE(waitUntil([&] {
      return f.account.fake.requestsTo("DELETE", c.path).size() == 1 && !f.screen->state()->busy() &&
             f.screen->findChild<QWidget*>(QString::fromLatin1(c.press)) == nullptr &&
             f.named(QString::fromLatin1(c.next)) != nullptr;
    }));
    // The offscreen platform does not give the activation back by itself.
    f.window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return f.focusKey() == QString::fromLatin1(c.next); }))
        << "the focus is on " << f.focusKey().toStdString();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(f.scroll()->viewport()->rect().contains(
        QRect(focused->mapTo(f.scroll()->viewport(), QPoint()), focused->size())));
    QTest::keyClick(focused, Qt::Key_Backtab);
    EXPECT_NE(f.focusKey(), QStringLiteral("organization-back"));
    EXPECT_NE(f.focusKey(), QString());
  }
}

// While its detail is on its way the organization shows a turning ring under
// its heading, not a bar across the page.
TEST(OrganizationScreenLooks, ALoadingDetailShowsAProgressRing) {
  PageFixture f;
  f.answerAll(0ms, 1000ms);
  f.screen = new OrganizationScreen(f.account.service, RemoteAccount{QStringLiteral("u1"), {}, {}},
                                    OrganizationScreenState::Callbacks{}, &f.window);
  auto* layout = new QVBoxLayout(&f.window);
  layout->addWidget(f.screen);
  f.window.resize(800, 700);
  f.window.show();
  ASSERT_TRUE(waitUntil([&] { return f.named(QStringLiteral("organization-counts-o1")) != nullptr; }));
  test_support::processEventsFor(20ms);
  ASSERT_TRUE(f.screen->state()->detailFor(*f.screen->state()->selectedOrganization()).pending());
  int rings = 0;
  for (const ProgressRing* ring : f.screen->findChildren<ProgressRing*>()) {
    rings += ring->isVisible() ? 1 : 0;
  }
  EXPECT_EQ(rings, 1);
  for (const QProgressBar* bar : f.screen->findChildren<QProgressBar*>()) {
    EXPECT_FALSE(bar->isVisible()) << bar->width() << "x" << bar->height();
  }
  ASSERT_TRUE(waitUntil([&] { return f.loaded(); }));
}

// The invite field asks the platform for its e-mail keyboard.
TEST(OrganizationScreenLooks, TheInviteFieldTakesAnEmailAddress) {
  PageFixture f;
  ASSERT_NO_FATAL_FAILURE(f.show(QSize(800, 700)));
  auto* email = qobject_cast<QLineEdit*>(f.named(QStringLiteral("organization-invite-email")));
  ASSERT_NE(email, nullptr);
  EXPECT_TRUE(email->inputMethodHints().testFlag(Qt::ImhEmailCharactersOnly));
}

}  // namespace
