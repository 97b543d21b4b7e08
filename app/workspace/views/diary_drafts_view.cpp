/*
 * Lists the server drafts as rows of buttons and keeps the keyboard on the right draft while those
 * rows are replaced. DiaryDraftsSection::refresh follows the state's changed signal and compares
 * the state's list with its own copy. On a difference it runs keyboardPlace, rebuild and
 * keepKeyboard in that order, since the focus has to be read from the old rows and given to the
 * new ones. Index i means the same draft in drafts_ and rows_. DiaryDraftOnlyView sets the same
 * section under a title bar and a reconnect banner; the section refreshes itself, so the view only
 * updates its own two texts.
 */
#include "app/workspace/views/diary_drafts_view.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/plain_tooltip.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/views/diary_workspace_frame.h"
#include "app/ui/theme_follow.h"
#include "app/ui/content_views.h"
#include "app/ui/text_label.h"

namespace {

constexpr int kIconSize = 20;
constexpr int kAppBarHeight = DiaryWorkspaceFrame::kAppBarHeight;
// The app bar's gaps before its title and after its last button.
constexpr int kBarLeading = 16;
constexpr int kBarTrailing = 8;

// The button is made without a parent: the layout it is added to hands it to that layout's widget,
// so a caller must add it. The key becomes the object name.
QToolButton* iconButton(AppIcon icon, const QString& tooltip, const QString& key) {
  auto* button = new QToolButton();
  button->setObjectName(key);
  setPlainToolTip(button, tooltip);
  button->setAutoRaise(true);
  button->setIcon(appIcon(icon, ColorRole::OnSurfaceVariant));
  button->setIconSize(QSize(kIconSize, kIconSize));
  return button;
}

}  // namespace

DiaryDraftsSection::DiaryDraftsSection(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-drafts"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // Of no size, not even a gap in its parent's column, until there are drafts.
  hide();
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryDraftsSection::refresh);
  // With nothing to show this call returns at once, because shown_ starts as false, and the
  // section stays hidden and empty.
  refresh();
}

void DiaryDraftsSection::refresh() {
  const bool show = state_->parameters().isAccountWorkspace && !state_->serverDrafts().empty();
  // While the section is hidden and stays so, the lists need no comparing. While it is shown, an
  // equal list leaves the rows alone, and with them the focus.
  if (show == shown_ && (!show || drafts_ == state_->serverDrafts())) {
    return;
  }
  // Taken before rebuild(), which clears rows_ and with it the means to tell which control had the
  // focus.
  const std::optional<Place> place = keyboardPlace();
  if (place) {
    // Off the old control before it hides: Qt would hand the focus on down
    // the chain.
    window()->focusWidget()->clearFocus();
  }
  // The old list is kept for keepKeyboard, which needs the identity of the draft that stood at the
  // remembered index.
  std::vector<DiaryServerDraft> before = std::move(drafts_);
  shown_ = show;
  drafts_ = show ? state_->serverDrafts() : std::vector<DiaryServerDraft>();
  rebuild();
  // Without a place the focus was outside the rows, and it is left where it is.
  if (place) {
    keepKeyboard(*place, before);
  }
}

// Replaces the whole content from shown_ and drafts_, so refresh() sets both before the call.
void DiaryDraftsSection::rebuild() {
  // The old rows go later: the press that changed the list may still be
  // running in one of their buttons.
  content_views::emptyLayout(layout_, content_views::Removal::later);
  // Emptied before buildRow appends to it, so that the indexes of rows_ match those of drafts_
  // again.
  rows_.clear();
  setVisible(shown_);
  if (!shown_) {
    return;
  }
  auto* content = new QWidget();
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->addWidget(plainLabel(QStringLiteral("연결 또는 버전 충돌로 서버에 반영되지 않은 변경입니다.")));
  for (const DiaryServerDraft& draft : drafts_) {
    rows->addWidget(buildRow(draft));
  }
  AppSection::Options options;
  options.icon = AppIcon::Cloud;
  layout_->addWidget(new AppSection(QStringLiteral("서버 초안"), content, true, options));
  // New rows would be reached after everything else on the screen.
  content_views::orderTabs(this);
}

// The members are QPointers, so a widget that has been destroyed comes back as null and callers
// have to test for it.
QWidget* DiaryDraftsSection::Row::control(Control which) const {
  switch (which) {
    case Control::retry:
      return retry;
    case Control::edit:
      return edit;
    case Control::discard:
      return discard;
    case Control::row:
      break;
  }
  return tile;
}

