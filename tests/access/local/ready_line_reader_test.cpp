// The ready-line reader against real child processes: small shell scripts that
// print what a runtime child might, and wait on their standard input where a
// test has to act between two writes.
#include <memory>

#include <QProcess>

#include <gtest/gtest.h>

#include "platform/child_output.h"
#include "app/access/local/ready_line_reader.h"
#include "tests/support/qt_printers.h"
#include "test_support.h"

namespace {

using Report = ReadyLineReader::FaultReport;
using State = ReadyLineReader::State;

using test_support::waitUntil;
using namespace std::chrono_literals;

class ReadyLineReaderTest : public ::testing::Test {
 protected:
  void TearDown() override { finish(); }

  // Drops the reader and ends the child, for a table's next case.
  void finish() {
    reader_.reset();
    if (process_ && process_->state() != QProcess::NotRunning) {
      process_->kill();
      EXPECT_TRUE(waitUntil([this] { return process_->state() == QProcess::NotRunning; }, 10s));
    }
  }

  // Runs `script` under /bin/sh with a reader on its standard output.
  void start(const QString& script, Report report, const QString& program = QStringLiteral("/bin/sh")) {
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    process_->setArguments({QStringLiteral("-c"), script});
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    reader_ = std::make_unique<ReadyLineReader>(process_.get(), report, [this] { ++faults_; });
    process_->start(QIODevice::ReadWrite);
  }

  // Waits until the ready line has arrived or the wait for it is over.
  State settle() {
    EXPECT_TRUE(waitUntil([this] { return reader_->state() != State::Pending; }, 10s)) << "the reader never settled";
    return reader_->state();
  }

  // Lets a child blocked on `read` go on.
  void proceed() { process_->write("\n"); }

  // Closes the child's standard input, which ends a script waiting on it.
  void endChild() {
    process_->closeWriteChannel();
    ASSERT_TRUE(waitUntil([this] { return process_->state() == QProcess::NotRunning; }, 10s));
  }

  std::unique_ptr<QProcess> process_;
  std::unique_ptr<ReadyLineReader> reader_;
  int faults_ = 0;
};

const QString kReady = QStringLiteral("printf '{\"origin\":\"http://127.0.0.1:4567\"}\\n'");

TEST_F(ReadyLineReaderTest, ReadsTheReadyLineSplitAcrossReads) {
  for (const Report report : {Report::EveryFault, Report::AfterReadyOnly}) {
    SCOPED_TRACE(static_cast<int>(report));
    // The child stops between the two halves until the test has seen the
    // first one, so the line arrives in two reads.
    start(QStringLiteral("printf '{\"origin\":\"http://127.0.'; read go; printf '0.1:4567\"}\\r\\n'; read stay"),
          report);
    int reads = 0;
    // The reader has the child's output to itself, through a pipe of its own.
    auto* output = process_->findChild<platform::ChildOutput*>();
    ASSERT_NE(output, nullptr);
    QObject::connect(output, &platform::ChildOutput::readyRead, [&reads] { ++reads; });
    ASSERT_TRUE(waitUntil([&reads] { return reads > 0; }, 10s));
    EXPECT_EQ(reader_->state(), State::Pending);
    proceed();
    ASSERT_EQ(settle(), State::Ready);
    EXPECT_EQ(reader_->origin(), QUrl(QStringLiteral("http://127.0.0.1:4567")));
    EXPECT_EQ(faults_, 0);
    finish();
  }
}

// Every way a child fails before its ready line fails the wait; the policy
// decides whether the owner hears of it too.
TEST_F(ReadyLineReaderTest, FailsTheWaitOnEveryFaultBeforeTheLine) {
  struct Case {
    const char* name;
    QString script;
    QString program = QStringLiteral("/bin/sh");
  };
  const QString longLine = QStringLiteral("printf '%01030d' 0; read stay");
  const Case cases[] = {
      {"output before the line", QStringLiteral("echo starting; ") + kReady + QStringLiteral("; read stay")},
      {"output after the line in the same read",
       QStringLiteral("printf '{\"origin\":\"http://127.0.0.1:4567\"}\\nmore\\n'; read stay")},
      {"a malformed line", QStringLiteral("printf '{\"origin\":\"http://127.0.0.1:0\"}\\n'; read stay")},
      {"a line past the limit", longLine},
      {"an exit before the line", QStringLiteral("printf '{\"origin\":'; exit 3")},
      {"an exit without output", QStringLiteral("exit 0")},
      {"a program that cannot start", QString(), QStringLiteral("/nonexistent/korvid-child")},
  };
  for (const Case& c : cases) {
    for (const Report report : {Report::EveryFault, Report::AfterReadyOnly}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(static_cast<int>(report));
      faults_ = 0;
      start(c.script, report, c.program);
      EXPECT_EQ(settle(), State::Failed);
      EXPECT_EQ(faults_, report == Report::EveryFault ? 1 : 0);
      finish();
    }
  }
}

// After the line, any output, the end of the output or the end of the child is
// a fault that every policy reports, once, while the origin stays known.
TEST_F(ReadyLineReaderTest, ReportsEveryFaultAfterTheLineUnderEachPolicy) {
  struct Case {
    const char* name;
    QString after;
  };
  const Case cases[] = {
      {"more output", QStringLiteral("echo unexpected; read stay")},
      {"an exit", QStringLiteral("exit 0")},
      {"the end of the output while the child runs on", QStringLiteral("exec 1>&-; read stay")},
  };
  for (const Case& c : cases) {
    for (const Report report : {Report::EveryFault, Report::AfterReadyOnly}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(static_cast<int>(report));
      faults_ = 0;
      start(kReady + QStringLiteral("; read go; ") + c.after, report);
      ASSERT_EQ(settle(), State::Ready);
      EXPECT_EQ(faults_, 0);
      proceed();
      ASSERT_TRUE(waitUntil([this] { return faults_ > 0; }, 10s));
      EXPECT_EQ(reader_->state(), State::Ready);
      EXPECT_EQ(reader_->origin(), QUrl(QStringLiteral("http://127.0.0.1:4567")));
      // Whatever the child does next is no longer read or reported.
      endChild();
      EXPECT_EQ(faults_, 1);
      finish();
    }
  }
}

TEST_F(ReadyLineReaderTest, DisposingFailsAPendingWaitWithoutReporting) {
  start(QStringLiteral("read stay"), Report::EveryFault);
  int settled = 0;
  QObject::connect(reader_.get(), &ReadyLineReader::settled, [&settled] { ++settled; });
  reader_->dispose();
  EXPECT_EQ(settled, 1);
  EXPECT_EQ(reader_->state(), State::Failed);

  // The child's later exit is no longer heard either.
  endChild();
  EXPECT_EQ(faults_, 0);
  EXPECT_EQ(settled, 1);
}

}  // namespace
