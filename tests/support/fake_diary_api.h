#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "app/access/local/diary_api.h"
#include "test_support.h"

namespace test_support {

// A vault the test drives by hand. Every call is recorded. A method with a
// standing answer (or standing failure) answers at once; any other call is
// held until the test answers it, fails it with a code, or throws another
// kind of failure, in whatever order the test likes. Held calls fail with
// "unavailable" when the fake is destroyed. Answers reach the caller through
// the event loop, never inside the test's own call.
class FakeDiaryApi final : public DiaryApi {
 public:
  struct Call {
    QString method;
    Json args;
  };

  FakeDiaryApi() = default;
  FakeDiaryApi(const FakeDiaryApi&) = delete;
  FakeDiaryApi& operator=(const FakeDiaryApi&) = delete;
  ~FakeDiaryApi() override;

  QCoro::Task<Json> call(QString method, Json args) override;
  QCoro::Task<void> close() override;

  // Every later call of `method` answers `result` at once.
  void answerAlways(const QString& method, Json result);
  // Every later call of `method` answers what `responder` makes of its
  // arguments; a responder may throw to fail the call.
  void answerWith(const QString& method, std::function<Json(const Json& args)> responder);
  // Every later call of `method` fails with DiaryApiException(code, message).
  void failAlways(const QString& method, const QString& code, const QString& message);
  // Later calls of `method` are held again.
  void holdAgain(const QString& method);

  // The calls made so far, in order (held, answered and standing alike).
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
  [[nodiscard]] int callCount(const QString& method) const;
  [[nodiscard]] int closeCount() const { return closeCount_; }

  // Held calls not yet settled, of one method or of all.
  [[nodiscard]] int heldCount(const QString& method = QString()) const;
  // The arguments of the oldest held call of `method` (none without one).
  [[nodiscard]] std::optional<Json> heldArgs(const QString& method) const;
  // Runs the event loop until a call of `method` is held; whether one is.
  bool waitForHeld(const QString& method);

  // Settle the oldest held call of `method` (or, with `index`, the index-th
  // held call of that method). Each returns false when there is no such call.
  bool answer(const QString& method, Json result, int index = 0);
  bool fail(const QString& method, const QString& code, const QString& message, int index = 0);
  // Fails the call with a failure that is not a vault failure.
  bool throwOther(const QString& method, const QString& text, int index = 0);

  // One call and what it was settled with.
  struct Held;

 private:
  struct Standing {
    std::optional<Json> result;
    std::function<Json(const Json&)> responder;
    QString code;
    QString message;
  };

  std::shared_ptr<Held> takeHeld(const QString& method, int index);
  // Fails every held call as the vault does when it goes away.
  void failHeld();
  static void settle(const std::shared_ptr<Held>& held, std::optional<Json> result, std::exception_ptr error);

  std::vector<Call> calls_;
  std::map<QString, Standing> standing_;
  std::deque<std::shared_ptr<Held>> held_;
  int closeCount_ = 0;
  // Last: it goes first, before the calls it fails.
  HeldCalls heldCalls_{[this] {
    const int held = heldCount(QString());
    failHeld();
    return held;
  }};
};

}  // namespace test_support
