/*
 * Turns typing, cursor movement and button clicks into signals and shows the counter it is handed;
 * it does no searching itself. The same widgets serve both arrangements: each resize or text scale
 * change runs place(), which changes the layout only when the choice between one row and two
 * differs from the last.
 */
#include "app/workspace/views/reader_find_bar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/flow_layout.h"
#include "app/ui/line_field.h"

ReaderFindBar::ReaderFindBar(QWidget* parent)
    : QWidget(parent),
      layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)),
      field_(new LineField(this)),
      controls_(new QWidget(this)),
      counter_(new QLabel(this)),
      previous_(appIconButton(AppIcon::ExpandLess, QStringLiteral("이전 결과"),
                              QStringLiteral("diary-reader-find-previous"))),
      next_(appIconButton(AppIcon::ExpandMore, QStringLiteral("다음 결과"), QStringLiteral("diary-reader-find-next"))) {
  setObjectName(QStringLiteral("diary-reader-find-bar"));
  layout_->setContentsMargins(0, 0, 0, 0);
  field_->setObjectName(QStringLiteral("diary-reader-find-input"));
  field_->setPlaceholderText(QStringLiteral("문서에서 찾기"));
  field_->setAccessibleName(QStringLiteral("문서에서 찾기"));
  field_->setClearButtonEnabled(false);
  connect(field_, &QLineEdit::textChanged, this, &ReaderFindBar::queryChanged);
  // A cursor movement reports the unchanged text again, so a receiver must cope with the same
  // query arriving several times; typing one character usually sends it twice.
  connect(field_, &QLineEdit::cursorPositionChanged, this, [this] { emit queryChanged(field_->text()); });
  layout_->addWidget(field_, 1);

  QWidget* controls = controls_;
  controls->setObjectName(QStringLiteral("diary-reader-find-controls"));
  auto* flow = new FlowLayout(kStackGap, kStackGap, controls);
  flow->setAlignment(Qt::AlignRight);
  counter_->setObjectName(QStringLiteral("diary-reader-find-counter"));
  counter_->setTextFormat(Qt::PlainText);
  counter_->setFont(AppDesign::current().text.bodySmall.font());
  counter_->setMinimumHeight(AppMetrics::kIconButtonMinSize);
  flow->addWidget(counter_);
  flow->addWidget(previous_);
  flow->addWidget(next_);
  QToolButton* close =
      appIconButton(AppIcon::Close, QStringLiteral("찾기 닫기"), QStringLiteral("diary-reader-find-close"), controls);
  flow->addWidget(close);
  previous_->setParent(controls);
  next_->setParent(controls);
  connect(previous_, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { emit stepRequested(1); });
  connect(close, &QToolButton::clicked, this, [this] {
    // The field gives up the focus before the request goes out, so the receiver finds the keyboard
    // free to place.
    field_->clearFocus();
    emit closeRequested();
  });
  layout_->addWidget(controls);
  showMatches(QStringLiteral("0"), false);
  place();
}

bool ReaderFindBar::oneRow(int width, double textScale) {
  // Both limits are inclusive. At 600 px a scale of 1.25 gives 17.5 px text and one row, while 1.5
  // gives 21 px and the stacked form at any width.
  return width >= kOneRowWidth && kBaseTextSize * textScale <= kLargestOneRowText;
}

void ReaderFindBar::setTextScale(double scale) {
  textScale_ = scale;
  place();
}

void ReaderFindBar::showMatches(const QString& counter, bool hits) {
  counter_->setText(counter);
  previous_->setEnabled(hits);
  next_->setEnabled(hits);
}

void ReaderFindBar::clearQuietly() {
  // Without the blocker, clearing would send queryChanged through both the text and the cursor
  // signal.
  const QSignalBlocker quiet(field_);
  field_->clear();
}

void ReaderFindBar::focusField() { field_->setFocus(Qt::OtherFocusReason); }

void ReaderFindBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void ReaderFindBar::place() {
  // Until setTextScale is called the scale comes from the screen: 120 dpi gives 1.25.
  const bool one = oneRow(width(), textScale_.value_or(logicalDpiY() / 96.0));
  // oneRow_ starts out true, so placed_ is needed to let the first call through even when the
  // answer is one row.
  if (placed_ && one == oneRow_)
    return;
  placed_ = true;
  oneRow_ = one;
  layout_->setDirection(one ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  layout_->setSpacing(one ? kRowGap : kStackGap);
  // Index 0 is the field. It takes the spare width on one row; stacked, the stretch would act on
  // height, so it is dropped.
  layout_->setStretch(0, one ? 1 : 0);
  // Stacked, the controls take the whole width so that they can stand at its end.
  controls_->setSizePolicy(one ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Preferred);
}
