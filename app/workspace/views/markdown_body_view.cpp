/*
 * Shows a record's markdown body as a paged document under a folding outline, a find bar and a
 * notice for a line range that is not available. User input goes to a MarkdownBodyState, whose
 * changed signal runs refresh() to set each part from it; update() feeds a new record into the
 * same state, so the widgets stay. The outline's fold is a fraction from 0 to 1 that sets the
 * height of a clipping holder, moved by one animation. Choosing a heading hands the state the
 * pane's scroll offset, and returnToContents() opens the outline and scrolls back to the offset
 * the state gives.
 */
#include "app/workspace/views/markdown_body_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_motion.h"
#include "app/ui/app_panel.h"
#include "app/ui/thin_bars.h"
#include "app/reader/paged_markdown_view.h"
#include "app/workspace/views/markdown_contents_list.h"
#include "app/workspace/views/reader_find_bar.h"
#include "app/ui/theme_follow.h"

namespace {

constexpr int kDividerHeight = 24;
constexpr int kGap = 8;

}  // namespace

MarkdownBodyView::MarkdownBodyView(std::shared_ptr<DiaryApi> api, const DiaryRecord& record,
                                   const DiaryNavigationTarget& target, const ReaderPreferences& preferences,
                                   const std::vector<MarkdownHeading>& headings,
                                   MarkdownBodyState::OpenTarget onOpenTarget, ReaderCommandController* findController,
                                   QWidget* parent)
    : QWidget(parent),
      state_(new MarkdownBodyState(std::move(api), record, record.body(), target, headings, std::move(onOpenTarget),
                                   this)),
      findController_(findController),
      preferences_(preferences) {
  // The parts are added in reading order from top to bottom. The document itself is not made here
  // but by refreshPages(), at the first body that is not blank, so its layout starts empty.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  empty_ = new QLabel(this);
  empty_->setObjectName(QStringLiteral("diary-reader-empty-body"));
  empty_->setTextFormat(Qt::PlainText);
  column->addWidget(empty_);
  contents_ = buildContents();
  column->addWidget(contents_);
  findHolder_ = buildFindBar();
  column->addWidget(findHolder_);
  rangeHolder_ = new QWidget(this);
  auto* range = new QVBoxLayout(rangeHolder_);
  range->setContentsMargins(0, 0, 0, kGap);
  rangeNotice_ = new QLabel(rangeHolder_);
  rangeNotice_->setObjectName(QStringLiteral("diary-reader-range-notice"));
  rangeNotice_->setTextFormat(Qt::PlainText);
  setTextRole(rangeNotice_, ColorRole::Error);
  range->addWidget(rangeNotice_);
  column->addWidget(rangeHolder_);
  pagesHolder_ = new QVBoxLayout();
  column->addLayout(pagesHolder_);
  connect(state_, &MarkdownBodyState::changed, this, &MarkdownBodyView::refresh);
  // The focus waits for the next turn of the event loop, because the field may still be hidden
  // until refresh() shows its holder. With the bar as the timer's context, the call is dropped if
  // the bar goes first.
  connect(state_, &MarkdownBodyState::findFocusRequested, this,
          [this] { QTimer::singleShot(0, findBar_, [bar = findBar_] { bar->focusField(); }); });
  connect(state_, &MarkdownBodyState::findCleared, this, [this] { findBar_->clearQuietly(); });
  if (findController_) {
    connect(findController_, &ReaderCommandController::findRequested, this, [this] { state_->showFind(); });
  }
  refresh();
}

void MarkdownBodyView::update(std::shared_ptr<DiaryApi> api, const DiaryRecord& record,
                              const DiaryNavigationTarget& target, const ReaderPreferences& preferences,
                              const std::vector<MarkdownHeading>& headings, MarkdownBodyState::OpenTarget onOpenTarget,
                              ReaderCommandController* findController) {
  if (findController != findController_) {
    // Cuts all the old controller's connections to this view; otherwise a find request from either
    // controller would open the bar here.
    if (findController_)
      disconnect(findController_, nullptr, this, nullptr);
    findController_ = findController;
    if (findController_) {
      connect(findController_, &ReaderCommandController::findRequested, this, [this] { state_->showFind(); });
    }
  }
  // Preferences and callback are stored before the state is updated, so that a refresh raised by
  // that update already draws with the new ones.
  preferences_ = preferences;
  state_->setOnOpenTarget(std::move(onOpenTarget));
  state_->update(std::move(api), record, record.body(), target, headings);
}

