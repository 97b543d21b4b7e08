/*
 * Shows the facets of one axis as a section of cards whose buttons open, mark or filter by a
 * facet. FacetSection::refresh() reads the workspace state and sums up filters, loading, error,
 * facet ids and paging in a JSON signature; if that equals the last one it stops, otherwise it
 * empties the body and builds the cards anew. The time axis goes another way: its period buttons
 * are made once in the constructor and refresh() leaves them alone. Clicks call the state object
 * directly, and their effect appears here at a later refresh().
 */
#include "app/workspace/views/facet_sections.h"

#include <algorithm>

#include <QDateTime>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/iso_date.h"
#include "app/common/json.h"
#include "app/ui/app_design.h"
#include "app/ui/app_panel.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/plain_tooltip.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_dashboard_view.h"
#include "app/workspace/views/diary_icons.h"
#include "app/ui/app_icons.h"
#include "app/ui/theme_follow.h"
#include "app/ui/content_views.h"

namespace {

constexpr int kFacetButtonHeight = 48;
constexpr int kCountGap = 4;

IndexPart partOf(DiaryAxis axis) {
  switch (axis) {
    case DiaryAxis::relationship:
      return IndexPart::relationship;
    case DiaryAxis::project:
      return IndexPart::project;
    case DiaryAxis::resource:
      return IndexPart::resource;
    case DiaryAxis::topic:
      return IndexPart::topic;
    // Time has no index part of its own and ends at axisCounts below; refresh() returns for this
    // axis before it asks.
    case DiaryAxis::time:
      break;
  }
  return IndexPart::axisCounts;
}

QPushButton* textButton(const QString& text, const QString& key, QWidget* parent,
                        std::optional<AppIcon> icon = std::nullopt) {
  auto* button = new QPushButton(exact_text::buttonText(text), parent);
  button->setObjectName(key);
  button->setFlat(true);
  if (icon) {
    button->setIcon(appIcon(*icon, ColorRole::Primary));
  }
  return button;
}

// A target's label on one line, cut with "…" to the width it is given; the
// whole label is then its tooltip. A vault's label may be one long word.
class LabelButton final : public QPushButton {
 public:
  LabelButton(const QString& label, const QString& key, QWidget* parent) : QPushButton(parent), label_(label) {
    setObjectName(key);
    setFlat(true);
    // The visible text may be cut later, so assistive tools are given the whole label here.
    setAccessibleName(label);
    setText(exact_text::buttonText(oneLine()));
  }
  [[nodiscard]] QSize minimumSizeHint() const override {
    // The base class would ask for the width of the full text, and a long label would then keep
    // the card from shrinking. Four ellipses' width is enough to show that something was cut.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, QPushButton::minimumSizeHint().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    // The padding around the text is what the hint adds to the text's width.
    const QString line = oneLine();
    const int padding = QPushButton::sizeHint().width() - fontMetrics().horizontalAdvance(text());
    // With a size hint of 140 for a text 100 wide, the padding is 40, so a button 110 wide leaves
    // 70 for the text. The lower bound of 0 covers a button narrower than its padding.
    const QString shown = fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, width() - padding));
    setPlainToolTip(this, shown == line ? QString() : label_);
    const QString display = exact_text::buttonText(shown);
    // setText() makes the layout recompute, which can resize the button again; skipping an equal
    // text lets that come to rest.
    if (display != text()) {
      setText(display);
    }
  }

 private:
  [[nodiscard]] QString oneLine() const {
    QString line = label_;
    for (QChar& c : line) {
      // The last two are Unicode's line and paragraph separators. Characters are replaced one for
      // one, so a CR LF becomes two spaces.
      if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) {
        c = u' ';
      }
    }
    return line;
  }

  QString label_;
};

}  // namespace

