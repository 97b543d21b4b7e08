#include "app/ui/retry_row.h"

#include <utility>

#include <QHBoxLayout>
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
                   const QString& retryText)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kGap);
  auto* icon = new QLabel(this);
  setThemedPixmap(icon, AppIcon::Info, ColorRole::Error, kIconSize);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  message_ = plainLabel(message, this);
  message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(message_, 1);
  retry_ = new QPushButton(exact_text::buttonText(retryText), this);
  retry_->setObjectName(retryKey);
  // The callback may rebuild the section that holds this row, so it runs after
  // the click has returned.
  connect(
      retry_, &QPushButton::clicked, this,
      [retry = std::move(onRetry)] {
        if (retry) {
          retry();
        }
      },
      Qt::QueuedConnection);
  row->addWidget(retry_, 0, Qt::AlignVCenter);
}
