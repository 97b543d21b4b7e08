/*
 * Lets the user search for a record and hands the chosen one back to a waiting coroutine. The
 * dialog holds widgets only: they pass input to the picker state, whose changed signal leads to
 * refresh, which sets the widgets from the state again. Result rows are kept from one refresh to
 * the next while the list merely grows. Pressing a row stores its choice and accepts the dialog,
 * and pick returns that choice, or nothing when the dialog ends any other way.
 */
#include "app/workspace/views/editor_target_picker_dialog.h"

#include <algorithm>
#include <memory>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/button_height.h"
#include "app/ui/exact_text.h"
#include "app/ui/dialog_end.h"
#include "app/workspace/model/diary_labels.h"
#include "app/workspace/state/editor_fields.h"
#include "app/workspace/state/editor_target_picker_state.h"
#include "app/workspace/views/editor_dialog_frame.h"
#include "app/ui/app_icons.h"
#include "app/ui/content_views.h"
#include "app/ui/text_label.h"
#include "app/ui/thin_bars.h"
#include "app/ui/line_field.h"

namespace {

// Type label and id are in every subtitle; revision and summary join only when present. With label
// "T", id "a1", revision 3 and summary "x" this gives "T · a1 · v3 · x"; without the last two, "T
// · a1".
QString rowSubtitle(const EditorChoice& choice) {
  QStringList parts{choice.typeLabel(), choice.id};
  if (choice.revision) {
    parts.append(u'v' + QString::number(*choice.revision));
  }
  if (!choice.summary.isEmpty()) {
    parts.append(choice.summary);
  }
  return parts.join(QStringLiteral(" · "));
}

}  // namespace

EditorTargetPickerDialog::EditorTargetPickerDialog(std::shared_ptr<DiaryApi> api, QStringList units,
                                                   std::optional<QString> targetKind,
                                                   std::optional<QStringList> entryKinds, QWidget* parent)
    : QDialog(parent),
      state_(new EditorTargetPickerState(std::move(api), std::move(units), std::move(targetKind), std::move(entryKinds),
                                         this)) {
  setModal(true);
  setWindowTitle(exact_text::windowTitle(state_->title()));
  auto* layout = new QVBoxLayout(this);
  auto* content = new QWidget(this);
  // The size is fixed, so the window keeps its shape while the progress bar, the error and the
  // rows come and go; the list takes the height that is left.
  content->setFixedSize(kWidth, kHeight);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);

  if (state_->showsUnitMenu()) {
    column->addWidget(plainLabel(QStringLiteral("기록 종류")));
    unitMenu_ = new QComboBox(content);
    unitMenu_->setObjectName(QStringLiteral("diary-editor-search-unit"));
    for (const QString& unit : state_->units()) {
      unitMenu_->addItem(unit == u"all" ? QStringLiteral("모든 기록") : diary_labels::unitLabel(unit), unit);
    }
    column->addWidget(unitMenu_);
    // Connected after the items are in: the first item added to an empty combo box makes it
    // current and emits this signal, which would select a unit before the user chose one. The
    // handler reads the item's data, the unit itself, not the label shown.
    connect(unitMenu_, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_->selectUnit(unitMenu_->itemData(index).toString()); });
  }

  column->addWidget(plainLabel(QStringLiteral("이름 검색")));
  auto* searchRow = new QHBoxLayout();
  search_ = new LineField(content);
  search_->setObjectName(QStringLiteral("diary-editor-search"));
  auto* submit = new QToolButton(content);
  submit->setObjectName(QStringLiteral("diary-editor-search-submit"));
  submit->setIcon(appIcon(AppIcon::Search, ColorRole::OnSurfaceVariant));
  submit->setIconSize(QSize(AppMetrics::kIconSize, AppMetrics::kIconSize));
  submit->setToolTip(QStringLiteral("이름 검색"));
  submit->setAccessibleName(QStringLiteral("이름 검색"));
  searchRow->addWidget(search_);
  searchRow->addWidget(submit);
  column->addLayout(searchRow);
  // Each edit hands the text to the state, so Enter and the search button can start a search
  // without passing it along.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { state_->setSearch(text); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { state_->startSearch(); });
  connect(submit, &QToolButton::clicked, this, [this] { state_->startSearch(); });

  progress_ = busyBar(content);
  column->addWidget(progress_);

  error_ = editor_widgets::errorLabel(content);
  column->addWidget(error_);
  auto* retryRow = new QHBoxLayout();
  retryRow->addStretch();
  retry_ = new QPushButton(QStringLiteral("다시 시도"), content);
  retry_->setObjectName(QStringLiteral("diary-editor-retry"));
  retry_->setIcon(appIcon(AppIcon::Refresh, ColorRole::Primary));
  retryRow->addWidget(retry_);
  column->addLayout(retryRow);
  connect(retry_, &QPushButton::clicked, this, [this] { state_->retry(); });

  scroll_ = new QScrollArea(content);
  scroll_->setWidgetResizable(true);
  list_ = new QWidget(scroll_);
  auto* listColumn = new QVBoxLayout(list_);
  listColumn->setAlignment(Qt::AlignTop);
  empty_ = plainLabel(QString(), list_);
  listColumn->addWidget(empty_);
  rows_ = new QVBoxLayout();
  rows_->setContentsMargins(0, 0, 0, 0);
  listColumn->addLayout(rows_);
  more_ = new QPushButton(QStringLiteral("더 보기"), list_);
  more_->setObjectName(QStringLiteral("diary-editor-more"));
  more_->setIcon(appIcon(AppIcon::ExpandMore, ColorRole::Primary));
  listColumn->addWidget(more_);
  connect(more_, &QPushButton::clicked, this, [this] { state_->loadMore(); });
  scroll_->setWidget(list_);
  focus_.emplace(list_);
  column->addWidget(scroll_, 1);
  layout->addWidget(content);

  auto* actions = new QHBoxLayout();
  actions->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("취소"), this);
  cancel->setObjectName(QStringLiteral("diary-editor-picker-cancel"));
  actions->addWidget(cancel);
  layout->addLayout(actions);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The order matters from here on: the first refresh puts the widgets in line with the state
  // before any signal has come, and the search starts last, when every widget that refresh touches
  // exists and the signal is connected.
  connect(state_, &EditorTargetPickerState::changed, this, &EditorTargetPickerDialog::refresh);
  refresh();
  state_->startSearch();
}

