// The cost of lists a vault's data can make long and that are read with their
// repeats dropped: a record's links (read on every open of the record, and
// again for its suspended-file rewrite), a saved explorer's tab order, and the
// open tabs, whose strip items and order are made anew on every change of the
// workspace. Each is read at ten times the length against one; a linear
// reading costs about ten times as much (a quadratic one a hundred), and the
// ratio line gives the worst list's. Times are processor time, the fastest of
// several readings after one that is not timed.
//
//   bench_long_link_lists            the measurement
//   bench_long_link_lists --quick    every list once at a small length, no goal
#include <malloc.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QString>

#include "bench_run.h"
#include "one_processor.h"

#include "app/common/json.h"
#include "app/workspace/model/diary_explorer_snapshot.h"
#include "app/workspace/model/diary_record.h"
#include "app/workspace/model/diary_suspended_files.h"
#include "app/workspace/state/diary_workspace_state.h"

namespace {

constexpr double kGoal = 12.0;
constexpr int kBaseLength = 1'000;
constexpr int kScale = 10;
constexpr int kQuickLength = 100;
// Each length is read this many times and the fastest reading counts, as the
// machine is shared.
constexpr int kRuns = 15;

// Every id twice: the second of each is a repeat to drop.
Json repeatedEntryLinks(int length) {
  Json links = Json::array();
  for (int i = 0; i < length; ++i)
    links.push_back(Json{{"unit", "entry"}, {"id", "e" + std::to_string(i / 2)}});
  return links;
}

// A workspace with `length` records open besides the three horizon tabs,
// every one of them in the tab order.
std::shared_ptr<DiaryWorkspaceState> withOpenTabs(int length) {
  auto state = std::make_shared<DiaryWorkspaceState>(DiaryWorkspaceParameters());
  for (int i = 0; i < length; ++i)
    state->openTabs.emplace_back(QStringLiteral("entry"), QStringLiteral("e") + QString::number(i));
  state->syncTabOrder();
  return state;
}

struct List {
  const char* name;
  // Makes the input of `length` items and answers a reading of it, which
  // answers how many items it kept.
  std::function<std::function<std::size_t()>(int length)> make;
};

const std::vector<List>& lists() {
  static const std::vector<List> all{
      {"a record's linked targets",
       [](int length) {
         const DiaryRecord record =
             DiaryRecord::fromJson(QStringLiteral("entry"), Json{{"id", "r"}, {"links", repeatedEntryLinks(length)}});
         return std::function<std::size_t()>(
             [record] { return diary_workspace::diaryReaderLinkedTargets(record).size(); });
       }},
      {"the rewrite of an image under those links",
       [](int length) {
         const DiaryRecord record =
             DiaryRecord::fromJson(QStringLiteral("entry"), Json{{"id", "r"}, {"links", repeatedEntryLinks(length)}});
         return std::function<std::size_t()>([record] {
           return std::size_t(
               diary_workspace::diarySuspendedFileMarkdown(record, QStringLiteral("![a](b.png)")).size());
         });
       }},
      {"a saved explorer's tab order",
       [](int length) {
         Json order = Json::array();
         for (int i = 0; i < length; ++i)
           order.push_back(R"({"unit":"entry","id":"e)" + std::to_string(i / 2) + R"("})");
         const Json saved{{"tabOrder", order}};
         return std::function<std::size_t()>(
             [saved] { return std::size_t(DiaryExplorerSnapshot::fromJson(saved).tabOrder.size()); });
       }},
      {"the open tabs' strip items",
       [](int length) {
         auto state = withOpenTabs(length);
         return std::function<std::size_t()>([state] { return state->workspaceTabItems().size(); });
       }},
      {"the open tabs' order synchronised",
       [](int length) {
         auto state = withOpenTabs(length);
         return std::function<std::size_t()>([state] {
           state->syncTabOrder();
           return std::size_t(state->tabOrder.size());
         });
       }},
  };
  return all;
}

// The processor time this process has used, in milliseconds: on a shared,
// loaded machine the wall clock mostly measures the other processes.
double cpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The fastest reading of `read`, one more run.
void time(const std::function<std::size_t()>& read, double& best) {
  const double start = cpuMs();
  (void)read();
  const double ms = cpuMs() - start;
  best = best < 0 ? ms : std::min(best, ms);
}

// The fastest reading at the base length and at ten times it, timed in turns
// so that the machine's changes of speed reach both alike.
std::pair<double, double> fastestReadings(const List& list, int base, int runs) {
  const auto small = list.make(base);
  const auto large = list.make(base * kScale);
  if (small() == 0 || large() == 0)
    bench_support::fail(std::string(list.name) + " kept nothing");
  double smallBest = -1;
  double largeBest = -1;
  for (int run = 0; run < runs; ++run) {
    time(small, smallBest);
    time(large, largeBest);
  }
  return {bench_support::measured(list.name, smallBest), bench_support::measured(list.name, largeBest)};
}

}  // namespace

int main(int argc, char** argv) {
  const bench_support::Road road("long_link_lists", argc, argv);
  QCoreApplication application(argc, argv);
  // Memory freed by a reading stays with the allocator for the next one, so
  // that the timed readings touch pages the untimed one already touched: the
  // first touch of fresh memory costs a virtual machine more, and by how much
  // changes from run to run, while the reading itself does not.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  return road.run([&] {
    const bench_support::OneProcessor processor;
    if (!processor.pinned())
      std::printf("long_link_lists: could not keep to one processor; times may differ by the processor\n");
    const int base = road.size(kBaseLength, kQuickLength);
    const int runs = road.size(kRuns, 1);
    double worst = 0;
    for (const List& list : lists()) {
      const auto [small, large] = fastestReadings(list, base, runs);
      const double ratio = large / small;
      worst = std::max(worst, ratio);
      std::printf("%-44s %6d items %9.3f ms, %6d items %9.3f ms  x%.2f\n", list.name, base, small, base * kScale, large,
                  ratio);
    }
    road.report(worst, kGoal);
  });
}
