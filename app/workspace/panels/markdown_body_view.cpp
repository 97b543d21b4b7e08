/*
 * Shows a record's body with its outline, find bar, notices and pages, all drawn from one
 * MarkdownBodyState. User input goes to the state, whose changed signal runs refresh(), which
 * brings each part in line with it. Outline rows are rebuilt only when headings or selection
 * differ, and the pages are kept as long as the projection object is the same. Choosing a heading
 * hands the state the scroll position of the surrounding pane, which returnToContents() later asks
 * for again.
 */
#include "app/workspace/panels/markdown_body_view.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/reader/paged_markdown_document.h"
#include "app/shell/app_design.h"
#include "app/shell/app_icons.h"
#include "app/shell/app_panel.h"
#include "app/workspace/panels/editor_rows.h"

namespace {

constexpr int kDividerHeight = 24;
constexpr int kGap = 8;
constexpr int kDepthIndent = 16;
// Row width set aside for the heading text before any is given to indentation; see the indent in
// refreshContents().
constexpr int kRowReserve = 180;
constexpr int kMinListHeight = 240;
constexpr double kListHeightShare = 0.6;
constexpr int kTopLevelGap = 12;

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
  const AppTheme& theme = AppDesign::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  empty_ = new QLabel(this);
  empty_->setObjectName(QStringLiteral("diary-reader-empty-body"));
  empty_->setTextFormat(Qt::PlainText);
  column->addWidget(empty_);
  contents_ = buildContents();
  column->addWidget(contents_);
  findBar_ = buildFindBar();
  column->addWidget(findBar_);
  rangeNotice_ = new QLabel(this);
  rangeNotice_->setObjectName(QStringLiteral("diary-reader-range-notice"));
  rangeNotice_->setTextFormat(Qt::PlainText);
  rangeNotice_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.error.name()));
  column->addWidget(rangeNotice_);
  pagesHolder_ = new QVBoxLayout();
  column->addLayout(pagesHolder_);
  // Connected only after the widgets exist, because refresh() uses them without null checks. The
  // call at the end of the constructor draws the first state.
  connect(state_, &MarkdownBodyState::changed, this, &MarkdownBodyView::refresh);
  connect(state_, &MarkdownBodyState::findFocusRequested, this, [this] {
    // Focus waits for the event loop, so a refresh() in the same call can show the bar first; a
    // hidden input cannot take the focus. With the input as context, the call is dropped if the
    // input is destroyed.
    QTimer::singleShot(0, findInput_, [input = findInput_] { input->setFocus(); });
  });
  connect(state_, &MarkdownBodyState::findCleared, this, [this] {
    // Without the blocker, clearing the text would report back to the state through findChanged()
    // while it is itself clearing the search.
    const QSignalBlocker quiet(findInput_);
    findInput_->clear();
  });
  if (findController_) {
    connect(findController_, &ReaderCommandController::findRequested, this, [this] { state_->showFind(); });
  }
  refresh();
}

void MarkdownBodyView::update(std::shared_ptr<DiaryApi> api, const DiaryRecord& record,
                              const DiaryNavigationTarget& target, const ReaderPreferences& preferences,
                              const std::vector<MarkdownHeading>& headings, MarkdownBodyState::OpenTarget onOpenTarget,
                              ReaderCommandController* findController) {
  // Connects only when the controller differs: a second connection to the same one would run
  // showFind() twice per request, and an old one left connected would still open the find bar
  // here.
  if (findController != findController_) {
    if (findController_) disconnect(findController_, nullptr, this, nullptr);
    findController_ = findController;
    if (findController_) {
      connect(findController_, &ReaderCommandController::findRequested, this, [this] { state_->showFind(); });
    }
  }
  // Stored before the state is updated, since a refresh() set off by that update reads
  // preferences_ for the pages.
  preferences_ = preferences;
  state_->setOnOpenTarget(std::move(onOpenTarget));
  state_->update(std::move(api), record, record.body(), target, headings);
}

