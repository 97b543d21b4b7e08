/*
 * Shows how a cited source compares with its stored record as a column of labels and buttons, and
 * opens a dialog that sets the two versions' texts side by side. The state object holds the inputs
 * and the check's results; its changed signal drives refresh(), which discards all rows and builds
 * them again from that state. The check button only calls into the state, so its outcome reaches
 * the screen through the same signal. What has to outlive a rebuild is kept in members: the opened
 * details, the keyboard focus and the comparison dialog.
 */
#include "app/workspace/views/record_source_freshness_view.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/lenient_json.h"
#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/app_panel.h"
#include "app/ui/collapsible_section.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/record_sources.h"
#include "app/workspace/views/editor_rows.h"
#include "app/workspace/views/record_sections_view.h"
#include "app/ui/exact_text.h"
#include "app/ui/theme_follow.h"
#include "app/ui/content_views.h"
#include "app/ui/text_label.h"
#include "app/ui/window_fit.h"

namespace {

constexpr int kIndent = 8;
constexpr int kDialogMaxWidth = 960;
constexpr int kDialogMaxHeight = 820;
constexpr int kPanelTextHeight = 240;
constexpr int kSideBySideFrom = 680;
// The room the comparison leaves on each side of the window it opens over.
constexpr int kWindowMargin = 24;

// Calls `onResize` after every resize of the widget it watches; goes with it.
class ResizeWatch final : public QObject {
 public:
  // The watched widget is also the parent, so the caller can drop the pointer that new returns.
  ResizeWatch(QWidget* watched, std::function<void()> onResize) : QObject(watched), onResize_(std::move(onResize)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      // Qt has already stored the new geometry when it delivers the resize event, so the callback
      // can read the widget's width directly.
      onResize_();
    }
    // The event is passed on, not swallowed, so that the widget still handles its own resize.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onResize_;
};

// Digests and record texts a reader may want to copy.
const LabelLook kSelectable = LabelLook().withInteraction(Qt::TextSelectableByMouse);

// Empty when there is no read or the read holds no record; refresh() calls it only where a record
// is present.
QString revisionOf(const std::optional<DiarySourceRead>& read) {
  return read && read->record ? QString::number(read->record->revision()) : QString();
}

}  // namespace

// The state becomes a child of this widget and lives as long as it does. The layout has to exist
// before the first refresh(), which is called by hand because no signal has announced the initial
// state.
RecordSourceFreshnessView::RecordSourceFreshnessView(std::shared_ptr<DiaryApi> api, const DiaryRecord& record,
                                                     const Json& source, bool isEvidence, std::int64_t ordinal,
                                                     OpenTarget onOpenTarget, QWidget* parent)
    : QWidget(parent),
      state_(new RecordSourceFreshnessState(std::move(api), record, source, isEvidence, ordinal, this)),
      onOpenTarget_(std::move(onOpenTarget)) {
  rows_ = new QVBoxLayout(this);
  rows_->setContentsMargins(kIndent, 0, 0, 0);
  rows_->setSpacing(4);
  connect(state_, &RecordSourceFreshnessState::changed, this, &RecordSourceFreshnessView::refresh);
  refresh();
}

// Whether the source is evidence, and its ordinal, stay as constructed; only the other inputs can
// change. Nothing is redrawn here directly: rows change when the state emits changed. The callback
// is replaced first, and the buttons read the member at click time, so buttons already on screen
// use the new one too.
void RecordSourceFreshnessView::update(std::shared_ptr<DiaryApi> api, const DiaryRecord& record, const Json& source,
                                       OpenTarget onOpenTarget) {
  onOpenTarget_ = std::move(onOpenTarget);
  state_->update(std::move(api), record, source);
}