QWidget* MarkdownBodyView::buildContents() {
  contentsToggle_ = new QToolButton();
  contentsToggle_->setObjectName(QStringLiteral("diary-reader-contents-toggle"));
  contentsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  contentsToggle_->setAutoRaise(true);
  connect(contentsToggle_, &QToolButton::clicked, this, [this] {
    // Set before the toggle, since the refresh that follows uses the flag up. A change of fold
    // that comes without it goes to its goal at once.
    animateFold_ = true;
    state_->toggleContents();
  });
  // The list folds towards the top: the holder's height shrinks and clips it.
  contentsFold_ = new QWidget();
  contentsFold_->setObjectName(QStringLiteral("diary-reader-contents-fold"));
  // The list sits in the fold without a layout, so that it can stay taller than its holder;
  // eventFilter() therefore has to pass the holder's width on to it.
  contentsFold_->installEventFilter(this);
  contentsList_ = new MarkdownContentsList(contentsFold_);
  contentsList_->setObjectName(QStringLiteral("diary-reader-contents-list"));
  connect(contentsList_, &MarkdownContentsList::headingChosen, this, [this](const MarkdownHeading& heading) {
    // The offset is read before the jump to the heading moves the pane; outside a scroll area it
    // is 0.
    QScrollArea* pane = enclosingScroll();
    state_->selectHeading(heading, pane ? pane->verticalScrollBar()->value() : 0);
  });
  foldMotion_ = new QVariantAnimation(this);
  foldMotion_->setDuration(kContentsFoldMs);
  foldMotion_->setEasingCurve(QEasingCurve::OutCubic);
  connect(foldMotion_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setFold(value.toDouble()); });
  AppSection::Options options;
  options.icon = AppIcon::List;
  options.trailing = contentsToggle_;
  auto* section = new AppSection(QStringLiteral("목차"), contentsFold_, false, options, this);
  section->setObjectName(QStringLiteral("diary-reader-contents"));
  auto* holder = new QWidget(this);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(section);
  // A rule across the middle of the band under the outline.
  QFrame* rule = divider(holder, ColorRole::OutlineVariant);
  rule->setObjectName(QStringLiteral("diary-reader-contents-divider"));
  rule->setFixedHeight(kDividerHeight);
  layout->addWidget(rule);
  return holder;
}

QWidget* MarkdownBodyView::buildFindBar() {
  auto* holder = new QWidget(this);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, kGap);
  findBar_ = new ReaderFindBar(holder);
  column->addWidget(findBar_);
  connect(findBar_, &ReaderFindBar::queryChanged, this, [this](const QString& text) { state_->findChanged(text); });
  connect(findBar_, &ReaderFindBar::stepRequested, this, [this](int step) { state_->moveFind(step); });
  connect(findBar_, &ReaderFindBar::closeRequested, this, [this] { state_->closeFind(); });
  return holder;
}

// A blank body leaves only the empty label on show, whatever else the state holds. With a line
// asked for, that label carries the range notice in the error colour; without one, the plain text
// for a missing body.
void MarkdownBodyView::refresh() {
  const MarkdownBodyState& s = *state_;
  const bool blank = s.bodyBlank();
  empty_->setVisible(blank);
  empty_->setText(s.target().line() ? s.rangeNotice() : QStringLiteral("본문이 없습니다."));
  // A blank body asked for at a line tells so as the range notice does.
  const char* emptyRole = colorRoleName(s.target().line() ? ColorRole::Error : ColorRole::OnSurface);
  // The role is set only when it differs from the label's present one, so that most refreshes
  // leave the styling alone. On the first refresh the property is still unset, and the role goes
  // in.
  if (empty_->property(AppTheme::kTextRoleProperty).toString() != QLatin1String(emptyRole)) {
    setTextRole(empty_, s.target().line() ? ColorRole::Error : ColorRole::OnSurface);
  }
  contents_->setVisible(!blank && !s.headings().empty());
  findHolder_->setVisible(!blank && s.findVisible());
  rangeHolder_->setVisible(!blank && s.target().line() && !s.rangeAvailable());
  rangeNotice_->setText(s.rangeNotice());
  refreshContents();
  refreshFind();
  refreshPages();
}

