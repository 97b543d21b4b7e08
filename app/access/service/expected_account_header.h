#pragma once

#include <optional>

#include <QString>

#include "app/access/service/header_map.h"

namespace expected_account_header {

// The header that binds a request to one account: empty without an account,
// else "X-Korvid-Account" with its id.
[[nodiscard]] HeaderMap expectedAccountHeader(const std::optional<QString>& accountId);

}  // namespace expected_account_header
