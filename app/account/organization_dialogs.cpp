/*
 * Builds the organizations page's questions as dialogs and hands them over as a set of callbacks,
 * so the page's state needs no widgets of its own. Two dialogs are made here, one asking for a new
 * organization's name and one for a personal vault; the yes-or-no questions go through the shared
 * confirmation dialog. Each question is a coroutine that suspends while its dialog is open and
 * then returns the answer. The callbacks hold the parent weakly, and the two dialogs built here
 * answer "none" when it is gone.
 */
#include "app/account/organization_dialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include "app/common/unicode_text.h"
#include "app/ui/exact_text.h"
#include "app/ui/app_design.h"
#include "app/ui/content_views.h"
#include "app/ui/dialog_end.h"
#include "app/ui/elided_text.h"
#include "app/ui/plain_tooltip.h"
#include "app/ui/text_label.h"
#include "app/ui/line_field.h"
#include "app/account/confirmation_dialog.h"

namespace organization_dialogs {

namespace {

// A name may hold at most this many characters.
constexpr int kMaxNameLength = 120;

// Makes the shell both dialogs share: the title stands in the window frame and again as a large
// label on top. The caller gets the dialog back and its column through `layout`, to which it adds
// content and then buttons.
QDialog* titledDialog(QWidget* parent, const QString& title, QVBoxLayout** layout) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(exact_text::windowTitle(title));
  *layout = new QVBoxLayout(dialog);
  (*layout)->addWidget(styledLabel(title, AppDesign::current().text.titleLarge, dialog));
  return dialog;
}

// Lines of a vault's name in the personal vault list.
constexpr int kNameLines = 2;

// A personal vault to choose: the radio's mark, then the name, cut with "…"
// past its lines when the list is narrower (the whole name is the row's
// tooltip), and the counts under it. The row keeps to the list's width, and
// the whole row takes the click.
class VaultChoice final : public QRadioButton {
 public:
  // The button's own text stays empty; the name and counts are child labels in a layout laid over
  // the button, placed to the right of the mark that the style still paints.
  VaultChoice(const SyncWorkspace& vault, QWidget* parent) : QRadioButton(parent) {
    const QString counts = QStringLiteral("문서 %1개 · 원본 파일 %2개")
                               .arg(QString::number(vault.documentCount), QString::number(vault.fileCount));
    // With no button text to read, a screen reader needs the name and counts given here.
    setAccessibleName(vault.name + QLatin1Char('\n') + counts);
    setPlainToolTip(this, vault.name);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The name takes one or two lines depending on the width, so the row's height must follow from
    // its width. Layouts take that into account only when the policy says so.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The texts start where the style would have put a label: with an indicator of 20 pixels and a
    // spacing of 6, the left margin is 26. Without it they would cover the mark.
    const int mark = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this) +
                     style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, this);
    auto* texts = new QVBoxLayout(this);
    texts->setContentsMargins(mark, 0, 0, 0);
    texts->setSpacing(2);
    const TextTheme& text = AppDesign::current().text;
    auto* name = new ElidedText(vault.name, kNameLines, this);
    name->setObjectName(QStringLiteral("organization-move-select-name-") + vault.id);
    name->setFont(text.bodyLarge.font());
    // The labels lie on top of the button and let the mouse through, so that a click on the text
    // reaches the radio.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    QLabel* subtitle = styledLabel(counts, text.bodySmall, this);
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(subtitle);
  }

  // Sized by the texts beside the mark, not by a button text of its own.
  [[nodiscard]] QSize sizeHint() const override { return QWidget::sizeHint(); }
  // QRadioButton would measure its own empty text here; QWidget's version asks the layout, which
  // knows the labels.
  [[nodiscard]] QSize minimumSizeHint() const override { return QWidget::minimumSizeHint(); }

 protected:
  // By default a radio button reacts only on its mark and its text. As the text is empty, the
  // clickable area is widened to the whole row.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Turns a confirmation's three outcomes into two: only an explicit yes counts. A dialog that ended
// without an answer gives an empty optional, which compares unequal to true and so reads as no.
QCoro::Task<bool> confirmed(QWidget* parent, ConfirmationRequest request) {
  const std::optional<bool> answer = co_await confirmation_dialog::ask(parent, std::move(request));
  co_return answer == true;
}

}  // namespace

