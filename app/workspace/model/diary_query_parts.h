#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/common/json.h"
#include "app/common/lenient_json.h"

// Pieces that every vault query of the workspace is built from.
namespace diary_query {

// The record formats a query asks for unless it narrows them.
inline const QStringList kAllFormats = {QStringLiteral("event"), QStringLiteral("schedule"), QStringLiteral("diary"),
                                        QStringLiteral("wiki"), QStringLiteral("reference")};

// {"cursor": the cursor or null, "limit": limit}.
inline Json paging(const std::optional<QString>& cursor, int limit) {
  Json map = Json::object();
  map["cursor"] = cursor ? lenient::fromQString(*cursor) : Json(nullptr);
  map["limit"] = limit;
  return map;
}

}  // namespace diary_query
