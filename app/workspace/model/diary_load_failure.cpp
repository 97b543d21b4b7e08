/*
 * Sorts a stored exception by rethrowing it into an ordered catch chain, so `error` must hold one;
 * a type outside these three branches passes on to the caller.
 */
#include "app/workspace/model/diary_load_failure.h"

#include "app/common/errors.h"
#include "app/access/local/diary_api.h"

DiaryLoadFailure readLoadFailure(const std::exception_ptr& error, const QString& fallback) {
  DiaryLoadFailure failure;
  try {
    std::rethrow_exception(error);
  } catch (const DiaryApiException& e) {
    failure.conflict = e.code() == u"conflict";
    failure.message = e.message();
  } catch (const MisuseError&) {
    failure.misuse = std::current_exception();
  } catch (const std::exception&) {
    failure.message = fallback;
  }
  return failure;
}
