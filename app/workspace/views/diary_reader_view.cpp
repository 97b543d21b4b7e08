#include "app/workspace/views/diary_reader_view.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/common/unicode_text.h"
#include "app/ui/app_design.h"
#include "app/ui/app_type.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/ui/content_views.h"
#include "app/ui/elided_text.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/kept_menu.h"
#include "app/ui/focus_keep.h"
#include "app/ui/focus_ring.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/retry_row.h"
#include "app/ui/theme_follow.h"
#include "app/ui/thin_bars.h"
#include "app/reader/paged_markdown_view.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_workspace_frame.h"
#include "app/workspace/views/markdown_body_view.h"
#include "app/workspace/views/reader_preferences_sheet.h"
#include "app/workspace/views/record_sections_view.h"

namespace {

constexpr int kTitleLines = 2;
constexpr int kGap = 16;
// Room inside the action bar's strip around its buttons.
constexpr int kStripPadding = 4;
constexpr int kChipIconSize = 16;

// The reader's vertical bar keeps its room whether or not there is anything
// to scroll, and paints nothing while there is not: the page's width then
// stays the same while the record's sections load and the content grows
// past the pane's height, so the page is laid out once, not once per width.
class SteadyScrollBar final : public QScrollBar {
  Q_OBJECT

 public:
  using QScrollBar::QScrollBar;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (minimum() < maximum())
      QScrollBar::paintEvent(event);
  }
};

using record_views::add;
using record_views::plainText;

QWidget* stack(QWidget* parent, int spacing = kGap) { return record_views::stack(parent, spacing); }

// The compact chip beside the version: "편집 가능" with a pencil, or
// "읽기 전용" with a lock.
QWidget* editabilityChip(bool editable, QWidget* parent) {
  auto* chip = new QWidget(parent);
  chip->setObjectName(QStringLiteral("diary-reader-editability-chip"));
  chip->setAttribute(Qt::WA_StyledBackground);
  chip->setProperty("readerChip", true);
  setThemedStyleSheet(chip, [](const AppTheme& theme) {
    return QStringLiteral("QWidget[readerChip=\"true\"] { border: 1px solid %1; border-radius: 8px; }")
        .arg(theme.colors.outlineVariant.name());
  });
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(8, 2, 10, 2);
  row->setSpacing(4);
  row->addWidget(new AppIconBox(editable ? AppIcon::Edit : AppIcon::Lock, kChipIconSize, chip), 0, Qt::AlignVCenter);
  QLabel* text = plainText(editable ? QStringLiteral("편집 가능") : QStringLiteral("읽기 전용"), chip, false);
  text->setObjectName(QStringLiteral("diary-reader-editability"));
  row->addWidget(text, 0, Qt::AlignVCenter);
  return chip;
}

// The overflow menu's items for the record the reader shows now, each acting
// on that record.
void fillReaderActions(QMenu* menu, const QPointer<DiaryWorkspaceState>& state) {
  if (!state || !state->openRecord)
    return;
  menu->clear();
  const DiaryRecord record = *state->openRecord;
  const DiaryReaderWriteActions& hooks = state->readerWriteActions;
  for (const DiaryReaderMenuItem& item : state->readerMenuItems()) {
    QAction* action = menu->addAction(exact_text::buttonText(item.label));
    switch (item.action) {
      case DiaryReaderAction::openCurrent:
        QObject::connect(action, &QAction::triggered, menu, [state, record] {
          if (state)
            state->openTarget(DiaryNavigationTarget(record.unit(), record.id()), false);
        });
        break;
      case DiaryReaderAction::createEvent:
      case DiaryReaderAction::createSchedule: {
        const bool schedule = item.action == DiaryReaderAction::createSchedule;
        action->setEnabled(bool(hooks.captureFromRecord));
        QObject::connect(action, &QAction::triggered, menu, [hook = hooks.captureFromRecord, record, schedule] {
          if (hook)
            hook(record, schedule);
        });
        break;
      }
      case DiaryReaderAction::deleteRecord:
        action->setEnabled(bool(hooks.deleteRecord));
        QObject::connect(action, &QAction::triggered, menu, [hook = hooks.deleteRecord, record] {
          if (hook)
            hook(record);
        });
        break;
    }
  }
}

QString rangeText(const DiaryNavigationTarget& target) {
  if (!target.line())
    return QString();
  QString text = QStringLiteral(" · 요청 범위 ") + QString::number(*target.line());
  if (target.endLine() && *target.endLine() != *target.line()) {
    text += QStringLiteral("–") + QString::number(*target.endLine());
  }
  return text + QStringLiteral("행");
}

// A line naming a record by its id, which may be one long word: it keeps to
// the page's width and shows the whole line as its tooltip.
ElidedText* idText(const QString& line, const QString& key, QWidget* parent) {
  auto* text = new ElidedText(line, kTitleLines, parent);
  text->setObjectName(key);
  text->showTextAsTip();
  return text;
}

