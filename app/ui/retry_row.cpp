/*
 * Lays out a failure text and a button that runs the caller's callback, in one of two
 * arrangements. The constructor does the work: the form picks the layout's direction first, and
 * the later branches add the icon, or the colour, wrapping and placement, that go with it. The
 * callback is kept by the click connection rather than in a member, so it lives no longer than the
 * row and its button.
 */
#include "app/ui/retry_row.h"

#include <utility>

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/ui/app_design.h"
#include "app/ui/app_icons.h"
#include "app/ui/exact_text.h"
#include "app/ui/text_label.h"
#include "app/ui/theme_follow.h"

namespace {

constexpr int kIconSize = 20;
constexpr int kGap = 8;

}  // namespace

RetryRow::RetryRow(const QString& message, const QString& retryKey, std::function<void()> onRetry, QWidget* parent,
                   const QString& retryText, Form form)
    : QWidget(parent) {
  QBoxLayout* row = form == Form::Block ? static_cast<QBoxLayout*>(new QVBoxLayout(this)) : new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  if (form == Form::Inline) {
    auto* icon = new QLabel(this);
    setThemedPixmap(icon, AppIcon::Info, ColorRole::Error, kIconSize);
    row->addWidget(icon, 0, Qt::AlignVCenter);
  }
  message_ = plainLabel(message, this);
  message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  if (form == Form::Block) {
    setLabelColor(message_, ColorRole::Error);
    // The whole text, wrapped at the column's width.
    QSizePolicy wrapping = message_->sizePolicy();
    // sizePolicy() returns a copy, so the flag takes effect only once the policy is set back on
    // the label.
    wrapping.setHeightForWidth(true);
    message_->setSizePolicy(wrapping);
  }
  row->addWidget(message_, 1);
  retry_ = new QPushButton(exact_text::buttonText(retryText), this);
  retry_->setObjectName(retryKey);
  if (form == Form::Block) {
    retry_->setIcon(appIcon(AppIcon::Refresh, ColorRole::Primary));
  }
  // The callback may rebuild the section that holds this row, so it runs after
  // the click has returned.
  connect(
      retry_, &QPushButton::clicked, this,
      [retry = std::move(onRetry)] {
        // Calling an empty std::function would throw; without a callback the button simply does
        // nothing.
        if (retry) {
          retry();
        }
      },
      Qt::QueuedConnection);
  row->addWidget(retry_, 0, form == Form::Block ? Qt::AlignLeft : Qt::AlignVCenter);
}