std::optional<DiaryDraftsSection::Place> DiaryDraftsSection::keyboardPlace() const {
  // The window's own focus, kept while a dialog over it (the editor) is active.
  const QWidget* focused = window()->focusWidget();
  // A widget is not its own ancestor, so focus on the section itself counts as outside too.
  if (focused == nullptr || !isAncestorOf(focused)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& row = rows_[i];
    // The buttons are asked first because they are handed to the tile as its trailing part. With
    // the tile first, a focused retry button would be reported as Control::row.
    for (const Control control : {Control::retry, Control::edit, Control::discard}) {
      if (focused == row.control(control)) {
        return Place{i, control};
      }
    }
    if (focused == row.tile || (row.tile && row.tile->isAncestorOf(focused))) {
      return Place{i, Control::row};
    }
  }
  return std::nullopt;
}

// Picks the new row in three steps: the same draft, else a replacement at the end, else the same
// position. With [A, B, C] and the focus on B, discarding A leaves B at index 0, and B is found by
// its key. Discarding B leaves [A, C], and min(1, 1) gives C. With the focus on C, discarding C
// gives min(2, 1) and so B.
void DiaryDraftsSection::keepKeyboard(const Place& place, const std::vector<DiaryServerDraft>& before) {
  QWidget* target = nullptr;
  if (!rows_.empty()) {
    const auto at = [&](const QString& key) {
      for (std::size_t i = 0; i < drafts_.size(); ++i) {
        if (drafts_[i].identityKey() == key) {
          return std::optional<std::size_t>(i);
        }
      }
      return std::optional<std::size_t>();
    };
    std::optional<std::size_t> index;
    // The index counts rows of the old list, so it is looked up in `before` and not in drafts_.
    if (place.index < before.size()) {
      index = at(before[place.index].identityKey());
    }
    // An edited draft comes back as a new one at the end of the list.
    if (!index && !drafts_.empty() && drafts_.size() == before.size()) {
      // An equal length with an unknown key at the end means a replacement: [A, B, C] with B
      // edited gives [A, C, B2], so index 2 is taken and not B's old place.
      const QString last = drafts_.back().identityKey();
      const bool isNew = std::none_of(before.begin(), before.end(),
                                      [&](const DiaryServerDraft& draft) { return draft.identityKey() == last; });
      if (isNew) {
        index = drafts_.size() - 1;
      }
    }
    // Gone: the row that took its place, or the one before it when the last went.
    const Row& row = rows_[index.value_or(std::min(place.index, rows_.size() - 1))];
    target = row.control(place.control);
    // A suspended draft has retry and edit disabled, and a disabled control cannot take the focus,
    // so the tile takes it.
    if (target == nullptr || !target->isEnabled()) {
      target = row.tile;
    }
  } else {
    // No draft left: the control before the section.
    for (QWidget* previous = previousInFocusChain(); previous != nullptr && previous != this;
         previous = previous->previousInFocusChain()) {
      // The focus chain is a ring, so the walk ends at this section when nothing fits, and target
      // stays null. Widgets inside the section are passed over because it is hidden by now.
      if ((previous->focusPolicy() & Qt::TabFocus) != 0 && previous->isEnabled() && previous->isVisible() &&
          !isAncestorOf(previous) && previous->window() == window()) {
        target = previous;
        break;
      }
    }
  }
  if (target == nullptr) {
    return;
  }
  if (window()->isActiveWindow()) {
    focus_ring::giveFocus(target);
  } else {
    // The window takes the focus back there once the dialog over it is gone.
    target->setFocus(Qt::OtherFocusReason);
  }
}

// Builds one tile and also appends its controls to rows_, so the calls must come in the order of
// drafts_.
QWidget* DiaryDraftsSection::buildRow(const DiaryServerDraft& draft) {
  // A suspended file write can be neither retried nor edited here, but it can still be discarded
  // and its details opened.
  const bool suspended = diary_record::isSuspendedFileWrite(draft.method(), draft.args());
  auto* actions = new QWidget();
  auto* buttons = new QHBoxLayout(actions);
  buttons->setContentsMargins(0, 0, 0, 0);
  const QString key = diary_workspace::draftRowKey(draft);
  QToolButton* retry =
      iconButton(AppIcon::Refresh, QStringLiteral("직접 다시 시도"), QStringLiteral("diary-draft-retry-") + key);
  QToolButton* edit = iconButton(AppIcon::Edit, QStringLiteral("초안 편집"), QStringLiteral("diary-draft-edit-") + key);
  QToolButton* discard =
      iconButton(AppIcon::Delete, QStringLiteral("초안 버리기"), QStringLiteral("diary-draft-discard-") + key);
  retry->setEnabled(!suspended);
  edit->setEnabled(!suspended);
  // The tile comes last because it needs the finished buttons as its trailing part; its pointer is
  // filled in below.
  Row row{nullptr, retry, edit, discard};
  for (QToolButton* button : {retry, edit, discard}) {
    buttons->addWidget(button);
  }
  // onTap is a plain callback that no connection ends, so the state is held by a QPointer and
  // tested at each use. The lambdas copy the draft as well: the reference points into drafts_,
  // which the next refresh() moves away.
  QPointer<DiaryWorkspaceState> state(state_);
  connect(retry, &QToolButton::clicked, this, [state, draft] {
    if (state) {
      detached::start(state->retryDraft(draft));
    }
  });
  connect(edit, &QToolButton::clicked, this, [state, draft] {
    if (state) {
      detached::start(state->editDraft(draft));
    }
  });
  connect(discard, &QToolButton::clicked, this, [state, draft] {
    if (state) {
      detached::start(state->discardDraft(draft));
    }
  });
  AppPanelListTile::Options options;
  options.subtitle = plainLabel(suspended ? QStringLiteral("파일 기능 일시 중지 · 초안 보존") : draft.method());
  options.trailing = actions;
  options.key = key;
  options.onTap = [state, draft] {
    if (state) {
      detached::start(state->showDraftDetails(draft));
    }
  };
  auto* tile = new AppPanelListTile(plainLabel(diary_workspace::draftTitle(draft)), false, false, true, options);
  row.tile = tile;
  rows_.push_back(row);
  return tile;
}

