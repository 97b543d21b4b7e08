#pragma once

#include <exception>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "app/common/errors.h"
#include "app/common/json.h"
#include "app/common/lenient_json.h"

// One open vault: an operation name and a list of JSON arguments in, the
// operation's JSON result out. Local and server vaults implement it alike.
class DiaryApi {
 public:
  virtual ~DiaryApi() = default;

  // `args` is a JSON array. Fails with DiaryApiException.
  [[nodiscard]] virtual QCoro::Task<Json> call(QString method, Json args) = 0;
  // Ends the connection to the vault. Calling it again is harmless.
  [[nodiscard]] virtual QCoro::Task<void> close() = 0;
};

// The failure of a vault operation, of the state store and of the vault catalogue:
// a snake_case code that screens test, the Korean message they show unchanged, and
// details that only a vault's own error answer fills.
class DiaryApiException : public Failure {
 public:
  DiaryApiException(QString code, QString message, Json details = nullptr)
      : Failure(std::move(message)), code_(std::move(code)), details_(std::move(details)) {}

  [[nodiscard]] const QString& code() const { return code_; }
  [[nodiscard]] const Json& details() const { return details_; }

 private:
  QString code_;
  Json details_;
};

// The system's own words about a vault failure (its "detail"), shown as plain
// text under the failure's text; none when the failure carries none.
[[nodiscard]] inline std::optional<QString> failureDetailOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DiaryApiException& e) {
    std::optional<QString> detail = lenient::text(lenient::member(e.details(), "detail"));
    if (detail && !detail->isEmpty()) {
      return detail;
    }
  } catch (...) {
  }
  return std::nullopt;
}
