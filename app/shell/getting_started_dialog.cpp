#include "app/shell/getting_started_dialog.h"

#include <memory>

#include <QAccessible>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/dialog_end.h"
#include "app/ui/exact_text.h"
#include "app/ui/focus_ring.h"
#include "app/ui/outside_click.h"
#include "app/ui/text_label.h"
#include "app/ui/content_views.h"
#include "app/ui/window_fit.h"

namespace {

constexpr int kHeaderPadding = 12;
constexpr int kBodyFoot = 24;
// Below the step's buttons, the dialog's edge.
constexpr int kFooterFoot = 16;
constexpr int kBlockGap = 24;
constexpr int kStepGap = 16;
constexpr int kButtonGap = 8;
constexpr int kParagraphGap = 4;
constexpr int kNarrowPadding = 16;
constexpr int kWidePadding = 24;
constexpr int kProgressBarHeight = 6;
// Tall enough for most steps without scrolling.
constexpr int kPreferredHeight = 640;

QPushButton* button(const QString& text, const QString& key, const char* kind) {
  auto* result = new QPushButton(exact_text::buttonText(text));
  result->setObjectName(key);
  result->setMinimumHeight(AppMetrics::kButtonMinHeight);
  result->setAutoDefault(false);
  if (kind != nullptr) {
    result->setProperty("appButton", QString::fromLatin1(kind));
  }
  return result;
}

}  // namespace

DiaryGettingStartedDialog::DiaryGettingStartedDialog(DiaryGettingStartedFields fields, QWidget* parent)
    : QDialog(parent), state_(new DiaryGettingStartedState(fields, this)) {
  setObjectName(QStringLiteral("diary-tutorial-dialog"));
  setWindowTitle(QStringLiteral("사용 안내"));
  outside_click::letDismiss(this);
  root_ = new QVBoxLayout(this);
  root_->setSpacing(0);
  // The padding lies inside the header and inside the scrolling body, so the
  // scroll bar stands at the dialog's edge and the text keeps the padding
  // from it.
  root_->setContentsMargins(0, 0, 0, 0);
  root_->addWidget(buildHeader());

  scroll_ = new QScrollArea();
  scroll_->setObjectName(QStringLiteral("diary-tutorial-scroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  bodyLayout_ = column;
  column->setSpacing(0);
  column->addWidget(buildProgress());
  column->addSpacing(kBlockGap);
  stepHost_ = new QWidget();
  stepLayout_ = new QVBoxLayout(stepHost_);
  stepLayout_->setContentsMargins(0, 0, 0, 0);
  stepLayout_->setSpacing(0);
  column->addWidget(stepHost_);
  column->addStretch(1);
  scroll_->setWidget(body);
  // The body lies on the dialog's own surface (the scroll area would fill it).
  body->setAutoFillBackground(false);
  root_->addWidget(scroll_, 1);
  // The step's buttons stand under the body, however it is scrolled: the
  // keyboard that pressed one stays on it, in view, while the new step shows
  // from its top.
  root_->addSpacing(kStepGap);
  root_->addWidget(buildButtons());
  root_->addSpacing(kFooterFoot);

  connect(state_, &DiaryGettingStartedState::stepChanged, this, [this] {
    // The button that changed the step keeps the focus, so that the next
    // Enter goes on; when the new step hides or disables it, the filled
    // button that goes on from there takes it.
    QPushButton* pressed = nullptr;
    for (QPushButton* button : {back_, next_, finish_}) {
      if (button->hasFocus()) {
        pressed = button;
      }
    }
    refresh();
    if (pressed != nullptr) {
      QPushButton* keeps = pressed->isVisible() && pressed->isEnabled() ? pressed
                           : next_->isVisible()                         ? next_
                                                                        : finish_;
      // Given anew even when it kept the focus: a key that pressed it shows
      // the ring there.
      focus_ring::giveFocus(keeps);
    }
    showStepFromTop();
  });
  refresh();
  // Sized from the window now and again whenever the window is resized while
  // the dialog shows: its width, its inset from the window's edges and its
  // padding all follow the window.
  const auto fit = [](QWidget* dialog, QSize window) {
    static_cast<DiaryGettingStartedDialog*>(dialog)->fitToWindow(window);
  };
  if (parent != nullptr) {
    window_fit::follow(this, fit);
  } else {
    fit(this, QSize(kMaxWidth, kPreferredHeight) + QSize(2 * kWindowInset, 2 * kWindowInset));
  }
}

QCoro::Task<std::optional<DiaryTutorialAction>> DiaryGettingStartedDialog::ask(QWidget* parent,
                                                                               DiaryGettingStartedFields fields) {
  auto* dialog = new DiaryGettingStartedDialog(fields, parent);
  // The action is taken when a button closes the dialog, before it goes.
  auto chosen = std::make_shared<std::optional<DiaryTutorialAction>>();
  connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->chosenAction(); });
  const int result = co_await dialog_end::openAndWait(dialog);
  if (result != QDialog::Accepted) {
    co_return std::nullopt;
  }
  co_return *chosen;
}