namespace facet_sections {

// Puts a diary and a wiki count button in one row, followed by `trailing` if there is one. Both
// callbacks may be empty: without beforeOpen nothing runs first, and without isCurrent the facet
// counts as current.
QWidget* countButtons(DiaryWorkspaceState* state, const DiaryFacet& facet, std::function<void()> beforeOpen,
                      std::function<bool()> isCurrent, QWidget* trailing) {
  auto* row = new QWidget();
  auto* flow = new FlowLayout(kCountGap, kCountGap, row);
  // The buttons may outlive the state, so the click handler holds it weakly and tests it before
  // use.
  QPointer<DiaryWorkspaceState> guard(state);
  const struct {
    const char* unit;
    QString word;
    std::optional<std::int64_t> count;
  } buttons[] = {{"diary", QStringLiteral("다이어리"), facet.counts.diary},
                 {"entry", QStringLiteral("위키"), facet.counts.wiki}};
  for (const auto& b : buttons) {
    // A missing count reads "미집계", while a count of zero is shown as 0.
    const QString unit = QString::fromLatin1(b.unit);
    auto* button = textButton(
        b.word + u' ' + (b.count ? QString::number(*b.count) : QStringLiteral("미집계")),
        QStringLiteral("diary-facet-count-") + diary_axis::name(facet.axis) + u'-' + facet.id + u'-' + unit, row);
    button->setMinimumHeight(kFacetButtonHeight);
    QObject::connect(button, &QPushButton::clicked, row, [guard, facet, unit, beforeOpen, isCurrent] {
      if (isCurrent && !isCurrent()) {
        return;
      }
      if (beforeOpen) {
        beforeOpen();
      }
      // beforeOpen() is the caller's code and may make the facet outdated or end the state, so
      // both are tested again after it.
      if ((isCurrent && !isCurrent()) || !guard) {
        return;
      }
      guard->openFacetRecords(facet, unit);
    });
    flow->addWidget(button);
  }
  if (trailing != nullptr) {
    flow->addWidget(trailing);
  }
  return row;
}

QString activityLine(const DiaryFacet& facet) {
  // The order matters: without a count nothing is known about activity, while a count without a
  // last activity means there was none. A count of 0 is present and so passes this test.
  if (!facet.linkedRecordCount) {
    return QStringLiteral("최근 활동 미집계");
  }
  if (!facet.lastActivity) {
    return QStringLiteral("최근 활동 없음");
  }
  const auto when = iso_date::parseIsoDateTime(*facet.lastActivity, false);
  if (!when) {
    // An unreadable time is shown as the vault wrote it.
    return QStringLiteral("최근 활동 ") + *facet.lastActivity;
  }
  // Whatever offset the vault wrote, the day shown is the reader's own.
  const QDateTime local = when->toLocalTime();
  // For a reader nine hours ahead of UTC, 2024-03-05T23:30Z reads "Mar 6, 2024". The fixed locale
  // keeps the month name English whatever the system language is.
  return QStringLiteral("최근 활동 ") + QLocale(QLocale::English).toString(local.date(), QStringLiteral("MMM d, yyyy"));
}

}  // namespace facet_sections

FacetSection::FacetSection(DiaryWorkspaceState* state, DiaryAxis axis, QWidget* parent)
    : QWidget(parent), state_(state), axis_(axis) {
  setObjectName(QStringLiteral("diary-facet-section-") + diary_axis::key(axis));
  auto* body = new QWidget();
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new AppSection(diary_axis::label(axis), body, true, this));
  if (axis == DiaryAxis::time) {
    auto* launcher = new QWidget(body);
    launcher->setObjectName(QStringLiteral("diary-period-launcher"));
    auto* flow = new FlowLayout(8, 8, launcher);
    for (const DiaryPeriodGrain grain : kDiaryPeriodGrains) {
      auto* button = new QPushButton(exact_text::buttonText(diary_period_grain::label(grain)), launcher);
      button->setObjectName(QStringLiteral("diary-period-open-") + diary_period_grain::name(grain));
      button->setProperty("appButton", QStringLiteral("outlined"));
      button->setIcon(
          appIcon(diary_icons::named(QStringLiteral("period_") + diary_period_grain::name(grain)), ColorRole::Primary));
      connect(button, &QPushButton::clicked, this, [this, grain] { state_->openPeriodTab(grain); });
      flow->addWidget(button);
    }
    body_->addWidget(launcher);
  }
}

