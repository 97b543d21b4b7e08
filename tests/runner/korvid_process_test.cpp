/*
 * Runs the real korvid program with small test libraries as its app and judges it from outside, by
 * exit code, standard error and a JSON report. Each test builds its own KorvidFolder, names the
 * report file inside it and passes that path on the command line. The report is read only after
 * the process has ended, and a missing one stops the test before parsing. The last test covers
 * starts that fail, where the message on standard error takes the report's place.
 */
#include <algorithm>
#include <fstream>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "korvid_folder.h"
#include "test_support.h"

namespace {

using runner_test::KorvidFolder;
using test_support::TempFolder;

// The Korean argument shows that text beyond ASCII reaches the app unchanged, as the comparison of
// the argument list checks.
TEST(KorvidProcess, ShowsTheWindowWithItsFirstFrameAndExitsWithZeroAfterAClose) {
  KorvidFolder korvid(QStringLiteral(PROBE_APP_LIBRARY));
  const QString report = korvid.file(QStringLiteral("report.json"));
  const auto run =
      korvid.run({QStringLiteral("--report"), report, QStringLiteral("--close-after-frame"), QStringLiteral("열기")});
  // Checked before the exit code, which means nothing after a crash; the program's standard error
  // is printed to show why.
  ASSERT_FALSE(run.crashed) << run.standardError.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();

  std::ifstream in(report.toStdString());
  // Parsing an unopened stream would throw a JSON error and hide the real cause.
  ASSERT_TRUE(in.good()) << "the app wrote no report";
  const auto seen = nlohmann::json::parse(in);
  EXPECT_EQ(seen["arguments"], (nlohmann::json{"--report", report.toStdString(), "--close-after-frame", "열기"}));
  EXPECT_EQ(seen["hiddenAtFirstFrame"], true);
  EXPECT_EQ(seen["shown"], true);
  EXPECT_EQ(seen["title"], "korvid");
  EXPECT_EQ(seen["width"], 1280);
  EXPECT_EQ(seen["height"], 720);
  EXPECT_EQ(seen["frameless"], true);
  EXPECT_EQ(seen["rootFillsWindow"], true);
  EXPECT_EQ(seen["unservedChannel"], "no handler");
}

// The arguments are the app's: those that Qt would read as its own options
// reach the app unchanged and do nothing to the window.
TEST(KorvidProcess, ArgumentsThatLookLikeQtOptionsAreTheAppsAlone) {
  KorvidFolder korvid(QStringLiteral(PROBE_APP_LIBRARY));
  const QString report = korvid.file(QStringLiteral("report.json"));
  // Each option has a visible effect if Qt takes it: a 300x200 window, a right-to-left layout,
  // another title. The checks below therefore expect 1280x720, "korvid" and false.
  const QStringList qtLike{QStringLiteral("-qwindowgeometry"), QStringLiteral("300x200+5+5"),
                           QStringLiteral("-reverse"),         QStringLiteral("-qwindowtitle"),
                           QStringLiteral("다른 제목"),        QStringLiteral("-style"),
                           QStringLiteral("windows")};
  const auto run =
      korvid.run(QStringList{QStringLiteral("--report"), report, QStringLiteral("--close-after-frame")} + qtLike);
  ASSERT_FALSE(run.crashed) << run.standardError.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
  std::ifstream in(report.toStdString());
  ASSERT_TRUE(in.good()) << "the app wrote no report";
  const auto seen = nlohmann::json::parse(in);
  // The whole list is compared, so an option that Qt had removed from the arguments would be
  // noticed even without an effect on the window.
  EXPECT_EQ(seen["arguments"],
            (nlohmann::json{"--report", report.toStdString(), "--close-after-frame", "-qwindowgeometry", "300x200+5+5",
                            "-reverse", "-qwindowtitle", "다른 제목", "-style", "windows"}));
  EXPECT_EQ(seen["title"], "korvid");
  EXPECT_EQ(seen["width"], 1280);
  EXPECT_EQ(seen["height"], 720);
  EXPECT_EQ(seen["rightToLeft"], false);
}

TEST(KorvidProcess, ClosesOnlyWhenTheAppAnswersTrue) {
  KorvidFolder korvid(QStringLiteral(PROBE_APP_LIBRARY));
  const QString report = korvid.file(QStringLiteral("report.json"));
  // Every refusal keeps the window; the probe then tries again, and the first
  // true ends the program normally.
  const auto run = korvid.run({QStringLiteral("--report"), report, QStringLiteral("--close-after-frame"),
                               QStringLiteral("--close-answers"), QStringLiteral("false,error,not-implemented,null")});
  ASSERT_FALSE(run.crashed) << run.standardError.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
  std::ifstream in(report.toStdString());
  ASSERT_TRUE(in.good()) << "the app wrote no report";
  const auto seen = nlohmann::json::parse(in);
  // Four scripted answers and the final true make five requests. An answer wrongly taken as
  // consent would end the list early.
  EXPECT_EQ(seen["closeRequests"], (nlohmann::json{"false", "error", "not-implemented", "null", "true"}));
}

// Also below folders whose names another computer would refuse: they are this
// computer's own.
TEST(KorvidProcess, ScansASynchronizedFolderThroughItsChannel) {
  // The second round puts the root below "회의 10:30", "what?" and "con", names that
  // isSafePathComponent refuses but that a root may contain.
  for (const QString& above : {QString(), QStringLiteral("회의 10:30/what?/con/")}) {
    SCOPED_TRACE(above.toStdString());
    KorvidFolder korvid(QStringLiteral(PROBE_APP_LIBRARY));
    // above is empty or ends in a slash, so it can be joined directly. Creating the notes folder
    // below also creates every parent.
    const QString root = korvid.file(above + QStringLiteral("synced"));
    QDir().mkpath(root + QStringLiteral("/notes"));
    for (const QString& name : {QStringLiteral("a.md"), QStringLiteral("notes/b.md")}) {
      // Opening for writing is enough to create an empty file; the scan is checked by names alone.
      QFile file(root + QLatin1Char('/') + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString report = korvid.file(QStringLiteral("report.json"));
    const auto run = korvid.run({QStringLiteral("--report"), report, QStringLiteral("--scan-root"), root,
                                 QStringLiteral("--close-after-frame")});
    ASSERT_FALSE(run.crashed) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    std::ifstream in(report.toStdString());
    ASSERT_TRUE(in.good()) << "the app wrote no report";
    auto scanned = nlohmann::json::parse(in)["scan"];
    // Sorting needs an array, so any other value stops the test here and is printed as it came.
    ASSERT_TRUE(scanned.is_array()) << scanned.dump();
    // The order of the scan is not part of what is tested.
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(scanned, (nlohmann::json{"a.md", "notes/b.md"}));
  }
}

// The three cases fail at successive stages: no library to load, a library without an entry point,
// and an app that starts but builds nothing to show. Each must end as a normal exit with 1 and
// name its cause.
TEST(KorvidProcess, ExitsWithOneWhenTheAppCannotStart) {
  struct Case {
    const char* name;
    // When empty, KorvidFolder copies no library at all.
    QString library;
    QStringList arguments;
    const char* message;
  };
  const Case cases[] = {
      {"missing library", QString(), {}, "cannot load the app library"},
      {"no entry point", QStringLiteral(NO_ENTRY_LIBRARY), {}, "has no entry point"},
      {"no content", QStringLiteral(PROBE_APP_LIBRARY), {QStringLiteral("--no-content")}, "built no content"},
  };
  for (const Case& c : cases) {
    KorvidFolder korvid(c.library);
    const auto run = korvid.run(c.arguments);
    // Expectations here do not stop the loop, so one failing case still lets the others run; the
    // case name tells them apart.
    EXPECT_FALSE(run.crashed) << c.name;
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_TRUE(run.standardError.contains(c.message)) << c.name << ": " << run.standardError.toStdString();
  }
}

}  // namespace