void MarkdownBodyView::refreshContents() {
  const MarkdownBodyState& s = *state_;
  const bool expanded = s.contentsExpanded();
  contentsToggle_->setText(expanded ? QStringLiteral("접기") : QStringLiteral("펼치기"));
  contentsToggle_->setIcon(appIcon(expanded ? AppIcon::ExpandLess : AppIcon::ExpandMore, ColorRole::Primary));
  // The outline's scroll position is kept per record id. Going from record A to B stores A's
  // offset under A's key while its rows are still in the list, then fills in B's rows and asks for
  // B's offset, or 0 if B has none stored. A refresh of the same record leaves the position to the
  // list.
  const QString key = QStringLiteral("diary-reader-contents-list-") + s.source().id();
  if (key != contentsKey_) {
    if (!contentsKey_.isEmpty())
      contentsOffsets_.insert(contentsKey_, contentsList_->verticalScrollBar()->value());
    contentsKey_ = key;
    contentsList_->setOutline(s.headings(), s.contentsOutline());
    contentsList_->verticalScrollBar()->setValue(contentsOffsets_.value(key));
  } else {
    contentsList_->setOutline(s.headings(), s.contentsOutline());
  }
  contentsList_->setSelectedLine(s.selectedHeadingLine());
  // The height is fitted before the fold is applied, because setFold() takes its full height from
  // the list.
  contentsList_->fitHeight(window()->height());
  // The exchange stands on the left so that the flag is cleared even when motion is reduced;
  // otherwise it would stay set for a later refresh.
  applyFold(std::exchange(animateFold_, false) && !app_motion::reduced());
}

// Brings the fold to the state's wish. A refresh during a motion towards the same goal leaves it
// running instead of starting it over. A reversal starts from where the fold stands: closed again
// at 0.4, it runs from 0.4 to 0, over the full duration.
void MarkdownBodyView::applyFold(bool animate) {
  const double goal = state_->contentsExpanded() ? 1.0 : 0.0;
  const bool running = foldMotion_->state() == QAbstractAnimation::Running;
  if (running && foldMotion_->endValue().toDouble() == goal)
    return;
  foldMotion_->stop();
  // Folded or folding, the list takes no pointer, keyboard or assistive input.
  const bool open = goal > 0;
  contentsList_->setAttribute(Qt::WA_TransparentForMouseEvents, !open);
  contentsList_->setFocusPolicy(open ? Qt::StrongFocus : Qt::NoFocus);
  // A new focus policy does not take away focus already held, so a folding list would go on
  // receiving keys.
  if (!open && contentsList_->hasFocus())
    contentsList_->clearFocus();
  // Even with the fold at its goal setFold() runs, since the list may have been fitted to another
  // height.
  if (!animate || fold_ == goal) {
    setFold(goal);
    return;
  }
  foldMotion_->setStartValue(fold_);
  foldMotion_->setEndValue(goal);
  foldMotion_->start();
}

// The list keeps its full height at the top of the holder and only the holder shrinks: for a list
// of 240 and a value of 0.25 the holder is 60 high and shows the first 60 pixels.
void MarkdownBodyView::setFold(double value) {
  fold_ = value;
  const int full = contentsList_->height();
  contentsFold_->setFixedHeight(int(std::lround(full * value)));
  contentsList_->move(0, 0);
  contentsList_->resize(contentsFold_->width(), full);
  // An opening starts from 0 with the list already shown.
  contentsList_->setVisible(value > 0 || state_->contentsExpanded());
}

void MarkdownBodyView::refreshFind() {
  const MarkdownBodyState& s = *state_;
  findBar_->showMatches(s.findCounter(), !s.findMatches().empty());
}