QCoro::Task<std::optional<QString>> showOrganizationCreateDialog(QWidget* parent) {
  // The callbacks made by over() pass null once their parent widget has been destroyed; there is
  // nothing left to ask over then.
  if (parent == nullptr) {
    co_return std::nullopt;
  }
  QVBoxLayout* layout = nullptr;
  QDialog* dialog = titledDialog(parent, QStringLiteral("조직 만들기"), &layout);
  dialog->setFixedWidth(AppMetrics::kFieldDialogWidth);
  const TextTheme& text = AppDesign::current().text;
  // The content scrolls when the dialog is given less room than it needs.
  const content_views::ScrollingColumn body = content_views::dialogBody(dialog);
  layout->addWidget(body.area, 1);
  body.layout->addWidget(styledLabel(QStringLiteral("조직 이름"), text.labelLarge, body.column));
  auto* name = new LineField(body.column);
  name->setObjectName(QStringLiteral("organization-create-name"));
  name->setAccessibleName(QStringLiteral("조직 이름"));
  // The limit and the counter below must measure in the same unit, or the counter could stop short
  // of 120 or run past it.
  exact_text::limitLength(name, kMaxNameLength);
  body.layout->addWidget(name);
  // Counts as the limit does: whole characters.
  const auto counted = [](const QString& typed) {
    return QString::number(exact_text::length(typed, exact_text::Count::Characters)) + QLatin1Char('/') +
           QString::number(kMaxNameLength);
  };
  // Starts as "0/120", the text for an empty field, because textChanged comes only with the first
  // edit.
  QLabel* counter = styledLabel(counted(QString()), text.bodySmall, body.column);
  counter->setObjectName(QStringLiteral("organization-create-name-counter"));
  counter->setAlignment(Qt::AlignRight);
  body.layout->addWidget(counter);
  QObject::connect(name, &QLineEdit::textChanged, counter,
                   [counter, counted](const QString& typed) { counter->setText(counted(typed)); });
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
  QPushButton* create = buttons->addButton(QStringLiteral("만들기"), QDialogButtonBox::AcceptRole);
  create->setObjectName(QStringLiteral("organization-create-submit"));
  create->setProperty("appButton", QStringLiteral("filled"));
  layout->addWidget(buttons);
  // Lives in the coroutine's frame, which outlasts the suspension below, so the click handler can
  // write to it by reference. Only the create button sets it; cancelling leaves it empty.
  std::optional<QString> answer;
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  // The button works for a blank field too: the answer is then an empty string, which differs from
  // none. OrganizationScreenState::doCreate turns it into an error message.
  QObject::connect(create, &QPushButton::clicked, dialog, [dialog, name, &answer] {
    answer = unicode_text::trimmed(name->text());
    dialog->accept();
  });
  content_views::keepFocusInView(dialog);
  name->setFocus();
  co_await dialog_end::openAndWait(dialog);
  co_return answer;
}

// Takes its arguments by value because they must live in the coroutine's frame while the dialog is
// open; the click handler below reads `vaults` by reference.
QCoro::Task<std::optional<SyncWorkspace>> showPersonalWorkspaceDialog(QWidget* parent, bool busy,
                                                                      OrganizationSummary organization,
                                                                      QList<SyncWorkspace> vaults) {
  if (parent == nullptr) {
    co_return std::nullopt;
  }
  const TextTheme& text = AppDesign::current().text;
  QVBoxLayout* layout = nullptr;
  QDialog* dialog = titledDialog(parent, QStringLiteral("내 자료에서 가져오기"), &layout);
  layout->addWidget(styledLabel(QStringLiteral("개인 작업공간 %1개").arg(vaults.size()), text.bodyMedium, dialog));
  // Made without a parent, since the scroll area takes ownership of it in setWidget.
  auto* list = new QWidget();
  auto* rows = new QVBoxLayout(list);
  auto* group = new QButtonGroup(dialog);
  for (int i = 0; i < vaults.size(); ++i) {
    const SyncWorkspace& vault = vaults[i];
    auto* row = new VaultChoice(vault, list);
    row->setObjectName(QStringLiteral("organization-move-select-") + vault.id);
    // While another action runs the vaults can be looked at but not chosen, so the continue button
    // stays disabled as well.
    row->setEnabled(!busy);
    // The button's id is the vault's index, which is how the answer is looked up later. The list
    // must not be reordered in between.
    group->addButton(row, i);
    rows->addWidget(row);
  }
  // The scroll area stretches the list to its own height; the stretch takes up the spare room, so
  // a few rows stay together at the top.
  rows->addStretch();
  auto* scroll = new QScrollArea(dialog);
  scroll->setWidget(list);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Two fifths of the window's height, at most 360: a window 700 high gives 280, one 1000 high
  // would give 400 and is cut to 360.
  const int height = parent->window() ? parent->window()->height() * 2 / 5 : 360;
  scroll->setFixedSize(560, std::min(height, 360));
  layout->addWidget(scroll);
  auto* buttons = new QDialogButtonBox(dialog);
  QPushButton* cancel = buttons->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
  QPushButton* next = buttons->addButton(QStringLiteral("공유 확인"), QDialogButtonBox::AcceptRole);
  next->setObjectName(QStringLiteral("organization-move-continue-") + organization.id);
  next->setProperty("appButton", QStringLiteral("filled"));
  // No row is checked at first, so there is nothing to continue with until one is clicked.
  next->setEnabled(false);
  layout->addWidget(buttons);
  QObject::connect(group, &QButtonGroup::idClicked, next, [next] { next->setEnabled(true); });
  std::optional<SyncWorkspace> answer;
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(next, &QPushButton::clicked, dialog, [dialog, group, &vaults, &answer] {
    // checkedId() is -1 when no row is checked; the answer then stays empty instead of indexing
    // the list.
    if (group->checkedId() >= 0) {
      answer = vaults[group->checkedId()];
    }
    dialog->accept();
  });
  co_await dialog_end::openAndWait(dialog);
  co_return answer;
}

