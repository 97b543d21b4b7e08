// The period panel over a real local vault filled by the vault generator: the
// runtime child over loopback HTTP answers the years and the records.
#include <memory>

#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/common/lenient_json.h"
#include "app/access/local/diary_api_io.h"
#include "app/access/local/diary_runtime_bundle.h"
#include "app/ui/app_design.h"
#include "app/ui/app_motion.h"
#include "app/workspace/views/diary_workspace_view.h"
#include "app/workspace/views/period_workspace_view.h"
#include "app/workspace/views/record_list.h"
#include "test_support.h"
#include "tests/support/qt_printers.h"

namespace {

using test_support::runTask;
using test_support::waitUntil;
using namespace std::chrono_literals;

// Runs one temporary vault through two routes and compares them: the period panel as a user drives
// it, and direct queries to the same runtime. The fixture starts the runtime in a temporary data
// folder and imports generated records before any view exists. The test then opens a month tab,
// picks the oldest year, looks for a month with records by direct query, and clicks that month.
// Both routes share one API object, so the view must be destroyed before that object is closed.
const QString kPeriodVaultId = QStringLiteral("6a2f41a0-5c3e-4d55-9a8e-2f1c3b7d9e01");
constexpr int kRecords = 400;

// The generator's bundle of `count` records for the vault `id`, made by the
// same script the runtime's benchmarks use.
std::optional<Json> generatedBundle(const QString& node, const QString& id, int count) {
  // With -e there is no script path in process.argv, so the first extra argument, the generator's
  // address, is argv[1], the vault id argv[2] and the count argv[3]. The fixed seed gives each run
  // the same input.
  const QString script = QStringLiteral(
      "import(process.argv[1]).then((m) => process.stdout.write(JSON.stringify("
      "m.generateBundle({ workspaceId: process.argv[2], count: Number(process.argv[3]), seed: 7 }))))");
  // A dynamic import takes a URL; a plain Windows path such as C:/x.mjs would be read as having
  // the scheme "c:".
  const QString generator =
      QUrl::fromLocalFile(QStringLiteral(KORVID_SOURCE_DIR "/runtime/tools/generate_vault.mjs")).toString();
  QProcess process;
  process.start(node, {QStringLiteral("-e"), script, generator, id, QString::number(count)});
  // A run that passes 60 seconds or exits with a nonzero code gives an empty result, which SetUp
  // turns into a failed assertion.
  if (!waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s) || process.exitCode() != 0) {
    return std::nullopt;
  }
  const std::string text = process.readAllStandardOutput().toStdString();
  return json::parse(std::string_view(text));
}

class PeriodsOfAGeneratedVault : public ::testing::Test {
 protected:
  void SetUp() override {
    app_motion::setAnimationsEnabled(false);
    // An unset variable and an empty one both read back as an empty array, so whether it was set
    // is kept apart for TearDown.
    hadLocal_ = qEnvironmentVariableIsSet("LOCALAPPDATA");
    oldLocal_ = qgetenv("LOCALAPPDATA");
    // This must come before the runtime starts, because a child process takes its environment at
    // launch.
    qputenv("LOCALAPPDATA", data_.path().toUtf8());
    const auto bundle = DiaryRuntimeBundle::resolveIn(QStringLiteral(KORVID_BUILD_DIR));
    // A failed assertion here ends SetUp with api_ still null. TearDown runs all the same, which
    // is why it tests the pointer.
    ASSERT_TRUE(bundle);
    api_ = runTask(
        diary_api_io::detail::startLocalDiary(*bundle, kPeriodVaultId, QStringLiteral("생성된 보관함"), true), 20s);
    const std::optional<Json> records = generatedBundle(bundle->nodePath, kPeriodVaultId, kRecords);
    ASSERT_TRUE(records);
    // The import names the data revision it expects, so the state is read just before it, with no
    // write in between.
    const Json state = runTask(api_->call(QStringLiteral("state"), Json::array()), 20s);
    Json import = Json::object();
    import["bundle"] = *records;
    import["expectedDataRevision"] = state.at("dataRevision");
    runTask(api_->call(QStringLiteral("importBundle"), Json::array({import})), 60s);
  }

  void TearDown() override {
    view_.reset();
    if (api_) {
      runTask(api_->close(), 20s);
    }
    if (hadLocal_) {
      qputenv("LOCALAPPDATA", oldLocal_);
    } else {
      qunsetenv("LOCALAPPDATA");
    }
    app_motion::setAnimationsEnabled(true);
  }

  // Takes the navigation by value and finishes at once, so navigation changes are accepted but
  // stored nowhere.
  static QCoro::Task<void> keep(Json) { co_return; }