void FacetSection::refresh() {
  // The period buttons live in body_, so a rebuild would remove them and nothing below would put
  // them back.
  if (axis_ == DiaryAxis::time) {
    return;
  }
  // Rebuilt only when what it shows changed, so a click is never lost to a
  // rebuild under the pointer.
  const DiaryIndex index = state_->dashboardIndex.value_or(DiaryIndex());
  const IndexPart part = partOf(axis_);
  Json signature = Json::object();
  // The filters belong in the signature because they decide a card's background and its filter
  // icon.
  signature["filters"] = state_->filters.toJson();
  signature["loading"] = state_->indexPartLoading(part);
  signature["error"] =
      state_->indexPartErrors().contains(part) ? state_->indexPartErrors().at(part).toStdString() : std::string();
  Json ids = Json::array();
  if (const auto* facets = index.axes.find(axis_)) {
    for (const DiaryFacet& facet : *facets) {
      // An important facet "a" goes in as "a*", so setting or clearing the star triggers a rebuild
      // although the ids stay the same.
      ids.push_back(facet.id.toStdString() + (facet.important ? "*" : ""));
    }
  }
  signature["ids"] = ids;
  // Tells an axis that is absent from the index apart from one with an empty list. Both give empty
  // ids, but only the second shows the "없음" label.
  signature["listed"] = index.axes.contains(axis_);
  if (const auto* page = index.axisPages.find(axis_)) {
    signature["next"] = page->nextCursor.value_or(QString()).toStdString();
    signature["total"] = page->totalCount;
  }
  const QString text = QString::fromStdString(json::compact(signature));
  if (text == shown_) {
    return;
  }
  shown_ = text;
  // The keyboard stays on the control of the same key (a filter pressed by
  // key is rebuilt with the filters it changed). It leaves the old control
  // before that hides: Qt would hand it on down the chain, or to nothing.
  focus_.remember();
  if (QWidget* focused = window()->focusWidget(); focused != nullptr && isAncestorOf(focused)) {
    focused->clearFocus();
  }
  // The old controls go later: the press that changed the filters may still
  // be running in one of them.
  content_views::emptyLayout(body_, content_views::Removal::later);
  QWidget* parent = body_->parentWidget();
  // Null means there is nothing to report for this part.
  if (QWidget* feedback = diary_dashboard::partFeedback(state_, part)) {
    body_->addWidget(feedback);
  }
  const auto* facets = index.axes.find(axis_);
  if (facets != nullptr && facets->empty()) {
    auto* none = new QLabel(diary_axis::label(axis_) + QStringLiteral(" 없음"), parent);
    none->setTextFormat(Qt::PlainText);
    body_->addWidget(none);
  }
  if (facets != nullptr) {
    for (const DiaryFacet& facet : *facets) {
      body_->addWidget(buildCard(facet));
    }
  }
  const QString key = diary_axis::key(axis_);
  // Offered only while the page has a next cursor. With 20 facets held of 57 it reads "더 보기
  // (20/57)".
  if (const auto* page = index.axisPages.find(axis_); page != nullptr && page->nextCursor) {
    const auto held = facets ? facets->size() : 0;
    auto* more =
        textButton(QStringLiteral("더 보기 (%1/%2)").arg(QString::number(held), QString::number(page->totalCount)),
                   QStringLiteral("diary-index-more-") + key, parent, AppIcon::ExpandMore);
    // Disabled while the part loads, so a second press cannot queue it again. Loading is part of
    // the signature, so the end of it rebuilds the button enabled.
    more->setEnabled(!state_->indexPartLoading(part));
    connect(more, &QPushButton::clicked, this, [this, part] { state_->queueIndexPart(part, true); });
    body_->addWidget(more, 0, Qt::AlignLeft);
  }
  auto* all = textButton(QStringLiteral("전체 보기"), QStringLiteral("diary-facet-more-") + key, parent, AppIcon::More);
  connect(all, &QPushButton::clicked, this, [this] { state_->showTargetPicker(axis_); });
  body_->addWidget(all, 0, Qt::AlignLeft);
  // The new controls would be reached after everything else on the screen.
  content_views::orderTabs(this);
  // Comes last because the control that gets the focus back has to exist by now.
  focus_.restore();
}