// The returned callbacks may be kept longer than the parent lives. They share a QPointer, which
// turns null when the widget is destroyed, and read it anew at each call.
OrganizationDialogs over(QWidget* parent) {
  const QPointer<QWidget> guard(parent);
  OrganizationDialogs dialogs;
  dialogs.createName = [guard] { return showOrganizationCreateDialog(guard.data()); };
  dialogs.confirmLeave = [guard](OrganizationSummary organization) {
    return confirmed(guard.data(),
                     {QStringLiteral("조직 나가기"),
                      QStringLiteral("“") + organization.name +
                          QStringLiteral("” 작업공간 접근 권한이 사라집니다. 개인 작업공간은 유지됩니다."),
                      QStringLiteral("취소"), QStringLiteral("나가기"), QString()});
  };
  dialogs.confirmRemove = [guard](OrganizationMember member, OrganizationSummary organization) {
    // Whom the removal is about stands first: the organization, then the
    // member as the member rows name them.
    ConfirmationRequest request{QStringLiteral("구성원 제거"),
                                QStringLiteral("이 조직과 조직 작업공간의 접근 권한을 제거합니다."),
                                QStringLiteral("취소"), QStringLiteral("제거"), QString()};
    request.above = {{organization.name, ConfirmationLine::Look::TitleSmall},
                     {organization_detail::memberTitle(member), ConfirmationLine::Look::TitleMedium}};
    // Present only when the title above is a display name that differs from the address, so the
    // address is not shown twice.
    if (const std::optional<QString> email = organization_detail::memberEmailLine(member)) {
      request.above.append({*email, ConfirmationLine::Look::Body});
    }
    // Names the two buttons per organization and member: ids "o1" and "u2" give
    // "organization-remove-confirm-o1-u2" and the matching cancel key.
    const QString suffix = organization.id + QStringLiteral("-") + member.userId;
    request.confirmKey = QStringLiteral("organization-remove-confirm-") + suffix;
    request.cancelKey = QStringLiteral("organization-remove-cancel-") + suffix;
    return confirmed(guard.data(), std::move(request));
  };
  dialogs.choosePersonal = [guard](bool busy, OrganizationSummary organization, QList<SyncWorkspace> vaults) {
    return showPersonalWorkspaceDialog(guard.data(), busy, std::move(organization), std::move(vaults));
  };
  // The line above the message shows the move itself, as “vault” → “organization”, and the line
  // below counts what goes along, so the user can check both before agreeing.
  dialogs.confirmMove = [guard](OrganizationSummary organization, SyncWorkspace workspace) {
    ConfirmationRequest request{QStringLiteral("조직으로 이동"),
                                QStringLiteral("조직 구성원 모두 조회·수정할 수 있습니다. 개인 목록에서 제외되며 "
                                               "자료와 변경 이력은 조직으로 이동합니다."),
                                QStringLiteral("취소"), QStringLiteral("조직으로 이동"),
                                QStringLiteral("organization-move-confirm-") + workspace.id};
    request.above = {
        {QStringLiteral("“") + workspace.name + QStringLiteral("” → “") + organization.name + QStringLiteral("”"),
         ConfirmationLine::Look::TitleMedium}};
    request.below = {{organization_detail::workspaceCounts(workspace), ConfirmationLine::Look::Body}};
    return confirmed(guard.data(), std::move(request));
  };
  return dialogs;
}

}  // namespace organization_dialogs
