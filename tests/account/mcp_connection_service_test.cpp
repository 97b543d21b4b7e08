// The health check of the service's MCP endpoint against the fake service.
#include <QTcpServer>

#include <gtest/gtest.h>

#include "app/account/mcp_connection_service.h"
#include "fake_service.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Availability = McpServerAvailability;
using test_support::FakeService;

// Built from the fake's own origin, so a check reaches the server the calling test has just set
// up.
QUrl healthOf(const FakeService& service) {
  QUrl url = service.origin();
  url.setPath(QStringLiteral("/health"));
  return url;
}

TEST(McpConnectionService, OnlyExactly200IsAvailable) {
  struct Case {
    int status;
    Availability expected;
  };
  const Case cases[] = {
      {200, Availability::available},   {204, Availability::unavailable}, {301, Availability::unavailable},
      {404, Availability::unavailable}, {500, Availability::unavailable}, {503, Availability::unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // A fresh fake for each status keeps the request count below at 1 per case, with nothing
    // carried over from the case before.
    FakeService fake;
    FakeService::Answer answer;
    answer.status = c.status;
    // The body cannot be parsed, yet 200 still has to read as available: the status alone decides.
    answer.body = "not json at all";
    answer.headers = {{"Location", "http://127.0.0.1:1/health"}};
    fake.answer("GET", QStringLiteral("/health"), answer);
    McpConnectionService service(healthOf(fake));
    EXPECT_EQ(test_support::runTask(service.check()), c.expected);
    ASSERT_EQ(fake.requests().size(), 1) << "no redirect is followed";
    const FakeService::Request& request = fake.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_TRUE(request.header("Authorization").isNull());
    EXPECT_TRUE(request.header("X-Korvid-Account").isNull());
  }
}

TEST(McpConnectionService, ALateOrMissingServiceIsUnavailable) {
  FakeService fake;
  FakeService::Answer late;
  late.delay = 2s;
  fake.answer("GET", QStringLiteral("/health"), late);
  // The answer is held for 2 s, longer than the 1500 ms given to runTask, so unavailable has to
  // come from the service's own 200 ms limit.
  McpConnectionService slow(healthOf(fake), 200ms);
  EXPECT_EQ(test_support::runTask(slow.check(), 1500ms), Availability::unavailable);

  // Listening on port 0 lets the system pick a free port. The number is read before close(),
  // because serverPort() gives 0 once the server has stopped listening.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  QUrl nowhere(QStringLiteral("http://127.0.0.1/health"));
  nowhere.setPort(closed.serverPort());
  closed.close();
  McpConnectionService missing(nowhere);
  EXPECT_EQ(test_support::runTask(missing.check()), Availability::unavailable);

  fake.answer("GET", QStringLiteral("/health"), FakeService::Answer{});
  McpConnectionService closedService(healthOf(fake));
  // Closed before the check starts: check() must still run to its end and report unavailable
  // rather than hang.
  closedService.close();
  EXPECT_EQ(test_support::runTask(closedService.check()), Availability::unavailable);
}

}  // namespace
