#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

class DiaryApi;

namespace test_support {

class FakeService;

// Makes the fake keep one server vault in a real vault: every operation posted
// to the vault's operation path is run on `vault`, its result sent back as
// {"result": ...}, and a vault failure as the service's error object ("conflict"
// with 409, anything else with 400). With `authorization` set, a request
// carrying another "Authorization" header (or none) gets 401 without an error
// object and reaches no vault.
void serveServerVault(FakeService& fake, const QString& workspaceId, std::shared_ptr<DiaryApi> vault,
                      QByteArray authorization = {});

// The percent-encoded path the vault's operations are posted to.
[[nodiscard]] QString serverVaultOperationsPath(const QString& workspaceId);

}  // namespace test_support
