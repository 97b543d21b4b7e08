#include "app/workspace/views/diary_workspace_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/bottom_sheet_host.h"
#include "app/ui/content_views.h"
#include "app/ui/elided_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/progress_ring.h"
#include "app/ui/snack_bar.h"
#include "app/workspace/views/diary_collection_view.h"
#include "app/workspace/views/diary_dashboard_view.h"
#include "app/workspace/views/diary_drafts_view.h"
#include "app/workspace/views/diary_navigation.h"
#include "app/workspace/views/diary_reader_view.h"
#include "app/workspace/views/diary_workspace_dialogs_view.h"
#include "app/workspace/views/period_workspace_view.h"
#include "app/workspace/views/reader_preferences_sheet.h"
#include "app/ui/theme_follow.h"

namespace {

constexpr int kFailedIconSize = 36;
constexpr int kFailedTextLines = 8;
// The ring that turns while the vault opens, about as large as the failure
// face's icon that may take its place.
constexpr int kOpeningRingSize = 40;

bool isEditableText(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
      return !line->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) {
      return !text->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
      return !plain->isReadOnly();
    }
    if (qobject_cast<const QAbstractSpinBox*>(w) != nullptr) {
      return true;
    }
  }
  return false;
}

}  // namespace

DiaryWorkspace::DiaryWorkspace(DiaryWorkspaceParameters parameters, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("diary-workspace"));
  // It holds the keyboard itself while no control of its has it, for its
  // shortcuts; Tab goes to its controls, never to the workspace as a whole.
  setFocusPolicy(Qt::ClickFocus);
  // The shortcuts hold wherever the focus is inside the workspace: a scroll
  // area under the focus would otherwise take Alt+arrows as scrolling keys.
  qApp->installEventFilter(this);
  state_ = new DiaryWorkspaceState(std::move(parameters), this);
  faces_ = new QStackedWidget(this);
  faces_->setObjectName(QStringLiteral("diary-workspace-faces"));
  draftOnly_ = new DiaryDraftOnlyView(state_, faces_);
  opening_ = buildOpening();
  failed_ = buildFailed();
  frame_ = new DiaryWorkspaceFrame(state_, faces_);
  frame_->setSlotView(DiaryWorkspaceSlot::dashboard, new DiaryDashboardView(state_));
  frame_->setSlotView(DiaryWorkspaceSlot::needs, new DiaryNeedsView(state_));
  auto* collection = new DiaryCollectionView(state_);
  frame_->setSlotView(DiaryWorkspaceSlot::collection, collection);
  connect(collection, &DiaryCollectionView::createRequested, this, [this](const QString& kind) {
    if (kind == u"entry") {
      detached::start(state_->showEntryEditor());
    } else if (kind == u"schedule") {
      detached::start(state_->showScheduleEditor());
    } else {
      detached::start(state_->showEventEditor());
    }
  });
  auto* navigation = new DiaryNavigation(state_);
  navigation->setCollapsible(!frame_->isNarrow());
  connect(frame_, &DiaryWorkspaceFrame::narrowChanged, navigation,
          [navigation](bool narrow) { navigation->setCollapsible(!narrow); });
  frame_->setSlotView(DiaryWorkspaceSlot::navigation, navigation);
  frame_->setSlotView(DiaryWorkspaceSlot::period, new DiaryPeriodView(state_));
  for (QWidget* face : {draftOnly_, opening_, failed_, static_cast<QWidget*>(frame_)}) {
    faces_->addWidget(face);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(faces_);
  snackBar_ = new SnackBar(this);
  sheets_ = new BottomSheetHost(this);
  dialogs_ = std::make_unique<DiaryWorkspaceDialogsView>(this);
  state_->dialogs = dialogs_.get();
  frame_->setSlotView(DiaryWorkspaceSlot::reader,
                      new DiaryReaderView(state_, [this] { detached::start(showReaderSettings()); }));
  connect(state_, &DiaryWorkspaceState::changed, this, &DiaryWorkspace::refresh);
  connect(state_, &DiaryWorkspaceState::snackBarRequested, this, [this](const QString& message) {
    // One failure, one place: while the banner over the content shows the
    // text, a toast would only repeat it.
    if (faces_->currentWidget() == frame_ && state_->errorMessage == message) {
      return;
    }
    // Nor does the toast cover the open drawer.
    const QWidget* drawer = frame_->findChild<QWidget*>(QStringLiteral("diary-drawer"));
    const bool aside = faces_->currentWidget() == frame_ && frame_->drawerOpen() && drawer != nullptr;
    snackBar_->setLeftInset(aside ? drawer->mapTo(this, QPoint(drawer->width(), 0)).x() : 0);
    snackBar_->showMessage(message);
  });
  connect(state_, &DiaryWorkspaceState::facetSheetRequested, this,
          [this](const DiaryFacet& facet) { detached::start(showFacetSheet(facet)); });
  connect(state_, &DiaryWorkspaceState::targetPickerRequested, this,
          [this](DiaryAxis axis, const Json& query) { detached::start(showTargetSheet(axis, query)); });
  connect(state_, &DiaryWorkspaceState::facetMetricRequested, this,
          [this](const DiaryFacet& facet, const Json& query) { detached::start(showMetricSheet(facet, query)); });
  connect(state_, &DiaryWorkspaceState::readerFocusRequested, this, [this] {
    if (QApplication::activeModalWidget() != nullptr || sheets_->isOpen()) {
      return;
    }
    // A control of the workspace that opened the record (a row of the side
    // list, a tab) keeps the keyboard, which goes on from there; from a text
    // field or from outside the workspace it comes to the reading pane,
    // where the workspace's shortcuts hold.
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && isAncestorOf(focused) && focused->isVisible() && !isEditableText(focused)) {
      return;
    }
    frame_->focusReader();
  });
  connect(state_, &DiaryWorkspaceState::contentFocusRequested, this, [this] {
    if (QApplication::activeModalWidget() == nullptr && !sheets_->isOpen()) {
      frame_->focusContent();
    }
  });
  refresh();
}