void EditorTargetPickerDialog::refresh() {
  const bool loading = state_->loading();
  // The menu is built only when the state asks for one, so it may be null here.
  if (unitMenu_ != nullptr) {
    unitMenu_->setEnabled(!loading);
  }
  progress_->setVisible(loading);
  error_->setText(state_->error().value_or(QString()));
  error_->setVisible(state_->error().has_value());
  retry_->setVisible(state_->error().has_value());
  retry_->setEnabled(!loading);

  refreshRows(loading);
}

void EditorTargetPickerDialog::refreshRows(bool loading) {
  // The focus is noted before rows are removed or disabled, either of which can take it away, and
  // is put back at the end, once the new rows stand in the Tab order.
  focus_->remember();
  const std::vector<EditorChoice>& items = state_->items();
  // The rows stay if what they show is still the start of the list. With A, B shown, the items A,
  // B, C keep both rows and add one for C; A, C or just A rebuild them all. The size is compared
  // first, so that the comparison never runs past the end of a shorter list.
  const bool continues = items.size() >= shown_.size() && std::equal(shown_.begin(), shown_.end(), items.begin());
  if (!continues) {
    // A new search. Rows go later: refresh may run inside a row's own click.
    content_views::emptyLayout(rows_, content_views::Removal::later);
    // Both lists are emptied together, as entry i of one belongs to entry i of the other. The old
    // buttons may still exist for a while, but nothing below reaches them any more.
    shown_.clear();
    rowButtons_.clear();
    // Only a replaced list goes back to the top; when a further page is appended, the reader's
    // place is kept.
    scroll_->verticalScrollBar()->setValue(0);
  }
  // Starts after the rows that were kept, or at 0 when they were cleared, so no item gets a second
  // row.
  for (std::size_t i = shown_.size(); i < items.size(); ++i) {
    QPushButton* row = buildRow(items[i]);
    rows_->addWidget(row);
    shown_.push_back(items[i]);
    rowButtons_.push_back(row);
  }
  // Kept rows are included: while a load runs, no row can be chosen.
  for (QPushButton* row : rowButtons_) {
    row->setEnabled(!loading);
  }
  empty_->setText(state_->emptyText());
  // An empty list means "nothing found" only once loading has ended without an error.
  empty_->setVisible(!loading && !state_->error() && items.empty());
  more_->setVisible(state_->nextCursor().has_value());
  more_->setEnabled(!loading);
  // Rows made now join the Tab order at its end: they go on from the rows
  // above them, and "더 보기" follows the last.
  QList<QWidget*> stops(rowButtons_.begin(), rowButtons_.end());
  stops.append(more_);
  content_views::placeTabs(list_, stops);
  focus_->restore();
}

QPushButton* EditorTargetPickerDialog::buildRow(const EditorChoice& choice) {
  auto* row = new QPushButton(list_);
  // Made from the record's unit, kind and id rather than its position, so a row built anew for the
  // same record has the same name.
  row->setObjectName(QStringLiteral("diary-editor-choice-") + choice.unit + u'-' + choice.kind + u'-' + choice.id);
  auto* rowLayout = new QVBoxLayout(row);
  const QString title = choice.title.isEmpty() ? choice.id : choice.title;
  rowLayout->addWidget(plainLabel(title, row));
  rowLayout->addWidget(plainLabel(rowSubtitle(choice), row));
  // The row's words are its labels': a screen reader hears them as its name.
  row->setAccessibleName(title + QStringLiteral(", ") + rowSubtitle(choice));
  button_height::fitContent(row);
  // The choice is captured as a copy, because the parameter refers to an element of the state's
  // list, which can change while the row lives. It is stored before accept(), since the accepted
  // signal is what makes pick read it.
  connect(row, &QPushButton::clicked, this, [this, choice] {
    choice_ = choice;
    accept();
  });
  return row;
}

QCoro::Task<std::optional<EditorChoice>> EditorTargetPickerDialog::pick(QWidget* parent, std::shared_ptr<DiaryApi> api,
                                                                        QStringList units,
                                                                        std::optional<QString> targetKind,
                                                                        std::optional<QStringList> entryKinds) {
  // The result lives in a shared pointer held by both the handler and this coroutine, so nothing
  // is read from the dialog after the wait. The handler is connected before the dialog opens and
  // thus cannot miss the signal.
  auto* dialog = new EditorTargetPickerDialog(std::move(api), std::move(units), std::move(targetKind),
                                              std::move(entryKinds), parent);
  // The choice is taken when a row is tapped, before the dialog goes.
  auto choice = std::make_shared<std::optional<EditorChoice>>();
  connect(dialog, &QDialog::accepted, dialog, [dialog, choice] { *choice = dialog->choice(); });
  const int result = co_await dialog_end::openAndWait(dialog);
  // Cancelling, by the button or Escape, ends here with no choice.
  if (result != QDialog::Accepted) {
    co_return std::nullopt;
  }
  co_return *choice;
}