bool canTakeFocus(const QWidget* widget, const QWidget* page) {
  return widget->isVisibleTo(page) && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

// A control under `page` with that key that can take the focus; for one
// that its own press disabled for good, the control it names to take its
// place.
QWidget* focusableByKey(QWidget* page, const QString& key) {
  for (QWidget* widget : page->findChildren<QWidget*>(key)) {
    if (canTakeFocus(widget, page))
      return widget;
    const QString fallback = widget->property(focus_ring::kFallback).toString();
    if (!fallback.isEmpty() && fallback != key && widget->isVisibleTo(page)) {
      if (QWidget* instead = focusableByKey(page, fallback))
        return instead;
    }
  }
  return nullptr;
}

// The open state of the sections under `page` that the state does not hold
// (the record's details and history follow the state), each by its name,
// else by its title, in the order they stand.
QHash<QString, QList<bool>> sectionsOpen(QWidget* page) {
  QHash<QString, QList<bool>> open;
  if (page == nullptr)
    return open;
  for (auto* section : page->findChildren<CollapsibleSection*>()) {
    if (section->property("readerSection").isValid())
      continue;
    const QString key =
        section->objectName().isEmpty() ? u'"' + section->toggle()->text() + u'"' : section->objectName();
    open[key].append(section->isExpanded());
  }
  return open;
}

// Opens and closes the sections under `page` as those of the same key stood.
void reopenSections(QWidget* page, const QHash<QString, QList<bool>>& open) {
  if (open.isEmpty())
    return;
  QHash<QString, int> seen;
  for (auto* section : page->findChildren<CollapsibleSection*>()) {
    if (section->property("readerSection").isValid())
      continue;
    const QString key =
        section->objectName().isEmpty() ? u'"' + section->toggle()->text() + u'"' : section->objectName();
    const QList<bool> states = open.value(key);
    const int index = seen[key]++;
    if (index < states.size() && section->isExpanded() != states[index])
      section->setExpanded(states[index]);
  }
}

}  // namespace

DiaryReaderView::DiaryReaderView(DiaryWorkspaceState* state, std::function<void()> onShowReaderSettings,
                                 QWidget* parent)
    : QWidget(parent), state_(state), onShowReaderSettings_(std::move(onShowReaderSettings)) {
  setObjectName(QStringLiteral("diary-reader"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // A refresh of the shown record runs under this bar, over the record it
  // keeps in view.
  refreshing_ = busyBar(this, QStringLiteral("diary-reader-refreshing"));
  refreshing_->setAccessibleName(QStringLiteral("기록 다시 불러오는 중"));
  refreshing_->hide();
  column->addWidget(refreshing_);
  // The related records load under this bar: one that came and went above
  // the record would move what the user reads.
  relatedLoading_ = busyBar(this, QStringLiteral("diary-related-loading"));
  relatedLoading_->setAccessibleName(QStringLiteral("관련 기록 불러오는 중"));
  relatedLoading_->hide();
  column->addWidget(relatedLoading_);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("diary-reader-scroll"));
  scroll_->setProperty(focus_ring::kReadingPane, true);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, scroll_));
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column->addWidget(scroll_, 1);
  contentsBar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(contentsBar_);
  bar->addStretch(1);
  contentsReturn_ = new QPushButton(QStringLiteral("목차로"), contentsBar_);
  contentsReturn_->setObjectName(QStringLiteral("diary-reader-contents-return"));
  contentsReturn_->setProperty("appButton", QStringLiteral("tonal"));
  contentsReturn_->setIcon(appIcon(AppIcon::List, ColorRole::OnSecondaryContainer));
  connect(contentsReturn_, &QPushButton::clicked, this, [this] { returnToContents(); });
  bar->addWidget(contentsReturn_);
  column->addWidget(contentsBar_);
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryReaderView::refresh);
  refresh();
}

void DiaryReaderView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window's width decides, not the pane's: a pane beside the navigation
  // column keeps the padding of the wide window it stands in.
  const int padding = window()->width() < kNarrowBelow ? kNarrowPadding : kWidePadding;
  if (padding != padding_) {
    padding_ = padding;
    // The padding is the page's own margin: the display is built anew.
    reader_ = {};
    refresh();
  }
}