QWidget* MarkdownBodyView::buildContents() {
  contentsToggle_ = new QToolButton();
  contentsToggle_->setObjectName(QStringLiteral("diary-reader-contents-toggle"));
  contentsToggle_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(contentsToggle_, &QToolButton::clicked, this, [this] { state_->toggleContents(); });
  auto* scroll = new QScrollArea();
  contentsScroll_ = scroll;
  scroll->setObjectName(QStringLiteral("diary-reader-contents-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  contentsList_ = new QWidget();
  // The layout must be in place before scroll->setWidget(), as QScrollArea does not show a widget
  // whose layout is added later.
  new QVBoxLayout(contentsList_);
  contentsList_->layout()->setContentsMargins(0, 0, 0, 0);
  contentsList_->layout()->setSpacing(2);
  scroll->setWidget(contentsList_);
  AppSection::Options options;
  options.icon = AppIcon::Menu;
  options.trailing = contentsToggle_;
  auto* section = new AppSection(QStringLiteral("목차"), scroll, false, options, this);
  section->setObjectName(QStringLiteral("diary-reader-contents"));
  auto* holder = new QWidget(this);
  auto* layout = new QVBoxLayout(holder);
  // The gap below the outline belongs to the holder, so hiding contents_ removes the gap along
  // with the section.
  layout->setContentsMargins(0, 0, 0, kDividerHeight);
  layout->addWidget(section);
  return holder;
}

QWidget* MarkdownBodyView::buildFindBar() {
  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, kGap);
  findInput_ = new QLineEdit(bar);
  findInput_->setObjectName(QStringLiteral("diary-reader-find-input"));
  findInput_->setPlaceholderText(QStringLiteral("문서에서 찾기"));
  connect(findInput_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->findChanged(text); });
  // Moving the cursor reports the text again, unchanged, and typing normally fires both signals.
  // The state's findChanged() must therefore accept the same text repeatedly.
  connect(findInput_, &QLineEdit::cursorPositionChanged, this,
          [this] { state_->findChanged(findInput_->text()); });
  row->addWidget(findInput_, 1);
  findCounter_ = new QLabel(bar);
  findCounter_->setObjectName(QStringLiteral("diary-reader-find-counter"));
  findCounter_->setFont(AppDesign::current().text.bodySmall.font());
  row->addWidget(findCounter_);
  // Each call appends to the row, so the order of the calls below is the order on screen.
  const auto button = [&](const QString& text, const QString& tip, const QString& key) {
    auto* b = new QToolButton(bar);
    b->setText(text);
    b->setToolTip(tip);
    b->setObjectName(key);
    row->addWidget(b);
    return b;
  };
  findPrevious_ = button(QStringLiteral("⌃"), QStringLiteral("이전 결과"), QStringLiteral("diary-reader-find-previous"));
  findNext_ = button(QStringLiteral("⌄"), QStringLiteral("다음 결과"), QStringLiteral("diary-reader-find-next"));
  QToolButton* close = button(QStringLiteral("✕"), QStringLiteral("찾기 닫기"), QStringLiteral("diary-reader-find-close"));
  connect(findPrevious_, &QToolButton::clicked, this, [this] { state_->moveFind(-1); });
  connect(findNext_, &QToolButton::clicked, this, [this] { state_->moveFind(1); });
  connect(close, &QToolButton::clicked, this, [this] {
    // A click on a tool button leaves the focus in the input. Giving it up first keeps Qt from
    // passing it on to the next widget when the bar is hidden.
    findInput_->clearFocus();
    state_->closeFind();
  });
  return bar;
}

