/*
 * Ends a wait once, cutting off both sources before queueing the coroutine's resumption on the
 * context's event loop.
 */
#include "app/common/signal_wait.h"

namespace signal_wait::detail {

void settle(const std::shared_ptr<Waiting>& waiting, QObject* context, bool emitted) {
  if (waiting->settled) {
    return;
  }
  // The first outcome stands: a timeout after an emission returns above.
  waiting->settled = true;
  waiting->emitted = emitted;
  QObject::disconnect(waiting->emission);
  if (waiting->limit) {
    waiting->limit->stop();
  }
  QMetaObject::invokeMethod(
      context,
      [waiting] {
        if (waiting->awaiting) {
          waiting->coroutine.resume();
        }
      },
      Qt::QueuedConnection);
}

}  // namespace signal_wait::detail
