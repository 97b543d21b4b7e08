/*
 * Puts the workspace's questions and editors on screen and turns the way each dialog closes into
 * the result its caller awaits. Every method first checks the guarded view pointer and ends
 * without a dialog once the view is gone, answering false where an answer is due. The review and
 * details dialogs are laid out here and have their buttons connected before the wait begins,
 * because the coroutine stays suspended until the dialog ends. No record is changed here directly:
 * the editor forms receive the request's save callback, and the yes or no answers go back to the
 * caller.
 */
#include "app/workspace/views/diary_workspace_dialogs_view.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/lenient_json.h"
#include "app/ui/theme_follow.h"
#include "app/ui/exact_text.h"
#include "app/ui/app_design.h"
#include "app/ui/question_dialog.h"
#include "app/ui/dialog_end.h"
#include "app/ui/text_label.h"
#include "app/ui/content_views.h"
#include "app/workspace/state/diary_workspace_state.h"
#include "app/workspace/state/entry_editor_state.h"
#include "app/workspace/state/event_editor_state.h"
#include "app/workspace/state/schedule_editor_state.h"
#include "app/workspace/views/editor_dialog_frame.h"
#include "app/workspace/views/entry_editor_dialog.h"
#include "app/workspace/views/event_editor_dialog.h"
#include "app/workspace/views/schedule_editor_dialog.h"

namespace {

constexpr int kReviewHeight = 560;
// An opening size only: the details dialog can be resized both ways, while the review dialog keeps
// its width.
constexpr int kDetailsWidth = 620;
constexpr int kDetailsHeight = 480;

// Vault text a reader may want to copy: selectable, never rich text.
const LabelLook kCopyable = LabelLook().withInteraction(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

// Falls back to the summary when the record has no body text; the flag decides whether an empty
// body counts as missing too. With body "" and summary "A", true gives "A" and false gives "".
QString reviewText(const Json& record, bool bodyWhenNonEmpty) {
  const std::optional<QString> body = lenient::text(lenient::member(record, "body"));
  if (body && (!bodyWhenNonEmpty || !body->isEmpty())) {
    return *body;
  }
  return lenient::string(record, "summary");
}

}  // namespace

QCoro::Task<void> DiaryWorkspaceDialogsView::showEditor(DiaryEditorRequest request) {
  if (view_.isNull()) {
    co_return;
  }
  QDialog* dialog = nullptr;
  // The unit picks the form and dialog pair. Only an entry takes an initial goal and the font size
  // with its callback; events and schedules take initial links instead.
  if (request.unit == u"entry") {
    auto* form = new EntryEditorForm(request.existing, request.initialGoal, request.fontSize, request.onSave,
                                     request.onFontSize);
    dialog = new EntryEditorDialog(request.api, form, view_);
  } else if (request.unit == u"event") {
    auto* form = new EventEditorForm(request.existing, request.initialLinks, request.onSave);
    dialog = new EventEditorDialog(request.api, form, view_);
  } else if (request.unit == u"schedule") {
    auto* form = new ScheduleEditorForm(request.existing, request.initialLinks, request.onSave);
    dialog = new ScheduleEditorDialog(request.api, form, view_);
  } else {
    // An unknown unit ends here without a word to the user, so the wait below never gets a null
    // dialog.
    co_return;
  }
  (void)co_await dialog_end::openAndWait(dialog);
}

QCoro::Task<bool> DiaryWorkspaceDialogsView::confirmDelete() {
  if (view_.isNull()) {
    co_return false;
  }
  question_dialog::Question question;
  question.title = QStringLiteral("기록을 삭제할까요?");
  question.body = {{QStringLiteral("삭제는 이력을 지우지 않고 새 삭제 버전을 만듭니다.")}};
  question.cancelLabel = QStringLiteral("취소");
  question.confirmLabel = QStringLiteral("삭제");
  question.confirmKey = QStringLiteral("diary-delete-confirm");
  const std::optional<bool> answer = co_await question_dialog::ask(view_.data(), std::move(question));
  // An empty optional does not equal true, so a question closed without an answer counts as a
  // refusal.
  co_return answer == true;
}

QCoro::Task<bool> DiaryWorkspaceDialogsView::reviewDraftRevision(DiaryRecord current, Json draftRecord,
                                                                 std::optional<std::int64_t> expectedRevision) {
  if (view_.isNull()) {
    co_return false;
  }
  auto* dialog = new QDialog(view_);
  dialog->setObjectName(QStringLiteral("diary-draft-review"));
  dialog->setWindowTitle(QStringLiteral("최신 버전 검토"));
  dialog->setModal(true);
  dialog->setFixedWidth(kReviewWidth);
  // The width is already fixed, so this sets only the opening height, which the user can still
  // change.
  dialog->resize(kReviewWidth, kReviewHeight);
  auto* outer = new QVBoxLayout(dialog);
  const auto scroll = content_views::scrollingColumn(dialog);
  QVBoxLayout* layout = scroll.layout;
  const QFont heading = AppDesign::current().text.titleSmall.font();
  QLabel* latest = plainLabel(QStringLiteral("서버 현재 버전 v") + QString::number(current.revision()) +
                              QStringLiteral(" · ") + current.title());
  latest->setFont(heading);
  layout->addWidget(latest);
  // A server version with an empty body shows its summary here.
  layout->addWidget(plainLabel(reviewText(current.json(), true), nullptr,
                               kCopyable.withKey(QStringLiteral("diary-draft-review-current"))));
  // An expected revision of 7 reads "v7"; without one the heading says there is none.
  QLabel* expected = plainLabel(
      QStringLiteral("보존된 초안의 기대 버전 ") +
      (expectedRevision ? QStringLiteral("v") + QString::number(*expectedRevision) : QStringLiteral("없음")));
  expected->setFont(heading);
  layout->addWidget(expected);
  // Unlike the server's text above, a draft whose body is present but empty shows as empty, so a
  // cleared body is not hidden behind the summary.
  layout->addWidget(plainLabel(reviewText(draftRecord, false), nullptr,
                               kCopyable.withKey(QStringLiteral("diary-draft-review-draft"))));
  layout->addWidget(plainLabel(
      QStringLiteral("초안은 자동 병합하지 않습니다. 내용을 검토한 뒤 현재 버전을 기준으로 편집을 시작합니다.")));
  // Takes up the spare height, so short texts stay together at the top.
  layout->addStretch();
  outer->addWidget(scroll.area);
  // The buttons sit outside the scrolling column and stay in reach however long the two texts are.
  auto* actions = new QHBoxLayout();
  actions->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("취소"), dialog);
  cancel->setObjectName(QStringLiteral("diary-draft-review-cancel"));
  auto* accept = new QPushButton(QStringLiteral("현재 버전 기준으로 편집"), dialog);
  accept->setObjectName(QStringLiteral("diary-draft-review-accept"));
  accept->setProperty("appButton", QStringLiteral("filled"));
  actions->addWidget(cancel);
  actions->addWidget(accept);
  outer->addLayout(actions);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);

  const int result = co_await dialog_end::openAndWait(dialog);
  // Escape rejects a dialog just as the cancel button does, so only the accept button leads to
  // editing.
  co_return result == QDialog::Accepted;
}

