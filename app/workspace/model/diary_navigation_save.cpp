/*
 * Turns a task that can be awaited once into a result that many can await. start() hands the task
 * to run(), which catches its outcome and calls settle(); that marks the save done, then queues
 * the stored waiters. The error stays in error_, so a late waiter gets the same outcome without
 * suspending.
 */
#include "app/workspace/model/diary_navigation_save.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/common/errors.h"

std::shared_ptr<NavigationSave> NavigationSave::completed() {
  std::shared_ptr<NavigationSave> save(new NavigationSave());
  save->done_ = true;
  return save;
}

std::shared_ptr<NavigationSave> NavigationSave::start(QCoro::Task<void> task) {
  std::shared_ptr<NavigationSave> save(new NavigationSave());
  // The runner catches everything, so dropping its task loses nothing.
  (void)run(save, std::move(task));
  return save;
}

QCoro::Task<void> NavigationSave::run(std::shared_ptr<NavigationSave> self, QCoro::Task<void> task) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  self->settle(error);
}

void NavigationSave::settle(std::exception_ptr error) {
  error_ = std::move(error);
  done_ = true;
  auto waiters = std::exchange(waiters_, {});
  auto self = shared_from_this();
  for (const auto handle : waiters) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, handle] { handle.resume(); }, Qt::QueuedConnection);
  }
}

void NavigationSave::Awaiter::await_resume() const {
  if (save->error_) {
    std::rethrow_exception(save->error_);
  }
}

QCoro::Task<bool> NavigationSave::succeeded() {
  // The coroutine frame holds its own reference, so the save outlives the suspension even if the
  // caller drops theirs.
  const std::shared_ptr<NavigationSave> self = shared_from_this();
  try {
    co_await self->wait();
  } catch (const MisuseError&) {
    throw;
  } catch (...) {
    co_return false;
  }
  co_return true;
}
