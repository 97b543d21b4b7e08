/*
 * Turns a draft into JSON and back, and derives a text key that identifies it. The checks sit on
 * the reading side: tryFromJson tests the members before it calls the constructor, which tests
 * nothing, and toJson writes whatever the draft holds. A draft built directly with an empty
 * account scope or an unlisted method is therefore written out but refused when read back.
 */
#include "app/workspace/model/diary_server_draft.h"

#include <string>
#include <utility>

#include "app/common/lenient_json.h"

DiaryServerDraft::DiaryServerDraft(QString workspaceId, QString accountScope, QString method, const Json& args,
                                   std::optional<DiaryNavigationTarget> target)
    : workspaceId_(std::move(workspaceId)),
      accountScope_(std::move(accountScope)),
      method_(std::move(method)),
      args_(lenient::copyJsonValue(args)),
      target_(std::move(target)) {}

std::optional<DiaryServerDraft> DiaryServerDraft::tryFromJson(const Json& value) {
  const Json& object = lenient::jsonMap(value);
  QString workspaceId = lenient::string(object, "workspaceId");
  QString accountScope = lenient::string(object, "accountScope");
  QString method = lenient::string(object, "method");
  const Json& args = lenient::jsonList(lenient::member(object, "args"));
  if (workspaceId.isEmpty() || accountScope.isEmpty() || !writeMethods().contains(method) || args.empty()) {
    return std::nullopt;
  }
  return DiaryServerDraft(std::move(workspaceId), std::move(accountScope), std::move(method), args,
                          DiaryNavigationTarget::tryFromJson(lenient::member(object, "target")));
}

Json DiaryServerDraft::toJson() const {
  Json object = Json::object();
  object["workspaceId"] = lenient::fromQString(workspaceId_);
  object["accountScope"] = lenient::fromQString(accountScope_);
  object["method"] = lenient::fromQString(method_);
  object["args"] = args_;
  // Without a target the member is left out, not written as null.
  if (target_) {
    object["target"] = target_->toJson();
  }
  return object;
}

QString DiaryServerDraft::identityKey() const {
  // Arguments come from parsed JSON or from Qt text, so they are valid UTF-8;
  // replacing instead of throwing keeps a hand-built draft from ever failing here.
  const std::string argsText = args_.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The NULs keep neighbouring parts apart: "ab" with "c" and "a" with "bc" would otherwise join
  // to the same text. The target is not in the key, so drafts that differ only there share a key
  // although == tells them apart.
  return workspaceId_ + QChar(u'\0') + accountScope_ + QChar(u'\0') + method_ + QChar(u'\0') +
         json::toQString(argsText);
}

const QStringList& DiaryServerDraft::writeMethods() {
  static const QStringList methods = {
      QStringLiteral("saveEntry"),    QStringLiteral("saveEvent"),     QStringLiteral("upsertSchedule"),
      QStringLiteral("deleteRecord"), QStringLiteral("restoreRecord"),
  };
  return methods;
}