// Builds the fixed frame once. The closing refresh() writes to title_ and dateLine_, so it must
// stay after both are made.
DiaryDraftOnlyView::DiaryDraftOnlyView(DiaryWorkspaceState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("diary-draft-only"));
  const AppTheme& theme = AppDesign::current();
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // The bar is as high as the workspace's own, and higher where its button
  // needs more.
  auto* bar = new QWidget(this);
  bar->setMinimumHeight(kAppBarHeight);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(kBarLeading, 0, kBarTrailing, 0);
  // A vault name of any length keeps to one line and to the bar's width.
  title_ = new ElidedText(QString(), 1, bar);
  title_->setObjectName(QStringLiteral("diary-draft-only-title"));
  title_->setFont(theme.text.titleLarge.font());
  title_->showTextAsTip();
  barLayout->addWidget(title_, 1, Qt::AlignVCenter);
  QToolButton* switchVault =
      iconButton(AppIcon::Folder, QStringLiteral("보관함 전환"), QStringLiteral("diary-draft-only-switch"));
  barLayout->addWidget(switchVault);
  connect(switchVault, &QToolButton::clicked, this, [this] {
    // The callback is read from the state at the press and may be unset.
    if (state_->parameters().onSwitchVault) {
      state_->parameters().onSwitchVault();
    }
  });
  outer->addWidget(bar);

  auto* scroll = new QScrollArea(this);
  // The page follows the viewport's width, which the centring below depends on.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* page = new QWidget(scroll);
  auto* centre = new QHBoxLayout(page);
  auto* body = new QWidget(page);
  body->setMaximumWidth(kMaxBodyWidth);
  auto* column = new QVBoxLayout(body);

  auto* bannerContent = new QWidget();
  auto* banner = new QHBoxLayout(bannerContent);
  banner->setContentsMargins(0, 0, 0, 0);
  QLabel* bannerIcon = new QLabel();
  setThemedPixmap(bannerIcon, AppIcon::CloudOff, ColorRole::OnSurfaceVariant, kIconSize);
  banner->addWidget(bannerIcon);
  banner->addWidget(plainLabel(QStringLiteral("서버 연결이 끊겨 초안만 표시합니다.")), 1);
  auto* reconnect = new QPushButton(QStringLiteral("다시 연결"));
  reconnect->setObjectName(QStringLiteral("diary-retry-open"));
  connect(reconnect, &QPushButton::clicked, this, [this] { detached::start(state_->bootstrap()); });
  banner->addWidget(reconnect);
  column->addWidget(new AppPanel(bannerContent));

  dateLine_ = plainLabel(QString(), body);
  dateLine_->setObjectName(QStringLiteral("diary-draft-only-date"));
  dateLine_->setFont(theme.text.bodySmall.font());
  column->addWidget(dateLine_);
  // The section makes its own connection to the state, so refresh() here does not call it.
  drafts_ = new DiaryDraftsSection(state_, body);
  column->addWidget(drafts_);
  column->addStretch();

  // The body has nearly all the stretch and grows first, up to kMaxBodyWidth; the stretches beside
  // it share what is left. Margins aside, a page 1000 wide gives the body 720 and each side 140.
  centre->addStretch();
  centre->addWidget(body, 100);
  centre->addStretch();
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryDraftOnlyView::refresh);
  refresh();
}

void DiaryDraftOnlyView::refresh() {
  const std::optional<WorkspaceMetadata>& metadata = state_->workspaceMetadata;
  // Missing metadata and an empty name end alike: the title falls back to the section's own
  // heading.
  const QString name = metadata ? metadata->name : QString();
  title_->setText(name.isEmpty() ? QStringLiteral("서버 초안") : name);
  dateLine_->setText(QStringLiteral("마지막 표시 날짜 ") + (metadata ? metadata->todayDate : QString()) +
                     QStringLiteral(" · ") + (metadata ? metadata->timeZone : QString()));
}