void DiaryReaderView::refresh() {
  const std::optional<DiaryNavigationTarget>& target = state_->selectedTab;
  const bool newTarget = target != shownTarget_;
  shownTarget_ = target;
  refreshing_->setVisible(target && state_->readerRefreshing);
  relatedLoading_->setVisible(showsFullReader() && state_->relatedLoading);
  const bool outline = target && state_->openRecord && !state_->openRecord->isTombstone() && !showsSpinner() &&
                       !target->isImported() && target->unit() != u"asset" && !state_->outlineHeadings.empty() &&
                       state_->openRecord->unit() == u"entry";
  // The same record's display stays and takes only what changed.
  if (!newTarget && showsFullReader() && reader_.page && scroll_->widget() == reader_.page) {
    updateFullReader();
    contentsBar_->setVisible(outline);
    return;
  }
  const int offset = scroll_->verticalScrollBar()->value();
  // The focus inside the old content waits on the reader while the new one is
  // made (Qt would hand it on through the window, to a control far from
  // here). Then it goes to the control of the same key. For the same record
  // the kit's rule gives it to the control nearest that one's place while it
  // is away, and gives it back when it comes; a new record's content starts
  // it on the reading pane, from which Tab goes on into it. The window's own
  // focus counts, also while a dialog over it is active.
  QWidget* focus = window()->focusWidget();
  const bool focusInside = focus != nullptr && scroll_->widget() != nullptr && scroll_->widget()->isAncestorOf(focus);
  const QString wanted = focusInside ? focus->objectName() : !newTarget && focus == this ? parkedFocusKey_ : QString();
  parkedFocusKey_.clear();
  if (focusInside)
    setFocus(Qt::OtherFocusReason);
  // The same record made anew opens the sections the user had open.
  const QHash<QString, QList<bool>> open = newTarget ? QHash<QString, QList<bool>>() : sectionsOpen(scroll_->widget());
  // So does its Markdown body, with its page, find bar and typed line.
  QPointer<MarkdownBodyView> body = newTarget ? nullptr : keep_.markdownBody;
  if (body) {
    body->hide();
    body->setParent(this);
  }
  reader_ = {};
  // The old content may hold the button whose click led here.
  if (QWidget* old = scroll_->takeWidget())
    old->deleteLater();
  QWidget* display = target ? buildDisplay() : new QWidget();
  if (body && body->parentWidget() == this) {
    keep_.markdownBody = nullptr;
    body->deleteLater();
  }
  reopenSections(display, open);
  scroll_->setWidget(display);
  orderParts();
  if (QWidget* again = wanted.isEmpty() ? nullptr : focusableByKey(display, wanted)) {
    focus_ring::giveFocus(again);
  } else {
    if (focusInside && newTarget)
      focus_ring::giveFocus(scroll_);
    if (!newTarget && !wanted.isEmpty() && window()->focusWidget() == this)
      parkedFocusKey_ = wanted;
  }
  contentsBar_->setVisible(outline);
  if (!newTarget) {
    QTimer::singleShot(0, scroll_, [scroll = QPointer<QScrollArea>(scroll_), offset] {
      if (scroll)
        scroll->verticalScrollBar()->setValue(offset);
    });
  } else {
    scroll_->verticalScrollBar()->setValue(0);
  }
}

bool DiaryReaderView::showsSpinner() const { return state_->readerLoading && !state_->readerRefreshing; }

bool DiaryReaderView::showsFullReader() const {
  const std::optional<DiaryNavigationTarget>& target = state_->selectedTab;
  return target && target->unit() != u"asset" && !showsSpinner() && !target->isImported() && state_->openRecord &&
         !state_->openRecord->isTombstone();
}

namespace {

// Puts the widgets that `fill` makes into `holder` in place of the ones
// there; an empty holder is hidden, so that it takes no room or spacing.
template <class Fill>
void refill(QWidget* holder, Fill&& fill) {
  std::vector<QWidget*> old;
  QLayout* layout = holder->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget())
      old.push_back(widget);
    delete item;
  }
  fill();
  // New parts start at the holder's width, so that what they keep from the
  // old ones (the Markdown body) is not laid out at a passing width.
  // They are shown now rather than on the layout's later turn (unless a
  // part hid itself), so that the page is measured and the focus can return
  // with them in place.
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* widget = layout->itemAt(i)->widget()) {
      widget->resize(holder->width(), widget->height());
      if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
        widget->show();
    }
  }
  // The old widgets may hold the button whose click led here: they leave
  // the tree now and go once the event is over. Each is hidden first: a part
  // put in this same turn still has its layout's show waiting in the event
  // loop, which would show it without a parent, as a window of its own.
  for (QWidget* widget : old) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
  }
  holder->setVisible(layout->count() > 0);
}

int brightnessKey() { return int(AppDesign::current().colors.brightness); }

}  // namespace

DiaryReaderView::HeaderInputs DiaryReaderView::headerInputs() const {
  const DiaryRecord& record = *state_->openRecord;
  const DiaryNavigationTarget& target = *state_->selectedTab;
  const DiaryReaderWriteActions& hooks = state_->readerWriteActions;
  HeaderInputs in;
  in.record = &record.json();
  in.kind = state_->readerKindLabel();
  in.title = record.title();
  in.showsTitle = !(record.unit() == u"entry" && state_->titleIsFirstHeading);
  in.version = state_->readerVersionLabel();
  in.current = state_->readerIsCurrent();
  in.favorite = hooks.isFavorite && hooks.isFavorite(target);
  in.canToggleFavorite = bool(hooks.toggleFavorite);
  in.canEdit = bool(hooks.editRecord);
  in.hasHeadings = !state_->headingsFor(record).empty();
  in.fontSize = state_->readerPreferences.fontSize();
  in.scope = state_->scopeGeneration;
  in.brightness = brightnessKey();
  return in;
}

DiaryReaderView::NoticeInputs DiaryReaderView::noticeInputs() const {
  const DiaryRecord& record = *state_->openRecord;
  NoticeInputs in;
  if (record.unit() == u"entry") {
    in.emptyBody = unicode_text::isBlank(record.body());
  }
  in.relatedError = state_->relatedError;
  in.brightness = brightnessKey();
  return in;
}

