#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QString>

#include "app/common/json.h"
#include "fake_diary_api.h"

// A vault for the audit: every operation answers from a script, at once or,
// for an operation held by the test, when the test lets its calls through.
namespace rebuild_audit {

class VaultScript {
 public:
  using Responder = std::function<Json(const Json& args)>;

  VaultScript();

  [[nodiscard]] std::shared_ptr<test_support::FakeDiaryApi> api() const { return api_; }

  // Every call of `method` answers what `responder` makes of its arguments.
  void serve(const QString& method, Responder responder);
  // Calls of `method` wait from now on until released.
  void hold(const QString& method);
  // Calls of `method` answer at once again.
  void unhold(const QString& method);
  // Answers the waiting calls of `method`, and the ones those answers start,
  // until none waits; whether any did.
  bool release(const QString& method);
  // Answers the oldest waiting call of `method`.
  bool releaseOne(const QString& method);

  // A page of `total` items made by `item` from the paging map at `args[pagingAt]`:
  // its "cursor" ("c" and an offset) and "limit".
  [[nodiscard]] static Json page(const Json& args, std::size_t pagingAt, int total,
                                 const std::function<Json(int)>& item, std::int64_t dataRevision = 3);

 private:
  std::shared_ptr<test_support::FakeDiaryApi> api_ = std::make_shared<test_support::FakeDiaryApi>();
  std::map<QString, Responder> responders_;
};

// The vault every workspace screen of the audit reads: 95 records, 80
// targets of each axis, 40 versions and 70 related records of a record, a
// wiki document of 400 lines with headings, sources and links, a reference
// document, an event and a schedule.
void serveWorkspaceVault(VaultScript& vault);

}  // namespace rebuild_audit