QWidget* DiaryGettingStartedDialog::buildHeader() {
  const AppTheme& theme = AppDesign::current();
  auto* header = new QWidget();
  header->setObjectName(QStringLiteral("diary-tutorial-header"));
  auto* row = new QHBoxLayout(header);
  headerLayout_ = row;
  QLabel* title = styledLabel(QStringLiteral("사용 안내"), theme.text.titleLarge, header);
  markAsHeading(title);
  row->addWidget(title, 1);
  auto* close = new QPushButton(appIcon(AppIcon::Close, ColorRole::OnSurface), QString(), header);
  close->setObjectName(QStringLiteral("diary-tutorial-close"));
  close->setToolTip(QStringLiteral("사용 안내 닫기"));
  close->setAccessibleName(QStringLiteral("사용 안내 닫기"));
  close->setFlat(true);
  close->setAutoDefault(false);
  close->setMinimumSize(AppMetrics::kIconButtonMinSize, AppMetrics::kIconButtonMinSize);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(close, 0, Qt::AlignTop);
  return header;
}

QWidget* DiaryGettingStartedDialog::buildProgress() {
  const AppTheme& theme = AppDesign::current();
  progress_ = new QWidget();
  progress_->setObjectName(QStringLiteral("diary-tutorial-progress"));
  auto* column = new QVBoxLayout(progress_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  progressText_ = styledLabel(QString(), theme.text.labelLarge, progress_);
  column->addWidget(progressText_);
  progressBar_ = new QProgressBar(progress_);
  progressBar_->setRange(0, DiaryGettingStartedState::kStepCount);
  progressBar_->setTextVisible(false);
  progressBar_->setFixedHeight(kProgressBarHeight);
  column->addWidget(progressBar_);
  return progress_;
}

QWidget* DiaryGettingStartedDialog::buildButtons() {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  buttonsLayout_ = layout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kButtonGap);
  layout->addStretch(1);
  back_ = button(QStringLiteral("이전"), QStringLiteral("diary-tutorial-back"), nullptr);
  next_ = button(QStringLiteral("다음"), QStringLiteral("diary-tutorial-next"), "filled");
  finish_ = button(QStringLiteral("안내 닫기"), QStringLiteral("diary-tutorial-finish"), "filled");
  layout->addWidget(back_);
  layout->addWidget(next_);
  layout->addWidget(finish_);
  connect(back_, &QPushButton::clicked, this, [this] { state_->goTo(state_->step() - 1); });
  connect(next_, &QPushButton::clicked, this, [this] { state_->goTo(state_->step() + 1); });
  connect(finish_, &QPushButton::clicked, this, &QDialog::reject);
  return row;
}