DiaryReaderView::BodyInputs DiaryReaderView::bodyInputs() const {
  const DiaryRecord& record = *state_->openRecord;
  BodyInputs in;
  in.record = &record.json();
  in.preferences = state_->readerPreferences;
  in.api = state_->parameters().api.get();
  in.findController = state_->readerCommands;
  in.headings = state_->headingsFor(record);
  if (!state_->readerPreferences.focusMode())
    in.relatedPage = state_->relatedPage;
  in.relatedLoading = state_->relatedLoading;
  in.brightness = brightnessKey();
  return in;
}

DiaryReaderView::DetailsInputs DiaryReaderView::detailsInputs() const {
  DetailsInputs in;
  in.record = &state_->openRecord->json();
  in.shown = !state_->readerPreferences.focusMode() || state_->revealDetails;
  in.brightness = brightnessKey();
  return in;
}

DiaryReaderView::HistoryInputs DiaryReaderView::historyInputs() const {
  HistoryInputs in;
  in.versionPage = state_->versionPage;
  in.currentRevision = state_->readerCurrentRevision();
  in.loading = state_->versionsLoading;
  in.error = state_->versionsError;
  in.canRestore = bool(state_->readerWriteActions.restoreVersion);
  in.brightness = brightnessKey();
  return in;
}

void DiaryReaderView::updateFullReader() {
  // The sections rebuilt here keep the reader's place: the page keeps its
  // height until the new parts are laid out, so the scroll value never
  // clamps on the way, and the focus stays on the reader instead of moving
  // on (and scrolling) when the control holding it goes.
  QWidget* page = scroll_->widget();
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int offset = bar->value();
  page->setMinimumHeight(page->height());
  QWidget* focus = window()->focusWidget();
  const bool focusInside = focus != nullptr && page->isAncestorOf(focus);
  const QString focusKey = focusInside ? focus->objectName() : QString();
  const bool focusShowed = focusInside && !focus_ring::outOfView(focus);
  if (focusInside)
    setFocus(Qt::OtherFocusReason);
  const QHash<QString, QList<bool>> open = sectionsOpen(page);
  refillSections();
  reopenSections(page, open);
  orderParts();
  const QString wanted = focusInside ? focusKey : focus == this ? parkedFocusKey_ : QString();
  const bool wantedShowed = focusInside ? focusShowed : parkedFocusShowed_;
  parkedFocusKey_.clear();
  if (!wanted.isEmpty()) {
    if (QWidget* again = focusableByKey(page, wanted)) {
      focus_keep::giveBack(again, wantedShowed);
    } else if (window()->focusWidget() == this) {
      parkedFocusKey_ = wanted;
      parkedFocusShowed_ = wantedShowed;
    }
  }
  bar->setValue(offset);
  QTimer::singleShot(0, scroll_, [scroll = QPointer<QScrollArea>(scroll_), held = QPointer<QWidget>(page), offset] {
    if (held)
      held->setMinimumHeight(0);
    // Only a value that fell back is restored: a reveal may be on its way.
    if (scroll && scroll->verticalScrollBar()->value() < offset)
      scroll->verticalScrollBar()->setValue(offset);
  });
}

void DiaryReaderView::orderParts() {
  // The parts are made one by one and made anew when their inputs change, and
  // the Markdown body is kept from an earlier display: Tab goes through them
  // as they stand, from the header down.
  if (reader_.page) {
    content_views::orderTabs(reader_.page,
                             {reader_.header, reader_.notices, reader_.body, reader_.details, reader_.history});
  }
}

void DiaryReaderView::refillSections() {
  if (HeaderInputs in = headerInputs(); !(in == reader_.headerInputs)) {
    reader_.headerInputs = std::move(in);
    fillHeader(reader_.header);
  }
  if (NoticeInputs in = noticeInputs(); !(in == reader_.noticeInputs)) {
    reader_.noticeInputs = std::move(in);
    fillNotices(reader_.notices);
  }
  if (BodyInputs in = bodyInputs(); !(in == reader_.bodyInputs)) {
    reader_.bodyInputs = std::move(in);
    fillBody(reader_.body);
  }
  if (DetailsInputs in = detailsInputs(); !(in == reader_.detailsInputs)) {
    reader_.detailsInputs = std::move(in);
    fillDetails(reader_.details);
  }
  if (HistoryInputs in = historyInputs(); !(in == reader_.historyInputs)) {
    reader_.historyInputs = std::move(in);
    fillHistory(reader_.history);
  }
  syncSectionsExpanded();
}

void DiaryReaderView::syncSectionsExpanded() {
  for (auto* section : scroll_->widget()->findChildren<CollapsibleSection*>()) {
    const QString name = section->property("readerSection").toString();
    const bool expanded = name == u"details"   ? state_->detailsExpanded
                          : name == u"history" ? state_->historyExpanded
                                               : section->isExpanded();
    if (section->isExpanded() != expanded)
      section->setExpanded(expanded);
  }
}

