// The cost of opening a record at its second page (the suspended-file
// rewrite, the line index, the states above every page, the page's blocks
// and its inline marks) for the shapes of Markdown that hurt most, at ten
// times the size against one. A linear road costs about ten times as much;
// the ratio line gives the worst shape's. Times are processor time, the
// fastest of a few opens after one that is not timed. Each run is a child
// process of its own, so that its peak memory is measured alone and a run
// that hangs or crashes is named.
//
//   bench_markdown_worst            the measurement
//   bench_markdown_worst --quick    every shape once at a small size, no goal
#include <malloc.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "app/access/archive/event_archive.h"
#include "app/common/json.h"
#include "app/reader/markdown_blocks.h"
#include "app/reader/markdown_inline.h"
#include "app/reader/paged_markdown_state.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/diary_suspended_files.h"
#include "one_processor.h"

namespace {

constexpr double kGoal = 12.0;
// The open's own peak memory, against the size of the text it opens.
constexpr double kMemoryGoal = 4.0;
constexpr qsizetype kBaseChars = 1'000'000;
constexpr int kScale = 10;
constexpr qsizetype kQuickChars = 20'000;
// A run that takes longer than this is stuck where a linear road is not.
constexpr int kRunTimeoutMs = 300'000;
// Each size is opened this many times and the fastest open counts, as the
// machine is shared; both sizes get the same number of tries.
constexpr int kRuns = 5;
// Rounds of a child at each size, one size after the other.
constexpr int kRounds = 3;

// Appends `unit` until the text holds about `chars` characters.
void fill(QString& text, QStringView unit, qsizetype chars) {
  while (text.size() + unit.size() <= chars)
    text += unit;
}

struct Shape {
  const char* name;
  std::function<void(QString&, qsizetype)> make;  // appends about `chars` characters
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all{
      {"long fence, then line feeds",
       [](QString& text, qsizetype chars) {
         text += QString(chars / 2, u'`');
         fill(text, u"\n", chars);
       }},
      {"long list item, then continuation lines",
       [](QString& text, qsizetype chars) {
         text += QStringLiteral("- ") + QString(chars / 2, u'a');
         fill(text, u"\n  b", chars);
       }},
      {"wide table header, then rows",
       [](QString& text, qsizetype chars) {
         text += u'|';
         fill(text, u" h |", chars / 2);
         text += QStringLiteral("\n|---|");
         fill(text, u"\n| r |", chars);
       }},
      {"long separator, then rows",
       [](QString& text, qsizetype chars) {
         text += QStringLiteral("| h |\n|") + QString(chars / 2, u'-') + u'|';
         fill(text, u"\n| r |", chars);
       }},
      {"a line of [", [](QString& text, qsizetype chars) { text += QString(chars, u'['); }},
      {"[a]( repeated", [](QString& text, qsizetype chars) { fill(text, u"[a](", chars); }},
      {"[[ repeated", [](QString& text, qsizetype chars) { fill(text, u"[[", chars); }},
      {"deep quotes",
       [](QString& text, qsizetype chars) {
         const QString line = QString(999, u'>') + u' ' + u'\n';
         fill(text, line, chars);
       }},
      {"deep list, then blank lines",
       [](QString& text, qsizetype chars) {
         for (int depth = 0; text.size() + 2 * depth + 4 <= chars / 2; ++depth)
           text += QString(2 * depth, u' ') + QStringLiteral("- d\n");
         fill(text, u"\n", chars);
       }},
      {"many < and backslashes",
       [](QString& text, qsizetype chars) {
         text += QString(chars / 2, u'<') + u'\n';
         fill(text, u"\\", chars);
       }},
  };
  return all;
}

// Memory the process holds now and at most since the last reset, in bytes.
std::optional<qint64> statusBytes(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QList<QByteArray> lines = status.readAll().split('\n');
  for (const QByteArray& line : lines) {
    if (line.startsWith(field)) {
      bool ok = false;
      const qint64 kb = line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong(&ok);
      return ok ? std::optional<qint64>(kb * 1024) : std::nullopt;
    }
  }
  return std::nullopt;
}

bool resetPeakMemory() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The road of opening a record at line 161 in the reader: what the reader
// holds of it is kept alive until the end, as a shown page keeps it.
qint64 openAtSecondPage(const DiaryRecord& record, const QString& body) {
  const QString shown = diary_workspace::diarySuspendedFileMarkdown(record, body);
  PagedMarkdownTarget target{SourceDocument(shown, QStringLiteral("e1"), QStringLiteral("sha"), QStringLiteral("t")),
                             paged_markdown::kPageSize + 1, std::nullopt, 0};
  PagedMarkdownState paged(std::move(target));
  const QStringList lines = paged.pageLines();
  markdown_blocks::MarkdownParseState state;
  state.initialFence = paged.initialFence();
  state.initialTableHeader = paged.initialTableHeader();
  state.initialListItems = paged.initialListItems();
  const auto blocks = markdown_blocks::detail::parseMarkdownBlocks(lines, std::move(state));
  std::vector<markdown_inline::MarkdownInlineMark> marks;
  for (const auto& block : blocks) {
    if (block.text)
      markdown_inline::appendInlineMarks(block.text->view(), 0, marks);
  }
  return qint64(blocks.size() + marks.size() + paged.page());
}

// The processor time this process has used, in milliseconds: on a shared,
// loaded machine the wall clock mostly measures the other processes.
double cpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One shape at one size, in this process: prints "<ms> <peak bytes> <text bytes>".
// Unless `once`, a first open warms the allocator and is not timed: the first
// touch of fresh memory costs a virtual machine more, and by how much changes
// from run to run, while the open itself does not. The memory it gets stays
// with the allocator for the timed opens (none of it mapped on its own and
// given back at each free), so that they touch the same pages again.
int runOne(int shapeIndex, qsizetype chars, bool once) {
  if (!once) {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
  }
  const Shape& shape = shapes()[size_t(shapeIndex)];
  QString body;
  body.reserve(chars + 16);
  shape.make(body, chars);
  const DiaryRecord record =
      DiaryRecord::fromJson(QStringLiteral("entry"), json::parse(std::string_view(R"({"id":"e1","revision":1})")));
  const std::optional<qint64> before = statusBytes("VmRSS:");
  const bool reset = resetPeakMemory();
  qint64 seen = 0;
  std::optional<qint64> peak;
  if (!once) {
    seen += openAtSecondPage(record, body);
    peak = statusBytes("VmHWM:");
  }
  double best = -1;
  for (int run = 0; run < (once ? 1 : kRuns); ++run) {
    const double startMs = cpuMs();
    seen += openAtSecondPage(record, body);
    const double ms = cpuMs() - startMs;
    if (!peak)
      peak = statusBytes("VmHWM:");
    best = best < 0 ? ms : std::min(best, ms);
  }
  if (seen <= 0 || best <= 0) {
    std::fprintf(stderr, "markdown_worst: \"%s\" showed nothing\n", shape.name);
    return 2;
  }
  const qint64 extra = reset && before && peak ? std::max<qint64>(0, *peak - *before) : -1;
  std::printf("%.4f %lld %lld\n", best, static_cast<long long>(extra), static_cast<long long>(body.size() * 2));
  return 0;
}

struct Measured {
  double ms = 0;
  qint64 peakBytes = -1;
  qint64 textBytes = 0;
};

// Runs one shape at one size in a child; none (after saying why) when the
// child fails, crashes, hangs or measures nothing.
std::optional<Measured> measure(int shapeIndex, qsizetype chars, bool once) {
  const char* name = shapes()[size_t(shapeIndex)].name;
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList arguments{QStringLiteral("--run"), QString::number(shapeIndex), QString::number(chars)};
  if (once)
    arguments << QStringLiteral("--once");
  child.start(QCoreApplication::applicationFilePath(), arguments);
  if (!child.waitForStarted(30'000)) {
    std::printf("markdown_worst: \"%s\" at %lld characters could not start\n", name, static_cast<long long>(chars));
    return std::nullopt;
  }
  if (!child.waitForFinished(kRunTimeoutMs)) {
    child.kill();
    child.waitForFinished(30'000);
    std::printf("markdown_worst: \"%s\" at %lld characters timed out after %d s\n", name, static_cast<long long>(chars),
                kRunTimeoutMs / 1000);
    return std::nullopt;
  }
  if (child.exitStatus() != QProcess::NormalExit) {
    std::printf("markdown_worst: \"%s\" at %lld characters crashed\n", name, static_cast<long long>(chars));
    return std::nullopt;
  }
  if (child.exitCode() != 0) {
    std::printf("markdown_worst: \"%s\" at %lld characters failed (exit %d)\n", name, static_cast<long long>(chars),
                child.exitCode());
    return std::nullopt;
  }
  const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
  Measured measured;
  bool ok = fields.size() == 3;
  if (ok)
    measured.ms = fields[0].toDouble(&ok);
  if (ok)
    measured.peakBytes = fields[1].toLongLong(&ok);
  if (ok)
    measured.textBytes = fields[2].toLongLong(&ok);
  if (!ok || measured.ms <= 0) {
    std::printf("markdown_worst: \"%s\" at %lld characters measured nothing\n", name, static_cast<long long>(chars));
    return std::nullopt;
  }
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() >= 4 && arguments[1] == u"--run") {
    bool okShape = false;
    bool okChars = false;
    const int shape = arguments[2].toInt(&okShape);
    const qsizetype chars = arguments[3].toLongLong(&okChars);
    if (!okShape || !okChars || shape < 0 || size_t(shape) >= shapes().size() || chars <= 0)
      return 2;
    return runOne(shape, chars, arguments.contains(QStringLiteral("--once")));
  }
  const bool quick = arguments.contains(QStringLiteral("--quick"));
  if (arguments.size() > (quick ? 2 : 1)) {
    std::fprintf(stderr, "usage: bench_markdown_worst [--quick]\n");
    return 2;
  }

  if (quick) {
    for (int shape = 0; shape < int(shapes().size()); ++shape) {
      if (!measure(shape, kQuickChars, true))
        return 1;
    }
    std::printf("markdown_worst: every shape opened once at %lld characters\n", static_cast<long long>(kQuickChars));
    return 0;
  }

  // Both sizes of a shape run on one processor, in turns, so that the
  // machine's changes of speed reach both alike.
  const bench_support::OneProcessor processor;
  if (!processor.pinned())
    std::printf("markdown_worst: could not keep to one processor; times may differ by the processor\n");
  double worst = 0;
  double worstMemory = 0;
  for (int shape = 0; shape < int(shapes().size()); ++shape) {
    // Each size keeps its fastest round.
    std::optional<Measured> small;
    std::optional<Measured> large;
    for (int round = 0; round < kRounds; ++round) {
      const auto smallRound = measure(shape, kBaseChars, false);
      const auto largeRound = smallRound ? measure(shape, kBaseChars * kScale, false) : std::nullopt;
      if (!smallRound || !largeRound)
        return 1;
      if (!small || smallRound->ms < small->ms)
        small = smallRound;
      if (!large || largeRound->ms < large->ms)
        large = largeRound;
    }
    if (large->peakBytes < 0) {
      std::printf("markdown_worst: \"%s\": peak memory could not be measured on this system\n",
                  shapes()[size_t(shape)].name);
      return 1;
    }
    const double ratio = large->ms / small->ms;
    const double memory = double(large->peakBytes) / double(large->textBytes);
    worst = std::max(worst, ratio);
    worstMemory = std::max(worstMemory, memory);
    std::printf("%-42s %9.2f ms %9.2f ms  x%-6.2f peak %7.1f MB over a %5.1f MB text (%.2fx)\n",
                shapes()[size_t(shape)].name, small->ms, large->ms, ratio, double(large->peakBytes) / 1e6,
                double(large->textBytes) / 1e6, memory);
  }
  std::printf("markdown_worst peak memory %.2fx the text goal %.2fx\n", worstMemory, kMemoryGoal);
  std::printf("markdown_worst ratio %.2f goal %.2f\n", worst, kGoal);
  return 0;
}
