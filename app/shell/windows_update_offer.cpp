/*
 * Carries one update check from the checker's coroutine to the shell's callbacks; accepting the
 * offer leads back to the checker, which opens the page.
 */
#include "app/shell/windows_update_offer.h"

#include "app/common/errors.h"

namespace {

const QString kOpenFailed = QStringLiteral("업데이트 다운로드 페이지를 열지 못했습니다.");

}  // namespace

WindowsUpdateOffer::WindowsUpdateOffer(WindowsUpdateChecker* checker, ShowOffer showOffer, Feedback feedback,
                                       QObject* parent)
    : QObject(parent), checker_(checker), showOffer_(std::move(showOffer)), feedback_(std::move(feedback)) {}

QCoro::Task<void> WindowsUpdateOffer::checkOnce() {
  if (checked_ || !checker_ || !checker_->isEnabled()) {
    co_return;
  }
  // Set before the await, so a call made while the check is still running returns at once.
  checked_ = true;
  // This object may be destroyed during the await, so self is tested before members are read.
  const QPointer<WindowsUpdateOffer> self(this);
  const QPointer<WindowsUpdateChecker> checker = checker_;
  auto update = co_await checker->checkForUpdate();
  if (!self || !update || offered_ || !showOffer_) {
    co_return;
  }
  offered_ = true;
  const WindowsUpdate offer = *update;
  // The download callback may outlive this object, hence the guarded pointer and its own copy of
  // the offer.
  showOffer_(QStringLiteral("Korvid ") + offer.version + QStringLiteral(" 업데이트가 있습니다."), [self, offer] {
    if (self) {
      self->download(offer);
    }
  });
}

void WindowsUpdateOffer::download(const WindowsUpdate& update) {
  if (!checker_) {
    return;
  }
  try {
    checker_->open(update);
  } catch (const Failure&) {
    if (feedback_) {
      feedback_(kOpenFailed);
    }
  }
}