QWidget* DiaryReaderView::centred(QWidget* column) {
  auto* page = new QWidget();
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(padding_, padding_, padding_, padding_);
  auto* row = new QHBoxLayout();
  column->setParent(page);
  column->setMaximumWidth(kMaxContentWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addStretch(1);
  row->addWidget(column, kMaxContentWidth);
  row->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  return page;
}

QWidget* DiaryReaderView::buildDisplay() {
  const DiaryNavigationTarget& target = *state_->selectedTab;
  if (target.unit() == u"asset") {
    auto* notice =
        plainText(QStringLiteral("파일 기능이 일시 중지되었습니다. 기존 파일은 보존됩니다."), nullptr, false);
    notice->setObjectName(QStringLiteral("diary-files-suspended"));
    notice->setAlignment(Qt::AlignCenter);
    return notice;
  }
  if (showsSpinner())
    return content_views::busyPage(QStringLiteral("diary-reader-loading"), nullptr);
  if (target.isImported())
    return buildUnavailableTarget();
  // A read that failed is no proof that the record is gone.
  if (state_->readerFailure && !state_->openRecord)
    return buildFailedRead();
  if (state_->openRecord && !state_->openRecord->isTombstone())
    return buildFullReader();
  return buildMissingRecord();
}

QWidget* DiaryReaderView::buildFullReader() {
  QWidget* column = stack(nullptr);
  const auto holder = [column] {
    QWidget* box = stack(column);
    add(column, box);
    return box;
  };
  reader_.header = holder();
  reader_.notices = holder();
  reader_.body = holder();
  reader_.details = holder();
  reader_.history = holder();
  reader_.headerInputs = headerInputs();
  fillHeader(reader_.header);
  reader_.noticeInputs = noticeInputs();
  fillNotices(reader_.notices);
  reader_.bodyInputs = bodyInputs();
  fillBody(reader_.body);
  reader_.detailsInputs = detailsInputs();
  fillDetails(reader_.details);
  reader_.historyInputs = historyInputs();
  fillHistory(reader_.history);
  QWidget* page = centred(column);
  reader_.page = page;
  return page;
}

void DiaryReaderView::fillHeader(QWidget* holder) {
  // An overflow menu open over the header stays open as the header is made
  // anew, with the items of the record as it stands now.
  refill(holder, [&] { add(holder, buildHeader()); });
  if (openActionsMenu_ && openActionsMenu_->isVisible())
    fillReaderActions(openActionsMenu_, QPointer<DiaryWorkspaceState>(state_));
}

void DiaryReaderView::fillNotices(QWidget* holder) {
  refill(holder, [&] {
    const NoticeInputs& in = reader_.noticeInputs;
    if (in.emptyBody) {
      QLabel* empty = plainText(QStringLiteral("본문 미작성"), holder, false);
      empty->setObjectName(QStringLiteral("diary-empty-canonical-body"));
      add(holder, empty);
    }
    if (in.relatedError) {
      QPointer<DiaryWorkspaceState> state(state_);
      auto* failure = new RetryRow(
          *in.relatedError, QStringLiteral("diary-retry-related"),
          [state] {
            if (state && state->loadedTarget) {
              detached::start(state->loadReaderRelated(*state->loadedTarget, state->readerGeneration()));
            }
          },
          holder);
      failure->setObjectName(QStringLiteral("diary-related-error"));
      add(holder, failure);
    }
  });
}

void DiaryReaderView::fillBody(QWidget* holder) {
  refill(holder, [&] {
    const DiaryRecord& record = *state_->openRecord;
    const DiaryNavigationTarget& target = *state_->selectedTab;
    const bool focus = state_->readerPreferences.focusMode();
    RecordBodyInputs inputs{record,
                            target,
                            state_->readerPreferences,
                            state_->parameters().api,
                            nullptr,
                            state_->readerCommands,
                            state_->headingsFor(record),
                            focus ? std::nullopt : state_->relatedPage,
                            nullptr,
                            nullptr};
    QPointer<DiaryWorkspaceState> state(state_);
    inputs.onOpenTarget = [state](const DiaryNavigationTarget& destination) {
      if (state)
        state->openTarget(destination, true);
    };
    if (!state_->relatedLoading) {
      inputs.onLoadMoreRelated = [state] {
        if (state)
          detached::start(state->loadMoreRelated());
      };
    }
    inputs.showNotice = [state](const QString& text) {
      if (state)
        state->showNotice(text);
    };
    add(holder, record_body::build(inputs, keep_, holder));
  });
}

void DiaryReaderView::fillDetails(QWidget* holder) {
  refill(holder, [&] {
    if (!reader_.detailsInputs.shown)
      return;
    add(holder, divider(holder));
    add(holder, buildDetails());
  });
}

void DiaryReaderView::fillHistory(QWidget* holder) {
  refill(holder, [&] {
    add(holder, divider(holder));
    add(holder, buildHistory(true));
  });
}

QWidget* DiaryReaderView::buildHeader() {
  const DiaryRecord& record = *state_->openRecord;
  const AppTheme& theme = AppDesign::current();
  QWidget* header = stack(nullptr, 8);
  header->setObjectName(QStringLiteral("diary-reader-header"));
  QLabel* kind = plainText(state_->readerKindLabel(), header, false);
  kind->setObjectName(QStringLiteral("diary-reader-kind"));
  QFont bold = kind->font();
  bold.setWeight(QFont::Bold);
  kind->setFont(bold);
  kind->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kBoldType));
  add(header, kind);
  // Whether the body's first heading repeats the title is learnt with the
  // record's headings: work them out for this record before asking.
  (void)state_->headingsFor(record);
  if (!(record.unit() == u"entry" && state_->titleIsFirstHeading)) {
    auto* title = new ElidedText(record.title(), kTitleLines, header);
    title->setObjectName(QStringLiteral("diary-reader-title"));
    title->setFont(theme.text.titleLarge.font());
    title->showTextAsTip();
    add(header, title);
  }
  auto* versionRow = new QWidget(header);
  auto* flow = new FlowLayout(8, 4, versionRow);
  QLabel* version = plainText(state_->readerVersionLabel(), versionRow, false);
  version->setObjectName(QStringLiteral("diary-reader-version"));
  flow->addWidget(version);
  flow->addWidget(editabilityChip(state_->readerIsCurrent(), versionRow));
  add(header, versionRow);
  add(header, buildActionBar());
  return header;
}