void MarkdownBodyView::refreshPages() {
  const MarkdownBodyState& s = *state_;
  if (s.bodyBlank()) {
    if (pages_)
      pages_->deleteLater();
    pages_ = nullptr;
    return;
  }
  PagedMarkdownTarget target{s.source(), s.focusLine(), s.focusLine(), s.navigationToken()};
  PagedMarkdownLook look;
  look.preferences = preferences_;
  look.highlightRange = s.highlightRange();
  if (const auto marked = s.markedLines()) {
    look.activeLineStart = marked->first;
    look.activeLineEnd = marked->second;
  }
  // Another projection (the linked records read) resolves links through its
  // own archive; the page, its place and the line-jump field stay.
  if (pages_) {
    pages_->setTarget(s.projection().sharedArchive(), std::move(target));
    pages_->setLook(look);
    pages_->setObjectName(QStringLiteral("diary-reader-pages-") + s.source().id());
    return;
  }
  pages_ = new PagedMarkdownDocument(s.projection().sharedArchive(), std::move(target), look, this);
  pages_->setObjectName(QStringLiteral("diary-reader-pages-") + s.source().id());
  // Set once only: the callback goes through state_, which update() changes in place, so it holds
  // for later records too.
  pages_->setOnOpenDocument([this](const DocumentTarget& document) { state_->openDocument(document); });
  pagesHolder_->addWidget(pages_);
}

bool MarkdownBodyView::event(QEvent* event) {
  // The body is made before it is put into the reader, and moves between the
  // reader's holders as they are made anew.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
    watchWindow();
  }
  return QWidget::event(event);
}

// Both cases only react to a resize; the event still goes on to the widget it was meant for.
bool MarkdownBodyView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == contentsFold_ && event->type() == QEvent::Resize) {
    contentsList_->resize(contentsFold_->width(), contentsList_->height());
  } else if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    fitContents();
  }
  return QWidget::eventFilter(watched, event);
}

void MarkdownBodyView::watchWindow() {
  // While the view has no parent, window() is the view itself; the move into a reader then changes
  // the watched window.
  QWidget* shownIn = window();
  if (shownIn == watchedWindow_) {
    return;
  }
  if (watchedWindow_) {
    watchedWindow_->removeEventFilter(this);
  }
  watchedWindow_ = shownIn;
  shownIn->installEventFilter(this);
  fitContents();
}

void MarkdownBodyView::fitContents() {
  // A running motion needs no more than this, since each of its steps reads the list's height
  // afresh.
  contentsList_->fitHeight(window()->height());
  // A fold on its way keeps its course; at rest the fold takes the new height.
  if (foldMotion_->state() != QAbstractAnimation::Running) {
    setFold(fold_);
  }
}

QScrollArea* MarkdownBodyView::enclosingScroll() const {
  // Looked up at each use, because the view moves between holders. The nearest scroll area above
  // wins; the outline list lies below the view and is never met.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(w))
      return scroll;
  }
  return nullptr;
}

void MarkdownBodyView::returnToContents() {
  // The flag goes first, so that an opening started by the state's change is animated. The check
  // of the motion further down relies on that change having been applied already.
  animateFold_ = true;
  const int token = state_->returnToContents();
  QPointer<MarkdownBodyView> self(this);
  const auto restoreLater = [self, token] {
    // Put off by a turn of the event loop, so that the pane can take in the outline's new height
    // before it is scrolled.
    QTimer::singleShot(0, self, [self, token] {
      if (self)
        self->restoreContentsPosition(token);
    });
  };
  // With the outline already open, or motion reduced, there is no end of an opening to wait for.
  if (foldMotion_->state() != QAbstractAnimation::Running) {
    restoreLater();
    return;
  }
  // Once the opening ends or is stopped; only one that stands open goes back.
  connect(
      foldMotion_, &QAbstractAnimation::stateChanged, this,
      [self, restoreLater](QAbstractAnimation::State now) {
        // Stopping at the end leaves fold_ at 1.0. An opening reversed at 0.6 is stopped there by
        // applyFold(), so the pane stays where it is; the connection is used up either way.
        if (now == QAbstractAnimation::Stopped && self && self->fold_ == 1.0)
          restoreLater();
      },
      Qt::SingleShotConnection);
}

void MarkdownBodyView::restoreContentsPosition(int token) {
  // The state may give no offset for the token, and the view may be outside a scroll area by now;
  // in both cases nothing moves.
  const std::optional<double> offset = state_->contentsReturnOffset(token);
  QScrollArea* pane = enclosingScroll();
  if (!offset || !pane)
    return;
  app_motion::scrollTo(pane->verticalScrollBar(), int(std::lround(*offset)), kReturnScrollMs);
}