// Runs in full on each change of the state, whatever part changed, so the steps it calls must be
// fit to run repeatedly with the same values.
void MarkdownBodyView::refresh() {
  const MarkdownBodyState& s = *state_;
  const bool blank = s.bodyBlank();
  empty_->setVisible(blank);
  // With an empty body the separate range notice stays hidden, so a target that names a line has
  // its notice shown in this label instead.
  empty_->setText(s.target().line() ? s.rangeNotice() : QStringLiteral("본문이 없습니다."));
  contents_->setVisible(!blank && !s.headings().empty());
  findBar_->setVisible(!blank && s.findVisible());
  rangeNotice_->setVisible(!blank && s.target().line() && !s.rangeAvailable());
  rangeNotice_->setText(s.rangeNotice());
  refreshContents();
  refreshFind();
  refreshPages();
}

void MarkdownBodyView::refreshContents() {
  const MarkdownBodyState& s = *state_;
  contentsToggle_->setText(s.contentsExpanded() ? QStringLiteral("⌃ 접기") : QStringLiteral("⌄ 펼치기"));
  // Hidden while collapsed: no pointer, focus or accessibility inside.
  contentsScroll_->setVisible(s.contentsExpanded());
  const int windowHeight = window() ? window()->height() : 0;
  // The list may take 60 percent of the window but its bound never falls below 240 pixels: a
  // window 1000 high allows 600, one 300 high would allow 180 and gets 240.
  const int maxHeight = std::max(kMinListHeight, int(kListHeightShare * windowHeight));
  contentsScroll_->setMaximumHeight(maxHeight);
  // Rebuilding is skipped while headings and selection match the rows on screen, so other changes,
  // such as typing in the find bar, leave the row buttons alone.
  if (s.headings() == listedHeadings_ && s.selectedHeadingLine() == listedSelection_) return;
  listedHeadings_ = s.headings();
  listedSelection_ = s.selectedHeadingLine();
  auto* rows = static_cast<QVBoxLayout*>(contentsList_->layout());
  editor_widgets::clearRows(rows);
  const AppTheme& theme = AppDesign::current();
  const int width = std::max(0, contentsList_->width());
  const auto& outline = s.contentsOutline();
  // Headings and outline entries are paired by index; the loop ends with the shorter list, so
  // neither is read past its end.
  for (std::size_t i = 0; i < listedHeadings_.size() && i < outline.size(); ++i) {
    // A copy, because the click handler below keeps it after the loop and listedHeadings_ is
    // overwritten by a later rebuild.
    const MarkdownHeading heading = listedHeadings_[i];
    const MarkdownContentsEntry& entry = outline[i];
    const bool selected = listedSelection_ == heading.line;
    auto* row = new QPushButton(entry.number + QStringLiteral(". ") + heading.text +
                                    (selected ? QStringLiteral("  ⌖") : QStringLiteral("  →")),
                                contentsList_);
    row->setObjectName(QStringLiteral("diary-reader-heading-") + QString::number(heading.line));
    row->setFlat(true);
    QFont font = row->font();
    font.setUnderline(true);
    font.setWeight(selected || entry.depth == 0 ? QFont::DemiBold : QFont::Normal);
    row->setFont(font);
    // Indentation is 16 pixels a level, capped at half the width beyond the reserve. At depth 3 a
    // width of 400 gives 48, a width of 240 gives (240 - 180) / 2 = 30, and a width of 180 or less
    // gives none.
    const int indent = std::min(entry.depth * kDepthIndent, std::max(0, (width - kRowReserve) / 2));
    row->setStyleSheet(QStringLiteral("text-align: left; margin-left: %1px; margin-top: %2px; color: %3; %4")
                           .arg(indent)
                           .arg(entry.depth == 0 && i > 0 ? kTopLevelGap : 0)
                           .arg((selected ? theme.colors.onPrimaryContainer : theme.colors.primary).name())
                           .arg(selected ? QStringLiteral("background: %1;").arg(theme.colors.primaryContainer.name())
                                         : QString()));
    connect(row, &QPushButton::clicked, this, [this, heading] {
      // The pane is looked up at the click, not when the row is built, so the position is the one
      // the reader is leaving. Without a surrounding scroll area it is 0.
      QScrollArea* pane = enclosingScroll();
      state_->selectHeading(heading, pane ? pane->verticalScrollBar()->value() : 0);
    });
    rows->addWidget(row);
  }
  // The stretch takes up spare height, so a few rows stay together at the top.
  rows->addStretch(1);
  // The list is as tall as its rows, up to its bound, and scrolls beyond it.
  contentsScroll_->setMinimumHeight(std::min(maxHeight, rows->sizeHint().height()));
}