void RecordSourceFreshnessView::refresh() {
  // Has to run before the rows are emptied, while the focused button is still in place; restore()
  // at the end is its counterpart.
  focus_.remember();
  // The rows go later: a refresh may run inside one of their own clicks.
  content_views::emptyLayout(rows_, content_views::Removal::later);
  RecordSourceFreshnessState& s = *state_;
  // A suspended state leaves an empty, hidden and unnamed widget. The old rows are already out of
  // the layout by now, and show() at the end of a later refresh brings the widget back.
  if (s.suspended()) {
    setObjectName(QString());
    hide();
    return;
  }
  const QString key = s.key();
  setObjectName(QStringLiteral("diary-source-freshness-") + key);
  const RecordSourceFreshnessState::Freshness verdict = s.freshness();
  QLabel* verdictLabel =
      plainLabel(verdict.text, this, kSelectable.withKey(QStringLiteral("diary-source-verdict-") + key));
  if (verdict.needsReview) {
    setTextRole(verdictLabel, ColorRole::Error);
    setTextRole(verdictLabel, ColorRole::Error);
  }
  rows_->addWidget(verdictLabel);
  if (s.checking)
    rows_->addWidget(plainLabel(QStringLiteral("원본 대조 중…"), this, kSelectable));
  // A read can be present without a record, in which case its message says why. Everything below
  // that dereferences a record depends on these two flags.
  const bool currentHasRecord = s.currentRead && s.currentRead->record;
  const bool pinnedHasRecord = s.pinnedRead && s.pinnedRead->record;
  // Only a finished check reports a missing record. The text falls back to "미확인" both when there
  // is no read at all and when its message is empty.
  if (s.hasResult && !currentHasRecord) {
    const QString message = s.currentRead ? s.currentRead->message : QString();
    rows_->addWidget(plainLabel(
        QStringLiteral("현재 원본: ") + (message.isEmpty() ? QStringLiteral("미확인") : message), this, kSelectable));
  }
  if (s.hasResult && !pinnedHasRecord) {
    const QString message = s.pinnedRead ? s.pinnedRead->message : QString();
    rows_->addWidget(plainLabel(
        QStringLiteral("고정 버전: ") + (message.isEmpty() ? QStringLiteral("미확인") : message), this, kSelectable));
  }
  const QString indexKey = QStringLiteral("diary-source-search-index-") + key;
  // An index that is not current is worth a line in plain sight; otherwise the same line goes into
  // the folded details below. Either way one label per refresh carries indexKey.
  const bool indexLineShown = currentHasRecord && !record_sources::searchIndexCurrent(*s.currentRead->record);
  if (indexLineShown) {
    rows_->addWidget(plainLabel(
        QStringLiteral("현재 원본 검색 색인: ") + diary_labels::diarySearchIndexAvailability(&*s.currentRead->record),
        this, kSelectable.withKey(indexKey)));
  }

  QWidget* details = new QWidget();
  auto* detailRows = new QVBoxLayout(details);
  detailRows->setContentsMargins(0, 0, 0, 0);
  if (s.hasResult) {
    if (currentHasRecord) {
      detailRows->addWidget(plainLabel(
          QStringLiteral("현재 원본 v") + revisionOf(s.currentRead) + QStringLiteral(" 확인"), details, kSelectable));
    }
    if (pinnedHasRecord) {
      detailRows->addWidget(plainLabel(
          QStringLiteral("고정 원본 v") + revisionOf(s.pinnedRead) + QStringLiteral(" 확인"), details, kSelectable));
    }
    // With pinned revision 3 and current revision 5 this reads "고정 v3 → 현재 v5". It needs both
    // records, while the two lines above each need just their own.
    if (currentHasRecord && pinnedHasRecord) {
      detailRows->addWidget(plainLabel(
          QStringLiteral("고정 v") + revisionOf(s.pinnedRead) + QStringLiteral(" → 현재 v") + revisionOf(s.currentRead),
          details, kSelectable));
    }
  } else {
    // Before any check, the details fall back on what the record itself stores about the source.
    // Without a stored entry the status stays empty and the last branch says that nothing has been
    // compared yet.
    const std::optional<Json> entry = s.storedEntry();
    const QString status = entry ? lenient::string(*entry, "status") : QString();
    if (status == u"current" || status == u"changed") {
      // A string is shown by its content, since dump() would put quotes around it; other values
      // are dumped, so the number 7 becomes "7".
      const Json& revision = lenient::member(*entry, "currentRevision");
      const QString shown = revision.is_string() ? json::toQString(revision.get_ref<const std::string&>())
                                                 : QString::fromStdString(revision.dump());
      detailRows->addWidget(plainLabel(QStringLiteral("서버 확인 버전 v") + shown + QStringLiteral(" · 본문 대조 전"),
                                       details, kSelectable));
    } else {
      detailRows->addWidget(plainLabel(QStringLiteral("원본 대조 전"), details, kSelectable));
    }
  }
  if (!indexLineShown) {
    // Null stands for no current record and is passed on to the label function. The pointer refers
    // into the state's read and is used only within this call.
    const DiaryRecord* current = currentHasRecord ? &*s.currentRead->record : nullptr;
    detailRows->addWidget(
        plainLabel(QStringLiteral("현재 원본 검색 색인: ") + diary_labels::diarySearchIndexAvailability(current),
                   details, kSelectable.withKey(indexKey)));
  }
  if (s.hasResult && pinnedHasRecord) {
    detailRows->addWidget(plainLabel(
        QStringLiteral("고정 버전 색인: ") + diary_labels::diarySearchIndexAvailability(&*s.pinnedRead->record),
        details, kSelectable.withKey(QStringLiteral("diary-source-pinned-index-") + key)));
  }
  // Rebuilt with every change of the check; the user's opening stays.
  auto* detailsSection = new CollapsibleSection(QStringLiteral("비교 정보"), details, this);
  detailsSection->setObjectName(QStringLiteral("diary-source-details-") + key);
  detailsSection->setExpanded(detailsOpen_);
  connect(detailsSection, &CollapsibleSection::expandedChanged, this, [this](bool open) { detailsOpen_ = open; });
  rows_->addWidget(detailsSection);

  auto* buttons = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  // The three buttons share this condition, and the dereference of target() below relies on it.
  if (s.canCheck()) {
    auto* check = new QPushButton(s.hasResult ? QStringLiteral("다시 확인") : QStringLiteral("원본 확인"), buttons);
    check->setObjectName(QStringLiteral("diary-source-check-") + key);
    check->setIcon(appIcon(AppIcon::Checklist, ColorRole::Primary));
    // Disabled during a check, so that a second click cannot start another one.
    check->setEnabled(!s.checking);
    connect(check, &QPushButton::clicked, this, [this] { state_->check(); });
    buttonRow->addWidget(check);
    // Copied, because the click handlers run later, when the state may already hold another
    // source.
    const DiaryNavigationTarget target = *s.target();
    auto* pinned = new QPushButton(
        exact_text::buttonText((s.isEvidence() ? QStringLiteral("고정 근거") : QStringLiteral("기록된 원본")) +
                               QStringLiteral(" v") + QString::number(target.revision().value_or(0)) +
                               QStringLiteral(" 열기")),
        buttons);
    pinned->setObjectName(QStringLiteral("diary-source-pinned-") + key);
    connect(pinned, &QPushButton::clicked, this, [this, target] {
      // Without a callback the click does nothing.
      if (onOpenTarget_)
        onOpenTarget_(target);
    });
    buttonRow->addWidget(pinned);
    auto* current = new QPushButton(QStringLiteral("원본 현재본 열기"), buttons);
    current->setObjectName(QStringLiteral("diary-source-current-") + key);
    current->setEnabled(!s.currentKnownMissing());
    // Built from unit and id alone, without the revision, which is what sets this button apart
    // from the pinned one.
    const DiaryNavigationTarget latest(target.unit(), target.id());
    connect(current, &QPushButton::clicked, this, [this, latest] {
      if (onOpenTarget_)
        onOpenTarget_(latest);
    });
    buttonRow->addWidget(current);
  }
  // Offered only when both records and both digests are there. showComparison() checks the records
  // again, because it reads the state at the time of the click.
  if (pinnedHasRecord && currentHasRecord && s.pinnedDigest && s.currentDigest) {
    auto* compare = new QPushButton(QStringLiteral("원본 변경 비교"), buttons);
    compare->setObjectName(QStringLiteral("diary-source-compare-") + key);
    compare->setIcon(appIcon(AppIcon::Compare, ColorRole::Primary));
    connect(compare, &QPushButton::clicked, this, &RecordSourceFreshnessView::showComparison);
    buttonRow->addWidget(compare);
  }
  // Keeps the buttons at the left edge.
  buttonRow->addStretch(1);
  rows_->addWidget(buttons);
  show();
  focus_.restore();
}