QWidget* DiaryReaderView::buildActionBar() {
  const DiaryRecord record = *state_->openRecord;
  const DiaryNavigationTarget target = *state_->selectedTab;
  const DiaryReaderWriteActions& hooks = state_->readerWriteActions;
  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("diary-reader-actions-bar"));
  // A tinted strip with a line above and below it.
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setProperty("readerActionStrip", true);
  setThemedStyleSheet(bar, [](const AppTheme& theme) {
    return QStringLiteral(
               "QWidget[readerActionStrip=\"true\"] { background: %1; border-top: 1px solid %2; "
               "border-bottom: 1px solid %2; }")
        .arg(theme.colors.surfaceContainerHigh.name(), theme.colors.outlineVariant.name());
  });
  auto* flow = new FlowLayout(4, 4, bar);
  flow->setContentsMargins(kStripPadding, kStripPadding, kStripPadding, kStripPadding);
  QPointer<DiaryWorkspaceState> state(state_);
  QPointer<DiaryReaderView> self(this);

  const bool favorite = hooks.isFavorite && hooks.isFavorite(target);
  QToolButton* star = appIconButton(favorite ? AppIcon::StarFilled : AppIcon::Star,
                                    favorite ? QStringLiteral("즐겨찾기 해제") : QStringLiteral("즐겨찾기"),
                                    QStringLiteral("diary-toggle-favorite"), bar);
  star->setEnabled(bool(hooks.toggleFavorite));
  // Hooks are looked up when pressed: the header outlives changes that
  // leave what it shows as it is.
  connect(star, &QToolButton::clicked, star, [state, target] {
    if (state && state->readerWriteActions.toggleFavorite)
      state->readerWriteActions.toggleFavorite(target);
  });
  flow->addWidget(star);

  const bool entry = record.unit() == u"entry";
  if (entry) {
    QToolButton* find =
        appIconButton(AppIcon::Search, QStringLiteral("문서에서 찾기"), QStringLiteral("diary-reader-find"), bar);
    connect(find, &QToolButton::clicked, find, [state] {
      if (state && state->readerCommands)
        state->readerCommands->requestFind();
    });
    flow->addWidget(find);
  }
  if (!state_->headingsFor(record).empty()) {
    QToolButton* toc =
        appIconButton(AppIcon::List, QStringLiteral("문서 목차"), QStringLiteral("diary-reader-toc"), bar);
    connect(toc, &QToolButton::clicked, toc, [self] {
      if (self)
        self->returnToContents();
    });
    flow->addWidget(toc);
  }
  if (entry) {
    const std::int64_t scope = state_->scopeGeneration;
    auto* size = new DocumentFontSizeControl(
        state_->readerPreferences.fontSize(),
        [state, scope](double value) {
          if (state)
            state->setDocumentFontSize(scope, value);
        },
        bar);
    size->setObjectName(QStringLiteral("diary-reader-font-size-control"));
    flow->addWidget(size);
    QToolButton* settings =
        appIconButton(AppIcon::Tune, QStringLiteral("읽기 설정"), QStringLiteral("diary-reader-settings"), bar);
    connect(settings, &QToolButton::clicked, settings, [show = onShowReaderSettings_] {
      if (show)
        show();
    });
    flow->addWidget(settings);
  }
  QToolButton* history =
      appIconButton(AppIcon::History, QStringLiteral("변경 이력"), QStringLiteral("diary-reader-history"), bar);
  connect(history, &QToolButton::clicked, history, [self] {
    if (self)
      self->revealSection(Section::history);
  });
  flow->addWidget(history);
  QToolButton* info =
      appIconButton(AppIcon::Info, QStringLiteral("기록 정보"), QStringLiteral("diary-reader-info"), bar);
  connect(info, &QToolButton::clicked, info, [self] {
    if (self)
      self->revealSection(Section::details);
  });
  flow->addWidget(info);
  if (state_->readerIsCurrent()) {
    QToolButton* edit = appIconButton(AppIcon::Edit, QStringLiteral("편집"), QStringLiteral("diary-reader-edit"), bar);
    edit->setEnabled(bool(hooks.editRecord));
    connect(edit, &QToolButton::clicked, edit, [state, record] {
      if (state && state->readerWriteActions.editRecord)
        state->readerWriteActions.editRecord(record);
    });
    flow->addWidget(edit);
  }
  QToolButton* more =
      appIconButton(AppIcon::More, QStringLiteral("더 보기"), QStringLiteral("diary-reader-actions"), bar);
  more->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu();
  menu->setObjectName(QStringLiteral("diary-reader-actions-menu"));
  // Items are made when the menu opens, and again while it stays open over a
  // header made anew: they follow the versions as they arrive.
  connect(menu, &QMenu::aboutToShow, menu, [menu, state, self] {
    fillReaderActions(menu, state);
    if (self)
      self->openActionsMenu_ = menu;
  });
  kept_menu::attach(more, menu);
  flow->addWidget(more);
  return bar;
}