void DiaryGettingStartedDialog::buildStep() {
  const AppTheme& theme = AppDesign::current();
  content_views::emptyLayout(stepLayout_, content_views::Removal::now);
  auto* step = new QWidget(stepHost_);
  step->setObjectName(QStringLiteral("diary-tutorial-step-") + state_->stepId());
  auto* column = new QVBoxLayout(step);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  title_ = styledLabel(state_->stepTitle(), theme.text.titleMedium, step);
  title_->setObjectName(QStringLiteral("diary-tutorial-step-title"));
  markAsHeading(title_);
  title_->setAccessibleName(state_->stepTitle());
  column->addWidget(title_);
  column->addSpacing(kStepGap);

  for (const DiaryTutorialBlock& block : state_->content()) {
    switch (block.kind) {
      case DiaryTutorialBlock::Kind::section: {
        QLabel* heading = styledLabel(block.title, theme.text.titleSmall, step);
        markAsHeading(heading);
        column->addWidget(heading);
        column->addSpacing(kParagraphGap);
        column->addWidget(styledLabel(block.paragraph, theme.text.bodyMedium, step));
        column->addSpacing(kBlockGap);
        break;
      }
      case DiaryTutorialBlock::Kind::action: {
        QPushButton* action = button(block.title, QStringLiteral("diary-tutorial-") + block.keySuffix, "outlined");
        action->setParent(step);
        action->setEnabled(block.enabled);
        connect(action, &QPushButton::clicked, this, [this, chosen = block.action] { choose(chosen); });
        column->addWidget(action);
        column->addSpacing(kButtonGap);
        break;
      }
      case DiaryTutorialBlock::Kind::note:
        column->addWidget(styledLabel(block.title, theme.text.bodyMedium, step));
        column->addSpacing(kStepGap);
        break;
      case DiaryTutorialBlock::Kind::mutedNote: {
        QLabel* note = styledLabel(block.title, theme.text.bodySmall, step);
        setLabelColor(note, ColorRole::OnSurfaceVariant);
        column->addWidget(note);
        break;
      }
    }
  }
  stepLayout_->addWidget(step);
}

void DiaryGettingStartedDialog::refresh() {
  const int shown = state_->step() + 1;
  progressText_->setText(state_->progressText());
  progressBar_->setValue(shown);
  progress_->setAccessibleName(state_->progressLabel());
  if (QAccessible::isActive()) {
    QAccessibleEvent event(progress_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
  buildStep();
  back_->setEnabled(state_->canGoBack());
  next_->setVisible(!state_->isLastStep());
  finish_->setVisible(state_->isLastStep());
}

void DiaryGettingStartedDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The keyboard starts on the button that goes on, so that Enter alone
  // walks the steps; Tab reaches the rest from there.
  if (!event->spontaneous()) {
    QPushButton* goesOn = next_->isHidden() ? finish_ : next_;
    if (focusWidget() == nullptr || !isAncestorOf(focusWidget()) || !focusWidget()->isVisible()) {
      focus_ring::giveFocus(goesOn);
    }
  }
}

void DiaryGettingStartedDialog::fitToWindow(QSize window) {
  const int padding = window.width() >= kWideWindow ? kWidePadding : kNarrowPadding;
  headerLayout_->setContentsMargins(padding, kHeaderPadding, padding, kHeaderPadding);
  bodyLayout_->setContentsMargins(padding, 0, padding, kBodyFoot);
  // The buttons under the body keep the same padding from the dialog's sides.
  buttonsLayout_->setContentsMargins(padding, 0, padding, 0);
  const int width = std::max(0, std::min(kMaxWidth, window.width() - 2 * kWindowInset));
  const int height = std::max(0, window.height() - 2 * kWindowInset);
  setMaximumSize(width, height);
  resize(width, std::min(height, kPreferredHeight));
}

void DiaryGettingStartedDialog::choose(DiaryTutorialAction action) {
  chosen_ = action;
  accept();
}

void DiaryGettingStartedDialog::showStepFromTop() {
  // The new step's layout requests are still queued; the scroll range
  // follows them only once they are delivered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  scroll_->verticalScrollBar()->setValue(0);
  const QPointer<DiaryGettingStartedDialog> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) {
      self->scroll_->verticalScrollBar()->setValue(0);
    }
  });
}