  void showWorkspace() {
    DiaryWorkspaceParameters parameters;
    parameters.api = api_;
    parameters.initialNavigation = std::make_shared<const Json>(Json::object());
    parameters.onNavigationChanged = [](Json navigation) { return keep(std::move(navigation)); };
    view_ = std::make_unique<DiaryWorkspace>(std::move(parameters));
    AppDesign::install(view_.get(), AppDesign::theme(Brightness::Light));
    view_->resize(1280, 720);
    view_->show();
    ASSERT_TRUE(waitUntil([&] { return !view_->state().opening; }, 20s));
    ASSERT_TRUE(view_->state().diaryState) << view_->state().errorMessage.value_or(QString()).toStdString();
  }

  // Gives null while the workspace has no period view, so callers can poll it.
  DiaryPeriodWorkspace* panel() const {
    auto* host = view_->findChild<DiaryPeriodView*>();
    return host ? host->panel() : nullptr;
  }

  // The number of records of one month, asked of the vault directly.
  std::int64_t monthTotal(const DiaryPeriodTab& tab) {
    // Only totalCount is read, so a page of one record is enough, and the null cursor asks from
    // the start.
    const Json args = Json::array({view_->state().periodQuery(tab), Json{{"cursor", nullptr}, {"limit", 1}}});
    const Json page = runTask(api_->call(QStringLiteral("queryItems"), args), 20s);
    return lenient::intValue(lenient::member(page, "totalCount"));
  }

  test_support::TempFolder data_;
  bool hadLocal_ = false;
  QByteArray oldLocal_;
  std::shared_ptr<DiaryApi> api_;
  std::unique_ptr<DiaryWorkspace> view_;
};

TEST_F(PeriodsOfAGeneratedVault, AMonthTabListsTheVaultsYearsAndAMonthsRecords) {
  showWorkspace();
  DiaryWorkspaceState& state = view_->state();
  state.openPeriodTab(DiaryPeriodGrain::month);
  const auto tab = *state.periodTabs().find(DiaryPeriodGrain::month);
  ASSERT_TRUE(waitUntil([&] { return tab->years && !tab->loadingYears; }, 20s));
  ASSERT_FALSE(tab->yearsError) << tab->yearsError->toStdString();
  // The generator dates its records from 2018 to 2026.
  ASSERT_FALSE(tab->years->empty());
  // Walking backwards must give ascending years, as 2024, 2025, 2026 does for a list that starts
  // with 2026.
  EXPECT_TRUE(std::is_sorted(tab->years->rbegin(), tab->years->rend())) << "newest first";
  EXPECT_GE(tab->years->back(), 2018);
  EXPECT_LE(tab->years->front(), 2026);

  ASSERT_TRUE(waitUntil([&] { return panel() != nullptr && panel()->tab() == tab; }));
  auto* years = panel()->findChild<QComboBox*>(QStringLiteral("diary-period-year-selector"));
  ASSERT_TRUE(years);
  ASSERT_GE(years->count(), static_cast<int>(tab->years->size()));
  const int oldest = tab->years->back();
  // QComboBox emits activated only for a choice by the user, not for setCurrentIndex, so the test
  // emits it itself. The index is looked up by the year stored as item data and does not depend on
  // the entry's position.
  emit years->activated(years->findData(oldest));
  ASSERT_TRUE(waitUntil([&] { return tab->year == oldest; }));

  // The first month, latest first, that holds records in the oldest year.
  for (int month = 12; month >= 1; --month) {
    // The month is changed on a copy, so asking about it leaves the tab shown in the panel as it
    // was.
    DiaryPeriodTab probe = *tab;
    probe.month = month;
    const std::int64_t total = monthTotal(probe);
    if (total == 0) {
      continue;
    }
    // The month is padded to two digits: March 2018 gives diary-period-month-2018-03.
    const QString key = QStringLiteral("diary-period-month-%1-%2").arg(oldest).arg(month, 2, 10, QChar(u'0'));
    ASSERT_TRUE(waitUntil([&] { return panel()->findChild<QWidget*>(key) != nullptr; }));
    QTest::mouseClick(panel()->findChild<QWidget*>(key), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tab->records && !tab->loadingRecords; }, 20s));
    ASSERT_FALSE(tab->recordsError) << tab->recordsError->toStdString();
    EXPECT_EQ(tab->records->totalCount, total);
    auto* section = panel()->findChild<RecordSection*>(QStringLiteral("diary-period-records"));
    // The list starts with at most 30 rows: a total of 45 shows 30, a total of 12 shows 12.
    ASSERT_TRUE(
        waitUntil([&] { return section->list()->rowCount() == static_cast<int>(std::min<std::int64_t>(total, 30)); }));
    EXPECT_EQ(panel()->findChild<QLabel*>(QStringLiteral("diary-period-range"))->text(),
              QStringLiteral("선택 기간: ") + tab->range()->startDate + QStringLiteral(" ~ ") + tab->range()->endDate);
    return;
  }
  // Reached only when all twelve months of the oldest year count zero records, since the first
  // month with records returns above.
  FAIL() << "no month of " << oldest << " holds records";
}

}  // namespace
