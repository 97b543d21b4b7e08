/*
 * Lays out a header, a divider and a page box around one PagedMarkdownState and keeps the widgets
 * in step with it. The buttons and the line field act on the state, and its changed signal comes
 * back to refresh the header and rebuild the page. The page widget is replaced when the state's
 * page key differs; otherwise it only gets new inputs. A new look bypasses the state and goes
 * straight to the page.
 */
#include "app/reader/paged_markdown_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/app_design.h"
#include "app/ui/app_type.h"
#include "app/ui/exact_text.h"
#include "app/ui/flow_layout.h"
#include "app/ui/line_field.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_follow.h"

namespace {

constexpr int kFlowSpacing = 12;
constexpr int kJumpFieldWidth = 152;
constexpr int kDividerHeight = 24;
// Between the line-jump field's label and the field.
constexpr int kLabelSpacing = 8;
// Serves both as the visible label and as the field's accessible name, so the two cannot drift
// apart.
const QString kJumpLabel = QStringLiteral("원문 행 번호");

}  // namespace

PagedMarkdownDocument::PagedMarkdownDocument(std::shared_ptr<const EventArchive> archive, PagedMarkdownTarget target,
                                             PagedMarkdownLook look, QWidget* parent)
    : QWidget(parent), archive_(std::move(archive)), look_(look) {
  // Misuse surfaces here, where the caller can see it.
  (void)archive_->source(target.source.id());
  // The target is moved away here, so its source id has to be read before this line.
  state_ = new PagedMarkdownState(std::move(target), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Needs the column installed above, since it fetches it back through layout(), and runs before
  // the page box is added so that the header comes first.
  buildHeader();
  pageBox_ = new QWidget(this);
  auto* pageColumn = new QVBoxLayout(pageBox_);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  column->addWidget(pageBox_);
  column->addStretch(1);
  connect(state_, &PagedMarkdownState::changed, this, [this] {
    refreshHeader();
    rebuildPage();
  });
  // Nothing was connected while the state was being constructed, so the first fill is done by
  // hand, in the same order as in the handler.
  refreshHeader();
  rebuildPage();
}

void PagedMarkdownDocument::buildHeader() {
  header_ = new QWidget(this);
  auto* flow = new FlowLayout(kFlowSpacing, kFlowSpacing, header_);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->setAlignment(Qt::AlignVCenter);
  range_ = new QLabel(header_);
  range_->setTextFormat(Qt::PlainText);
  QFont bold = range_->font();
  bold.setWeight(QFont::Bold);
  range_->setFont(bold);
  range_->setProperty(app_type::kOwnTypeProperty, QLatin1String(app_type::kBoldType));
  setTextRole(range_, ColorRole::OnSurfaceVariant);
  flow->addWidget(range_);
  // Adds the button to the flow at once, so the order of the calls is the order on screen.
  auto button = [this, flow](const QString& text, const QString& key) {
    auto* b = new QPushButton(exact_text::buttonText(text), header_);
    b->setObjectName(key);
    flow->addWidget(b);
    return b;
  };
  previous_ = button(QStringLiteral("이전"), QStringLiteral("document-previous"));
  next_ = button(QStringLiteral("다음"), QStringLiteral("document-next"));
  end_ = button(QStringLiteral("끝으로"), QStringLiteral("document-end"));
  for (QPushButton* page : {previous_, next_, end_})
    setButtonLook(page, QStringLiteral("outlined"));
  connect(previous_, &QPushButton::clicked, state_, &PagedMarkdownState::goToPreviousPage);
  connect(next_, &QPushButton::clicked, state_, &PagedMarkdownState::goToNextPage);
  connect(end_, &QPushButton::clicked, state_, &PagedMarkdownState::goToLastPage);
  jumpField_ = new LineField(header_);
  jumpField_->setObjectName(QStringLiteral("line-jump"));
  jumpField_->setFixedWidth(kJumpFieldWidth);
  jumpField_->setAccessibleName(kJumpLabel);
  jumpField_->setToolTip(QStringLiteral("인용 행으로 이동"));
  jumpField_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // textEdited fires for typing but not for setText, so the write in refreshHeader does not come
  // back here.
  connect(jumpField_, &QLineEdit::textEdited, state_, &PagedMarkdownState::setJumpText);
  connect(jumpField_, &QLineEdit::returnPressed, this, &PagedMarkdownDocument::jump);
  // The label stays beside the field, on its row, once the field holds a number.
  jumpLabel_ = plainLabel(
      kJumpLabel, header_,
      LabelLook().withStyle(AppDesign::current().text.bodyMedium).withColor(ColorRole::OnSurfaceVariant).withoutWrap());
  jumpLabel_->setBuddy(jumpField_);
  auto* labelled = new QHBoxLayout;
  labelled->setSpacing(kLabelSpacing);
  labelled->addWidget(jumpLabel_, 0, Qt::AlignVCenter);
  labelled->addWidget(jumpField_, 0, Qt::AlignVCenter);
  // Label and field enter the flow as one item, so a narrow header wraps them together.
  flow->addItem(labelled);
  go_ = button(QStringLiteral("이동"), QStringLiteral("line-jump-go"));
  setButtonLook(go_, QStringLiteral("filled"));
  connect(go_, &QPushButton::clicked, this, &PagedMarkdownDocument::jump);

  auto* column = static_cast<QVBoxLayout*>(layout());
  column->addWidget(header_);
  divider_ = new QFrame(this);
  divider_->setFrameShape(QFrame::HLine);
  divider_->setFixedHeight(kDividerHeight);
  column->addWidget(divider_);
}

// Page buttons show from 161 lines on. With 400 lines there are 3 pages, and on page index 2 both
// next and end are disabled because canGoNext is false there.
void PagedMarkdownDocument::refreshHeader() {
  const bool empty = state_->lineCount() == 0;
  range_->setText(empty ? QStringLiteral("원문 없음") : state_->headerText());
  const bool paged = state_->showsPageButtons();
  previous_->setVisible(paged);
  next_->setVisible(paged);
  end_->setVisible(paged);
  previous_->setEnabled(state_->canGoPrevious());
  next_->setEnabled(state_->canGoNext());
  end_->setEnabled(state_->canGoNext());
  jumpLabel_->setVisible(!empty);
  jumpField_->setVisible(!empty);
  go_->setVisible(!empty);
  divider_->setVisible(!empty);
  // Setting equal text would still move the cursor to the end and drop the undo history while the
  // user types.
  if (jumpField_->text() != state_->jumpText())
    jumpField_->setText(state_->jumpText());
}

// The keys go on to the page shown: PageDown and the arrows read on from the
// line, and Tab walks on from there.
void PagedMarkdownDocument::jump() {
  // Text put into the field by code raises no textEdited, so the field is read once more.
  state_->setJumpText(jumpField_->text());
  // page_ is looked at after the jump because a jump to another page replaces the widget. When the
  // jump fails, the focus stays in the field.
  if (state_->jumpToLine() && page_)
    page_->setFocus(Qt::OtherFocusReason);
}

// Kept as well as passed on, because rebuildPage hands it to each later page widget.
void PagedMarkdownDocument::setOnOpenDocument(OpenDocument open) {
  onOpenDocument_ = std::move(open);
  if (page_)
    page_->setOnOpenDocument(onOpenDocument_);
}

void PagedMarkdownDocument::setTarget(PagedMarkdownTarget target) { setTarget(archive_, std::move(target)); }

void PagedMarkdownDocument::setTarget(std::shared_ptr<const EventArchive> archive, PagedMarkdownTarget target) {
  (void)archive->source(target.source.id());
  // Follows the lookup, so that a throw there leaves the view as it was, and precedes the state's
  // setTarget, whose changed signal redraws the page from archive_.
  archive_ = std::move(archive);
  // A changed request number means that the state went back to the target line. If it is
  // unchanged, the page is redrawn here so that the new archive and highlight line reach it.
  const quint64 before = state_->anchorRequest();
  state_->setTarget(std::move(target));
  if (state_->anchorRequest() == before)
    refreshPage();
}

void PagedMarkdownDocument::setLook(PagedMarkdownLook look) {
  look_ = look;
  refreshPage();
}

// Each page gets a document view of its own.
void PagedMarkdownDocument::rebuildPage() {
  if (state_->lineCount() == 0) {
    // page_ is a QPointer and becomes null by itself, which makes refreshPage return early until
    // there is a page again.
    delete page_;
    // Without this, a later source with the same key would match below and get no page widget.
    pageKey_.clear();
    return;
  }
  // A jump within the page keeps the key, so the widget stays and only its inputs and anchor
  // change.
  if (state_->pageKey() != pageKey_) {
    // Read before the delete, which would take the focus away with the old page.
    const bool hadFocus = page_ && page_->hasFocus();
    delete page_;
    page_ = new MarkdownDocumentView(pageBox_);
    pageBox_->layout()->addWidget(page_);
    page_->setOnOpenDocument(onOpenDocument_);
    page_->setOnVisibleLine([this](int line) { state_->reportPosition(line); });
    pageKey_ = state_->pageKey();
    pageBox_->setObjectName(pageKey_);
    // A page made now would come last in the window's Tab order; it comes
    // right after the header's last control, as the first page did.
    QWidget::setTabOrder(go_, page_);
    // Shown at once, at the width it gets, so that it is laid out when it is
    // to scroll to its anchor line: a page that shows only later would be
    // revealed before it has its height.
    if (pageBox_->isVisible()) {
      // Runs the pending layout now instead of waiting for the event loop.
      pageBox_->layout()->activate();
      page_->show();
    }
    if (hadFocus)
      page_->setFocus(Qt::OtherFocusReason);
  }
  refreshPage();
}

// Collects the page's inputs afresh from the state, the archive and the look, so callers need not
// track which of them changed.
void PagedMarkdownDocument::refreshPage() {
  if (!page_)
    return;
  const PagedMarkdownTarget& target = state_->target();
  MarkdownPageInputs inputs;
  inputs.lines = state_->pageLines();
  inputs.archive = archive_;
  inputs.sourceId = target.source.id();
  // Page index 2 starts at 2 * 160 + 1 = 321, which ties the page's own lines to source line
  // numbers.
  inputs.firstLine = state_->firstLine();
  // A page may begin inside a code fence, table or list, which its own lines cannot show.
  inputs.initialFence = state_->initialFence();
  inputs.initialTableHeader = state_->initialTableHeader();
  inputs.initialListItems = state_->initialListItems();
  inputs.preferences = look_.preferences;
  inputs.highlightLine = target.highlightLine;
  inputs.highlightRange = look_.highlightRange;
  inputs.activeLineStart = look_.activeLineStart;
  inputs.activeLineEnd = look_.activeLineEnd;
  // The request number goes along with the line, so that asking for the same line twice can be
  // told from a plain redraw.
  page_->setInputs(std::move(inputs), state_->anchorLine(), state_->anchorRequest());
}
