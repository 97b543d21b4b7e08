#include "app/shell/failure_notice.h"

#include <QPainter>
#include <QPointer>

#include "engine/binary_messenger.h"
#include "app/common/detached.h"
#include "app/ui/app_design.h"

FailureNotice::FailureNotice(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("app-failure"));
  // The failure's text comes from anywhere (a vault, the service, a file).
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setContentsMargins(kPadding, kPadding / 2, kPadding, kPadding / 2);
  setFont(AppDesign::current().text.bodyMedium.font());
  hide();
}

void FailureNotice::showFailure(const QString& text) {
  setText(text);
  show();
}

void FailureNotice::paintEvent(QPaintEvent*) {
  // Painted from the theme in force, so a theme switch needs no restyling.
  const ColorScheme& colors = AppDesign::current().colors;
  QPainter painter(this);
  painter.fillRect(rect(), colors.errorContainer);
  painter.setPen(colors.onErrorContainer);
  painter.setFont(font());
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
}

void installFailureReporter(FailureNotice* notice) {
  installFailureReporter(notice, [notice](const QString& text) { notice->showFailure(text); });
}

void installFailureReporter(QObject* context, std::function<void(const QString&)> show) {
  const QPointer<QObject> target(context);
  detached::setFailureReporter([target, show = std::move(show)](const QString& text) {
    if (target) {
      show(text);
    }
  });
  engine::setFailureHandler([](std::exception_ptr failure) { detached::report(failure); });
}