DiaryWorkspace::~DiaryWorkspace() {
  // Late answers find the state detached before it goes.
  disconnect(state_, nullptr, this, nullptr);
  state_->dialogs = nullptr;
}

void DiaryWorkspace::setParameters(DiaryWorkspaceParameters parameters) { state_->update(std::move(parameters)); }

QCoro::Task<void> DiaryWorkspace::showReaderSettings() {
  QPointer<DiaryWorkspace> self(this);
  const std::int64_t scope = state_->scopeGeneration;
  auto* sheet = new ReaderPreferencesSheet(state_->readerPreferences);
  BottomSheetHost* host = sheets_;
  connect(sheet, &ReaderPreferencesSheet::applied, host,
          [host](const ReaderPreferences& preferences) { host->finish(QVariant::fromValue(preferences)); });
  connect(sheet, &ReaderPreferencesSheet::cancelled, host, [host] { host->finish(QVariant()); });
  const QVariant result = co_await host->open(sheet);
  if (!self || !result.canConvert<ReaderPreferences>())
    co_return;
  const ReaderPreferences chosen = result.value<ReaderPreferences>();
  co_await self->state_->applyReaderPreferences(scope, chosen);
}

QWidget* DiaryWorkspace::buildOpening() {
  auto* face = new QWidget(faces_);
  face->setObjectName(QStringLiteral("diary-opening"));
  auto* layout = new QVBoxLayout(face);
  layout->addWidget(new ProgressRing(kOpeningRingSize, face), 0, Qt::AlignCenter);
  return face;
}

QWidget* DiaryWorkspace::buildFailed() {
  const AppTheme& theme = AppDesign::current();
  auto* face = new QWidget(faces_);
  face->setObjectName(QStringLiteral("diary-open-failed"));
  auto* layout = new QVBoxLayout(face);
  layout->addStretch(1);
  auto* icon = new QLabel(face);
  icon->setObjectName(QStringLiteral("diary-open-failed-icon"));
  setThemedPixmap(icon, AppIcon::CloudOff, ColorRole::OnSurfaceVariant, kFailedIconSize);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  // The vault's failure text keeps to the window's width, however long.
  failedText_ = new ElidedText(QString(), kFailedTextLines, face);
  failedText_->setObjectName(QStringLiteral("diary-open-failed-message"));
  failedText_->setFont(theme.text.bodyLarge.font());
  failedText_->showTextAsTip();
  addCentred(layout, failedText_);
  auto* retry = new QPushButton(QStringLiteral("다시 시도"), face);
  retry->setObjectName(QStringLiteral("diary-retry-open"));
  retry->setProperty("appButton", "filled");
  connect(retry, &QPushButton::clicked, this, [this] { detached::start(state_->bootstrap()); });
  layout->addWidget(retry, 0, Qt::AlignHCenter);
  layout->addStretch(1);
  return face;
}