QWidget* DiaryReaderView::buildDetails() {
  const DiaryRecord& record = *state_->openRecord;
  QWidget* body = stack(nullptr, 8);
  QLabel* index = plainText(QStringLiteral("검색 색인: ") + diary_labels::diarySearchIndexAvailability(&record), body);
  index->setObjectName(QStringLiteral("diary-reader-search-index"));
  add(body, index);
  add(body,
      plainText(QStringLiteral("ID ") + record.id() + QStringLiteral(" · 버전 ") + QString::number(record.revision()),
                body));
  QPointer<DiaryWorkspaceState> state(state_);
  add(body, record_views::recordMetadata(
                record,
                [state](const DiaryNavigationTarget& target) {
                  if (state)
                    state->openTarget(target, true);
                },
                [state](const QString& text) {
                  if (state)
                    state->showNotice(text);
                },
                body));
  auto* details = new CollapsibleSection(QStringLiteral("기록 정보"), body);
  details->setIcon(AppIcon::Info);
  details->setObjectName(QStringLiteral("diary-record-details-%1-%2-%3")
                             .arg(record.unit(), record.id(), QString::number(record.revision())));
  details->setProperty("readerSection", QStringLiteral("details"));
  details->setExpanded(state_->detailsExpanded);
  connect(details, &CollapsibleSection::expandedChanged, details, [state](bool expanded) {
    if (state)
      state->detailsExpanded = expanded;
  });
  return details;
}

QWidget* DiaryReaderView::buildHistory(bool keyed) {
  QPointer<DiaryWorkspaceState> state(state_);
  record_views::HistoryInputs inputs;
  inputs.versionPage = state_->versionPage;
  inputs.currentRevision = state_->readerCurrentRevision();
  const DiaryNavigationTarget target = *state_->selectedTab;
  inputs.onOpenVersion = [state, target](const DiaryVersion& version) {
    // A revision that did not read as positive names no version to open.
    if (!state || version.revision < 1)
      return;
    state->openTarget(DiaryNavigationTarget(target.unit(), target.id(), {.revision = version.revision}), true);
  };
  if (state_->readerWriteActions.restoreVersion) {
    inputs.onRestoreVersion = [state](const DiaryVersion& version) {
      if (state && state->readerWriteActions.restoreVersion)
        state->readerWriteActions.restoreVersion(version);
    };
  }
  if (!state_->versionsLoading) {
    inputs.onLoadMore = [state] {
      if (state)
        detached::start(state->loadMoreVersions());
    };
  }
  inputs.errorText = state_->versionsError;
  inputs.onRetry = [state, target] {
    if (state)
      detached::start(state->loadReaderVersions(target, state->readerGeneration()));
  };
  inputs.expanded = keyed ? state_->historyExpanded : false;
  if (keyed) {
    inputs.onExpandedChanged = [state](bool expanded) {
      if (state)
        state->historyExpanded = expanded;
    };
  }
  CollapsibleSection* history = record_views::historySection(inputs, nullptr);
  if (keyed)
    history->setProperty("readerSection", QStringLiteral("history"));
  return history;
}

