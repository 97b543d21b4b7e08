/*
 * Builds the header map naming the account a request is meant for, if one is given.
 */
#include "app/access/service/expected_account_header.h"

namespace expected_account_header {

HeaderMap expectedAccountHeader(const std::optional<QString>& accountId) {
  HeaderMap headers;
  if (accountId) {
    headers.set(QStringLiteral("X-Korvid-Account"), *accountId);
  }
  return headers;
}

}  // namespace expected_account_header