// Builds one facet's card: the label with star and filter buttons, then the counts, then the last
// activity. The click handlers capture the facet by value, because the index it comes from is a
// local copy in refresh() that is gone before a click.
QWidget* FacetSection::buildCard(const DiaryFacet& facet) {
  const AppTheme& theme = AppDesign::current();
  const QString key = diary_axis::key(axis_);
  const bool filtered = state_->filters.contains(facet);
  auto* card = new QWidget();
  if (filtered) {
    setSurfaceRole(card, ColorRole::PrimaryContainer);
  }
  auto* column = new QVBoxLayout(card);
  auto* row = new QHBoxLayout();
  auto* open = new LabelButton(facet.label, QStringLiteral("diary-facet-") + key + u'-' + facet.id, card);
  open->setMinimumHeight(kFacetButtonHeight);
  open->setFont(theme.text.titleMedium.font());
  open->setStyleSheet(QStringLiteral("text-align: left; text-decoration: underline;"));
  connect(open, &QPushButton::clicked, this, [this, facet] { state_->openFacet(facet); });
  row->addWidget(open, 1);
  auto* star = new QToolButton(card);
  star->setObjectName(QStringLiteral("diary-important-") + key + u'-' + facet.id);
  star->setIcon(appIcon(facet.important ? AppIcon::StarFilled : AppIcon::Star, ColorRole::OnSurfaceVariant));
  star->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  setPlainToolTip(star, facet.important ? QStringLiteral("중요 표시 해제") : QStringLiteral("중요 표시"));
  // The button has only an icon, so the tooltip's wording also serves as its name; the tooltip
  // must be set first.
  star->setAccessibleName(star->toolTip());
  // A facet without a target cannot be marked.
  star->setEnabled(facet.target.has_value());
  connect(star, &QToolButton::clicked, this, [this, facet] { state_->toggleFacetFavorite(facet); });
  row->addWidget(star);
  auto* filter = new QToolButton(card);
  filter->setObjectName(QStringLiteral("diary-filter-") + diary_axis::name(axis_) + u'-' + facet.id);
  filter->setIcon(appIcon(filtered ? AppIcon::FilterFilled : AppIcon::Filter, ColorRole::OnSurfaceVariant));
  filter->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  setPlainToolTip(filter, filtered ? QStringLiteral("이 조건 해제") : QStringLiteral("이 대상으로 결과 좁히기"));
  connect(filter, &QToolButton::clicked, this, [this, facet] { state_->selectFacet(facet); });
  row->addWidget(filter);
  column->addLayout(row);
  // Created without a parent, since countButtons() below adds it to its own row.
  auto* metric =
      textButton(facet.linkedRecordCount
                     ? QStringLiteral("연결 자료 ") + QString::number(*facet.linkedRecordCount) + QStringLiteral("개")
                     : QStringLiteral("연결 자료 미집계"),
                 QStringLiteral("diary-facet-metric-") + diary_axis::name(axis_) + u'-' + facet.id, nullptr);
  metric->setMinimumHeight(kFacetButtonHeight);
  // Tests whether a count is present, not its value: a facet with 0 linked records and a target
  // stays enabled.
  metric->setEnabled(facet.linkedRecordCount && facet.target);
  connect(metric, &QPushButton::clicked, this, [this, facet] { state_->showFacetMetric(facet); });
  column->addWidget(facet_sections::countButtons(state_, facet, {}, {}, metric));
  auto* activity = new QLabel(facet_sections::activityLine(facet), card);
  activity->setTextFormat(Qt::PlainText);
  // The label shows only the reader's local day; the tooltip keeps the time as the vault wrote it,
  // and is empty when there is none.
  setPlainToolTip(activity, facet.lastActivity.value_or(QString()));
  activity->setContentsMargins(16, 0, 0, 0);
  activity->setFont(theme.text.bodySmall.font());
  setTextRole(activity, ColorRole::OnSurfaceVariant);
  column->addWidget(activity);
  return card;
}
