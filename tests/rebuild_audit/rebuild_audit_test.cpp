// Every screen that loads or rebuilds after it is shown, with a place set on
// it, takes each late event it can get; nothing the user set may move, close
// or lose the focus. The last line reads "rebuild audit: V views, E events, F
// findings".
#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/collapsible_section.h"
#include "audit.h"

namespace rebuild_audit {
namespace {

// The findings the audit still makes, by kind, screen and event, none of
// them mended yet: each is printed and counted in the last line, and any
// other finding fails the audit, so the list only ever shrinks. A line that
// no longer shows is printed as "mended" to be taken out.
const QSet<QString>& notYetMended() {
  // One a line, so that each mend takes out its own line.
  // clang-format off
  static const QSet<QString> all{
  };
  // clang-format on
  return all;
}

QString keyOf(const Report& report) { return report.finding.kind + u' ' + report.view + u' ' + report.event; }

struct Totals {
  int views = 0;
  int events = 0;
  QList<Report> reports;
};

Totals& totals() {
  static Totals all;
  return all;
}

class Summary final : public ::testing::Environment {
 public:
  void TearDown() override {
    QList<Report> reports = totals().reports;
    std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
      return std::tie(a.finding.kind, a.view, a.event, a.finding.detail) <
             std::tie(b.finding.kind, b.view, b.event, b.finding.detail);
    });
    for (const Report& report : reports) {
      std::printf("finding %s %s after %s: %s\n", qPrintable(report.finding.kind), qPrintable(report.view),
                  qPrintable(report.event), qPrintable(report.finding.detail));
    }
    QSet<QString> seen;
    for (const Report& report : reports) {
      seen.insert(keyOf(report));
    }
    for (const QString& key : notYetMended()) {
      if (!seen.contains(key) && totals().views == static_cast<int>(views().size())) {
        std::printf("mended %s\n", qPrintable(key));
      }
    }
    std::printf("rebuild audit: %d views, %d events, %lld findings\n", totals().views, totals().events,
                static_cast<long long>(reports.size()));
  }
};

const auto* const kSummary = ::testing::AddGlobalTestEnvironment(new Summary());

class RebuildAudit : public ::testing::TestWithParam<View> {};

TEST_P(RebuildAudit, KeepsWhatTheUserSet) {
  const View& view = GetParam();
  std::unique_ptr<Scene> scene = view.make();
  const Outcome outcome = audit(view.name, *scene);
  ++totals().views;
  totals().events += outcome.events;
  totals().reports.append(outcome.reports);
  // A screen on which nothing was set would pass whatever it did.
  EXPECT_GE(outcome.placeSize, 2) << "the audit set no place on " << view.name.toStdString();
  for (const Report& report : outcome.reports) {
    if (notYetMended().contains(keyOf(report))) {
      continue;
    }
    ADD_FAILURE() << report.finding.kind.toStdString() << " after " << report.event.toStdString() << ": "
                  << report.finding.detail.toStdString();
  }
}

std::string nameOf(const ::testing::TestParamInfo<View>& info) {
  std::string name = info.param.name.toStdString();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Views, RebuildAudit, ::testing::ValuesIn(views()), nameOf);

// A small screen that makes its list anew, or only adds to it: a scrolling
// column of named rows, a section and a field.
class ListScene final : public Scene {
 public:
  ListScene() {
    AppDesign::install(&window_, AppDesign::theme(Brightness::Light));
    auto* layout = new QVBoxLayout(&window_);
    scroll_ = new QScrollArea(&window_);
    scroll_->setObjectName(QStringLiteral("list"));
    scroll_->setWidgetResizable(true);
    layout->addWidget(scroll_);
    fill(40);
    window_.resize(500, 400);
    window_.show();
    settle();
    steps.focusKey = QStringLiteral("row-30");
  }

  [[nodiscard]] QWidget* root() const override { return const_cast<QWidget*>(&window_); }

  // The whole column made anew, its rows under new keys, as a careless
  // rebuild does: nothing can tell the control that had the keyboard.
  void remake(int rows) {
    ++generation_;
    delete scroll_->takeWidget();
    fill(rows);
  }
  // Rows added under the shown ones.
  void add(int rows) {
    auto* column = static_cast<QVBoxLayout*>(scroll_->widget()->layout());
    for (int n = 0; n < rows; ++n) {
      column->addWidget(row(column->count()));
    }
  }

 private:
  QPushButton* row(int n) {
    auto* button = new QPushButton(QStringLiteral("행 %1").arg(n));
    button->setObjectName(generation_ == 0 ? QStringLiteral("row-%1").arg(n)
                                           : QStringLiteral("row-%1-%2").arg(generation_).arg(n));
    return button;
  }
  void fill(int rows) {
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    auto* field = new QLineEdit(column);
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    auto* section = new CollapsibleSection(QStringLiteral("구획"), new QPushButton(QStringLiteral("안")), column);
    section->setObjectName(QStringLiteral("section"));
    layout->addWidget(section);
    for (int n = 0; n < rows; ++n) {
      layout->addWidget(row(n));
    }
    scroll_->setWidget(column);
  }

  QWidget window_;
  QScrollArea* scroll_;
  int generation_ = 0;
};

QSet<QString> kindsOf(const Outcome& outcome, const QString& event) {
  QSet<QString> kinds;
  for (const Report& report : outcome.reports) {
    if (report.event == event) {
      kinds.insert(report.finding.kind);
    }
  }
  return kinds;
}

// The audit tells a rebuild that throws the place away from one that keeps it.
TEST(RebuildAuditOfItsOwn, FindsWhatARemadeListLosesAndNothingInOneThatGrows) {
  ListScene scene;
  scene.steps.open = [&scene] {
    typeInto(scene.root()->findChild<QLineEdit*>(QStringLiteral("field")), QStringLiteral("메모"));
  };
  scene.events.push_back({QStringLiteral("next page"), [&scene] { scene.add(20); }});
  scene.events.push_back({QStringLiteral("refresh"), [&scene] { scene.remake(60); }});
  const Outcome outcome = audit(QStringLiteral("list"), scene);
  EXPECT_GE(outcome.placeSize, 3);
  EXPECT_EQ(outcome.events, 4);
  EXPECT_TRUE(kindsOf(outcome, QStringLiteral("next page")).isEmpty());
  EXPECT_EQ(kindsOf(outcome, QStringLiteral("refresh")),
            (QSet<QString>{QStringLiteral("moved"), QStringLiteral("closed"), QStringLiteral("focus"),
                           QStringLiteral("text")}));
  EXPECT_TRUE(kindsOf(outcome, QStringLiteral("theme")).isEmpty());
  EXPECT_TRUE(kindsOf(outcome, QStringLiteral("resize")).isEmpty());
}

}  // namespace
}  // namespace rebuild_audit