// Takes a snapshot: the texts are copied into the dialog's widgets, so later changes of the state
// do not alter an open comparison. The references to the two records are used only until this
// method returns. The dialog is a child of this view and goes with it.
void RecordSourceFreshnessView::showComparison() {
  RecordSourceFreshnessState& s = *state_;
  if (!s.pinnedRead || !s.pinnedRead->record || !s.currentRead || !s.currentRead->record)
    return;
  const QString key = s.key();
  const DiaryRecord& pinned = *s.pinnedRead->record;
  const DiaryRecord& current = *s.currentRead->record;
  // Both versions are rendered in the same representation, so that the line difference compares
  // like with like.
  const QString representation = s.representation();
  const QString pinnedText = record_sources::comparisonText(pinned, representation);
  const QString currentText = record_sources::comparisonText(current, representation);
  const QString difference = record_sources::lineDifference(pinnedText, currentText);

  auto* dialog = new QDialog(this);
  // The dialog deletes itself when closed, and the guarded pointer comparison_ then becomes null
  // by itself.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("diary-source-comparison-") + key);
  dialog->setWindowTitle(QStringLiteral("원본 변경 비교"));
  dialog->setMaximumSize(kDialogMaxWidth, kDialogMaxHeight);
  const AppTheme& theme = AppDesign::current();
  auto* layout = new QVBoxLayout(dialog);
  auto* title = record_views::plainText(QStringLiteral("원본 변경 비교 · ") + current.title(), dialog, false);
  title->setFont(theme.text.titleLarge.font());
  layout->addWidget(title);
  layout->addWidget(record_views::plainText(s.freshness().text, dialog));

  // Only this middle part scrolls: the title and verdict stay above it and the close button below.
  const auto scroll = content_views::scrollingColumn(dialog);
  QWidget* inner = scroll.column;
  QVBoxLayout* innerLayout = scroll.layout;
  QStringList digests;
  // Evidence also carries the digest stored with the citation, which is listed ahead of those of
  // the two versions.
  if (s.isEvidence())
    digests.append(QStringLiteral("저장된 인용 SHA-256: ") + lenient::string(s.source(), "sha256"));
  digests.append(QStringLiteral("고정 버전 SHA-256: ") + s.pinnedDigest.value_or(QStringLiteral("미확인")));
  digests.append(QStringLiteral("현재 버전 SHA-256: ") + s.currentDigest.value_or(QStringLiteral("미확인")));
  innerLayout->addWidget(record_views::plainText(digests.join(QLatin1Char('\n')), inner));
  // Captures by reference, which holds because it is called only before this method returns. The
  // resize callback below outlives the method and therefore captures by value.
  const auto panel = [&](const QString& heading, const QString& text, const QString& panelKey) {
    auto* box = new QWidget();
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(record_views::plainText(heading, box, false));
    auto* view = new QPlainTextEdit(box);
    exact_text::fill(view, text);
    view->setObjectName(panelKey);
    view->setReadOnly(true);
    // Long texts scroll inside their own panel instead of pushing the difference far down.
    view->setMaximumHeight(kPanelTextHeight);
    boxLayout->addWidget(view);
    return new AppPanel(box);
  };
  // Side by side once the dialog itself is wide enough, whatever the width of
  // the reader it opened from; again at every resize.
  const auto direction = [dialog] {
    // A dialog 679 wide stacks the panels, one 680 wide sets them beside each other.
    return dialog->width() >= kSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  };
  // The width used here is the one before the dialog is fitted to its window; the watch below
  // corrects the direction once the size changes.
  QBoxLayout* panels = new QBoxLayout(direction());
  new ResizeWatch(dialog, [panels, direction] {
    // The direction is set only when the width crosses the threshold, not at every step of a
    // resize.
    if (panels->direction() != direction()) {
      panels->setDirection(direction());
    }
  });
  panels->addWidget(panel(QStringLiteral("고정 원본 v") + QString::number(pinned.revision()), pinnedText,
                          QStringLiteral("diary-source-old-text-") + key));
  panels->addWidget(panel(QStringLiteral("현재 원본 v") + QString::number(current.revision()), currentText,
                          QStringLiteral("diary-source-current-text-") + key));
  // From here on the inner layout owns the panels' layout, which keeps the pointer held by the
  // resize watch valid while the dialog's content exists.
  innerLayout->addLayout(panels);
  innerLayout->addWidget(record_views::plainText(QStringLiteral("변경분 · − 고정 버전 / + 현재 버전"), inner, false));
  auto* diff = new QPlainTextEdit(inner);
  exact_text::fill(diff, difference);
  diff->setObjectName(QStringLiteral("diary-source-diff-") + key);
  diff->setReadOnly(true);
  innerLayout->addWidget(diff);
  innerLayout->addWidget(
      record_views::plainText(QStringLiteral("같은 행 번호도 버전마다 내용이 다를 수 있습니다."), inner, false));
  layout->addWidget(scroll.area, 1);
  auto* close = new QPushButton(QStringLiteral("닫기"), dialog);
  close->setObjectName(QStringLiteral("diary-source-comparison-close"));
  connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignRight);
  comparison_ = dialog;
  // As large as the window leaves room for, up to the largest size; again
  // whenever the window is resized.
  window_fit::follow(dialog, [](QWidget* fitted, QSize window) {
    // The margin is taken off on both sides: a window of 1000 by 700 gives 952 by 652, and one of
    // 1600 by 1200 gives the full 960 by 820.
    fitted->resize(
        QSize(kDialogMaxWidth, kDialogMaxHeight).boundedTo(window - QSize(kWindowMargin, kWindowMargin) * 2));
  });
  // Returns at once and leaves the dialog open, which is why it lives on the heap and deletes
  // itself.
  dialog->open();
}