QWidget* DiaryReaderView::buildMissingRecord() {
  const DiaryNavigationTarget& target = *state_->selectedTab;
  const bool recordDeleted = state_->openRecord && state_->openRecord->isTombstone();
  const bool currentDeleted = state_->versionPage && state_->versionPage->currentDeleted;
  QString title = QStringLiteral("삭제된 기록");
  QString text = QStringLiteral("현재 포인터는 삭제 버전입니다. 이전 스냅샷을 열어 검토하거나 복원할 수 있습니다.");
  if (!recordDeleted && !currentDeleted) {
    title = QStringLiteral("현재 버전을 찾을 수 없음");
    text = QStringLiteral("기록 본문은 사용할 수 없지만 보존된 버전 이력은 확인할 수 있습니다.");
  } else if (recordDeleted && !currentDeleted) {
    text = QStringLiteral("선택한 스냅샷은 삭제 버전입니다. 이력에서 다른 스냅샷을 열 수 있습니다.");
  }
  QWidget* column = stack(nullptr);
  column->setObjectName(QStringLiteral("diary-missing-record"));
  QWidget* body = stack(nullptr, 8);
  add(body, plainText(text, body));
  QString idLine = QStringLiteral("ID ") + target.id();
  if (const auto current = state_->readerCurrentRevision())
    idLine += QStringLiteral(" · 현재 버전 ") + QString::number(*current);
  add(body, idText(idLine, QStringLiteral("diary-missing-record-id"), body));
  AppSection::Options options;
  options.icon = recordDeleted || currentDeleted ? AppIcon::Delete : AppIcon::FindInPage;
  add(column, new AppSection(title, body, true, options, column));
  // Keyed as the full reader's: the history stays open as the view is made anew.
  add(column, buildHistory(true));
  addBackToList(column);
  return centred(column);
}

QWidget* DiaryReaderView::buildFailedRead() {
  QWidget* column = stack(nullptr);
  column->setObjectName(QStringLiteral("diary-record-failed"));
  QPointer<DiaryWorkspaceState> state(state_);
  auto* failure = new RetryRow(
      *state_->readerFailure, QStringLiteral("diary-retry-record"),
      [state] {
        if (state)
          state->reloadShown();
      },
      column);
  failure->setObjectName(QStringLiteral("diary-record-error"));
  add(column, failure);
  addBackToList(column);
  return centred(column);
}

QWidget* DiaryReaderView::buildUnavailableTarget() {
  const DiaryNavigationTarget& target = *state_->selectedTab;
  QWidget* column = stack(nullptr);
  column->setObjectName(QStringLiteral("diary-unavailable-target"));
  QWidget* body = stack(nullptr, 8);
  add(body,
      plainText(diary_workspace::unavailableNavigationMessage(target.unavailableReason().value_or(QString())), body));
  add(body, plainText(QStringLiteral("현재 버전으로 대체하지 않았습니다."), body));
  add(body, idText(QStringLiteral("ID ") + (target.id().isEmpty() ? QStringLiteral("식별자 없음") : target.id()) +
                       rangeText(target),
                   QStringLiteral("diary-unavailable-target-id"), body));
  AppSection::Options options;
  options.icon = AppIcon::LinkOff;
  add(column, new AppSection(QStringLiteral("가져온 고정 링크를 열 수 없음"), body, true, options, column));
  addBackToList(column);
  return centred(column);
}

void DiaryReaderView::addBackToList(QWidget* column) {
  auto* back = new QPushButton(QStringLiteral("목록으로 돌아가기"), column);
  back->setObjectName(QStringLiteral("diary-reader-back-to-list"));
  back->setProperty("appButton", QStringLiteral("outlined"));
  QPointer<DiaryWorkspaceState> state(state_);
  connect(back, &QPushButton::clicked, back, [state] {
    if (state)
      state->openScreen(state->screen);
  });
  static_cast<QVBoxLayout*>(column->layout())->addWidget(back, 0, Qt::AlignLeft);
}

void DiaryReaderView::returnToContents() {
  if (keep_.markdownBody)
    keep_.markdownBody->returnToContents();
}

void DiaryReaderView::revealSection(Section section) {
  const std::int64_t generation = state_->reader().beginReveal();
  const std::int64_t scope = state_->scopeGeneration;
  const std::optional<DiaryNavigationTarget> target = state_->selectedTab;
  const bool details = section == Section::details;
  const bool wasCollapsed = details ? !state_->detailsExpanded : !state_->historyExpanded;
  if (details) {
    state_->revealDetails = true;
    state_->detailsExpanded = true;
  } else {
    state_->historyExpanded = true;
  }
  state_->notifyChanged();
  const int settle = wasCollapsed && !app_motion::reduced() ? kRevealSettleMs : 0;
  QPointer<DiaryReaderView> self(this);
  const QString name = details ? QStringLiteral("details") : QStringLiteral("history");
  // Pressed by keys, the keyboard goes with the page to the section: the
  // header's button scrolls out of view.
  const QWidget* focused = window()->focusWidget();
  const bool carry = focused != nullptr && focus_ring::showsFocusRing(focused);
  QTimer::singleShot(settle, this, [self, generation, scope, target, name, carry] {
    if (!self)
      return;
    DiaryWorkspaceState* state = self->state_;
    if (state->reader().revealGeneration() != generation || state->scopeGeneration != scope ||
        state->selectedTab != target) {
      return;
    }
    for (QWidget* widget : self->scroll_->findChildren<QWidget*>()) {
      if (widget->property("readerSection").toString() == name && widget->isVisible()) {
        const int top = widget->mapTo(self->scroll_->widget(), QPoint(0, 0)).y();
        app_motion::scrollTo(self->scroll_->verticalScrollBar(), top, kRevealScrollMs);
        if (QWidget* first = carry ? focus_ring::firstControl(widget) : nullptr)
          focus_ring::giveFocus(first);
        return;
      }
    }
  });
}

#include "diary_reader_view.moc"
