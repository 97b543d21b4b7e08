#include "app/shell/failure_notice.h"

#include <QPainter>
#include <QPointer>

#include "engine/binary_messenger.h"
#include "app/common/detached.h"
#include "app/ui/app_design.h"
#include "app/ui/theme_follow.h"

FailureNotice::FailureNotice(QWidget* parent) : TextLabel(QString(), parent) {
  setObjectName(QStringLiteral("app-failure"));
  // The failure's text comes from anywhere (a vault, the service, a file).
  setContentsMargins(kPadding, kPadding / 2, kPadding, kPadding / 2);
  setFont(AppDesign::current().text.bodyMedium.font());
  setTextRole(this, ColorRole::OnErrorContainer);
  hide();
}

void FailureNotice::showFailure(const QString& text) {
  setText(text);
  show();
}

void FailureNotice::paintEvent(QPaintEvent* event) {
  // The background from the theme in force, so a theme switch needs no
  // restyling; the text as the kit's label draws it, in the role's colour.
  QPainter(this).fillRect(rect(), AppDesign::current().colors.errorContainer);
  TextLabel::paintEvent(event);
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