QCoro::Task<void> DiaryWorkspaceDialogsView::showDraftDetails(DiaryServerDraft draft) {
  if (view_.isNull()) {
    co_return;
  }
  auto* dialog = new QDialog(view_);
  dialog->setObjectName(QStringLiteral("diary-draft-details"));
  dialog->setWindowTitle(exact_text::windowTitle(diary_workspace::draftTitle(draft)));
  dialog->setModal(true);
  dialog->resize(kDetailsWidth, kDetailsHeight);
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QPlainTextEdit(dialog);
  text->setObjectName(QStringLiteral("diary-draft-details-text"));
  // Read-only still lets the text be selected and copied.
  text->setReadOnly(true);
  exact_text::fill(text,
                   diary_record::isSuspendedFileWrite(draft.method(), draft.args())
                       ? QStringLiteral("파일 기능이 일시 중지되어 초안 내용은 표시하지 않습니다. 초안은 보존됩니다.")
                       : QString::fromStdString(draft.toJson().dump(2, ' ', false, Json::error_handler_t::replace)));
  layout->addWidget(text);
  auto* actions = new QHBoxLayout();
  actions->addStretch();
  auto* close = new QPushButton(QStringLiteral("닫기"), dialog);
  close->setObjectName(QStringLiteral("diary-draft-details-close"));
  actions->addWidget(close);
  layout->addLayout(actions);
  // The result is discarded below, so accepting here means no more than closing.
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  (void)co_await dialog_end::openAndWait(dialog);
}