void MarkdownBodyView::refreshFind() {
  const MarkdownBodyState& s = *state_;
  findCounter_->setText(s.findCounter());
  const bool hits = !s.findMatches().empty();
  findPrevious_->setEnabled(hits);
  findNext_->setEnabled(hits);
}

void MarkdownBodyView::refreshPages() {
  const MarkdownBodyState& s = *state_;
  // A blank body has no pages. The old ones go, and the outline and find bar are already hidden by
  // refresh().
  if (s.bodyBlank()) {
    if (pages_) pages_->deleteLater();
    // pages_ stays set until the event loop deletes the widget. Clearing the projection makes a
    // refresh before then build new pages and not retarget the ones on their way out.
    shownProjection_ = nullptr;
    return;
  }
  PagedMarkdownTarget target{s.source(), s.focusLine(), s.focusLine(), s.navigationToken()};
  PagedMarkdownLook look;
  look.preferences = preferences_;
  look.highlightRange = s.highlightRange();
  // With no marked lines the active range keeps the defaults of PagedMarkdownLook.
  if (const auto marked = s.markedLines()) {
    look.activeLineStart = marked->first;
    look.activeLineEnd = marked->second;
  }
  // Another projection resolves links differently: the pages are made anew.
  if (pages_ && shownProjection_ == &s.projection()) {
    // The projection is compared by address. While it is the same object, the existing widget only
    // receives the new target and look.
    pages_->setTarget(std::move(target));
    pages_->setLook(look);
    return;
  }
  // Deletion is put off because this refresh may have been set off by a call from the old pages
  // themselves, such as opening a link.
  if (pages_) pages_->deleteLater();
  // Kept only to compare addresses; the view never reads through this pointer.
  shownProjection_ = &s.projection();
  pages_ = new PagedMarkdownDocument(s.projection().sharedArchive(), std::move(target), look, this);
  pages_->setObjectName(QStringLiteral("diary-reader-pages-") + s.source().id());
  pages_->setOnOpenDocument([this](const DocumentTarget& document) { state_->openDocument(document); });
  pagesHolder_->addWidget(pages_);
}

// Finds the nearest scroll area above the view, passing through plain parents such as its
// viewport. The outline's own scroll area is a child and so is never met. Null if there is none.
QScrollArea* MarkdownBodyView::enclosingScroll() const {
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) return scroll;
  }
  return nullptr;
}

void MarkdownBodyView::returnToContents() {
  const int token = state_->returnToContents();
  QPointer<MarkdownBodyView> self(this);
  // The outline opens first and the scroll bar is moved from the event loop, once the state's
  // change has been handled. The token ties this delayed step to the request that started it.
  QTimer::singleShot(0, this, [self, token] {
    if (!self) return;
    const std::optional<double> offset = self->state_->contentsReturnOffset(token);
    QScrollArea* pane = self->enclosingScroll();
    // Nothing moves if the state gives no offset for this token or the view is not inside a scroll
    // area.
    if (!offset || !pane) return;
    QScrollBar* bar = pane->verticalScrollBar();
    // The content may have become shorter since the position was taken: an offset of 1500 with a
    // maximum of 1200 ends at 1200.
    bar->setValue(std::clamp(int(*offset), bar->minimum(), bar->maximum()));
  });
}