void DiaryWorkspace::refresh() {
  QWidget* face = frame_;
  if (state_->draftOnly()) {
    face = draftOnly_;
  } else if (!state_->diaryState) {
    face = state_->opening ? opening_ : failed_;
  }
  failedText_->setText(state_->errorMessage.value_or(QStringLiteral("작업공간을 열 수 없습니다.")));
  const bool newFace = faces_->currentWidget() != face;
  faces_->setCurrentWidget(face);
  if (face == frame_) {
    frame_->refresh();
  }
  if (newFace) {
    handKeyboardTo(face);
  }
  if (face == frame_) {
    holdFocusOnce();
  }
}

void DiaryWorkspace::holdFocusOnce() {
  if (heldFocus_) {
    return;
  }
  heldFocus_ = true;
  // The open vault's workspace holds the keyboard from the start, so that its
  // shortcuts work at once, unless the user already took the keyboard
  // somewhere (a control reached with it shows its ring). A control the
  // window gave the focus to when it was activated is none of the user's.
  QWidget* focused = window()->focusWidget();
  if (focused == nullptr || (focused != this && !isAncestorOf(focused) && !focus_ring::showsFocusRing(focused))) {
    setFocus(Qt::OtherFocusReason);
    holdsItself_ = true;
  }
}

void DiaryWorkspace::handKeyboardTo(QWidget* face) {
  // Qt hands the window's keyboard to the workspace as a whole when the
  // control that had it went with another screen (the app's failure view and
  // its "다시 열기"): a user on the keyboard goes on from the first control of
  // the face that shows now (the open vault's, or its failure's), as on any
  // screen opened by keys.
  if (window()->focusWidget() != this || holdsItself_ || !focus_ring::keyboardInUse()) {
    return;
  }
  QWidget* first = focus_ring::firstControl(face, focus_ring::Where::inView);
  if (first == nullptr) {
    first = focus_ring::firstControl(face);
  }
  if (first != nullptr) {
    focus_ring::giveFocus(first);
  }
}

bool DiaryWorkspace::shortcutIsBlocked() const {
  if (QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget() != nullptr ||
      sheets_->isOpen()) {
    return true;
  }
  return isEditableText(QApplication::focusWidget());
}

void DiaryWorkspace::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!state_->attached()) {
    state_->attach();
  }
}

bool DiaryWorkspace::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::FocusOut) {
    holdsItself_ = false;
  }
  if (event->type() == QEvent::KeyPress && watched != this && watched->isWidgetType()) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool modified = (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) != 0;
    // Only the first delivery, to the focused widget, is offered: the ones
    // to its parents after it declined would offer the same press again.
    if (modified && watched == QApplication::focusWidget() && isAncestorOf(static_cast<QWidget*>(watched)) &&
        offerShortcut(key)) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

bool DiaryWorkspace::offerShortcut(QKeyEvent* event) {
  DiaryKeyPress press;
  press.key = event->key();
  press.control = event->modifiers().testFlag(Qt::ControlModifier);
  press.meta = event->modifiers().testFlag(Qt::MetaModifier);
  press.alt = event->modifiers().testFlag(Qt::AltModifier);
  press.isRepeat = event->isAutoRepeat();
  if (state_->handleKeyEvent(press, shortcutIsBlocked())) {
    event->accept();
    return true;
  }
  return false;
}

void DiaryWorkspace::keyPressEvent(QKeyEvent* event) {
  if (offerShortcut(event)) {
    return;
  }
  QWidget::keyPressEvent(event);
}
