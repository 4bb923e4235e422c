/*
 * Tests report_installer_event, which validates an installer outcome, error code and session,
 * queues one event and then makes a single delivery attempt. Bad inputs are rejected before
 * storage is touched, and storage errors pass their own text through. While a flush lock is held
 * elsewhere, delivery is skipped and the event stays queued.
 */
#include "telemetry/installer_report.h"

#include <gtest/gtest.h>

#include <atomic>

#include "fakes/mock_server.h"
#include "platform/file_lock.h"
#include "telemetry/telemetry_fixture.h"

namespace tavo::telemetry {
namespace {

using InstallerReportTest = TelemetryTest;

TEST_F(InstallerReportTest, RefusesInvalidInputsAndQueuesNothing) {
  struct Case {
    std::string outcome;
    std::optional<std::string> code;
    std::optional<std::string> session;
  };
  // Outcome and code are matched case-sensitively, and sessions that are empty, longer than 64
  // characters or hold a blank or slash are refused.
  const Case cases[] = {
      {"Failed", std::nullopt, "s"},        {"failed", "Installation_failed", "s"},
      {"failed", std::nullopt, ""},         {"failed", std::nullopt, std::string(65, 'a')},
      {"failed", std::nullopt, "a b"},      {"failed", std::nullopt, "a/b"},
  };
  for (const auto& [outcome, code, session] : cases) {
    const auto result = report_installer_event(outcome, code, session);
    ASSERT_FALSE(result) << outcome << " " << session.value_or("-");
    EXPECT_EQ(result.error(), "Invalid installer result");
  }
  EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(InstallerReportTest, TheOperationItselfAcceptsACodeWithAnyOutcome) {
  // The rule pairing a code with the failed outcome applies only on the command line; this call
  // keeps the code with succeeded and also accepts having no session.
  ASSERT_TRUE(report_installer_event("succeeded", "installation_failed", std::nullopt));
  const auto event = queued().at(0);
  EXPECT_EQ(event.error_code, "installation_failed");
  EXPECT_EQ(event.source, "installer");
}

TEST_F(InstallerReportTest, ReportsStorageFailuresWithTheirText) {
  testing::write_text(root() / "outbox.json", "[1,");
  const auto unparsable = report_installer_event("started", std::nullopt, "s1");
  ASSERT_FALSE(unparsable);
  // The parser's own message is passed through, so only its syntax-error wording is checked.
  EXPECT_NE(unparsable.error().find("syntax error"), std::string::npos) << unparsable.error();

  testing::ScopedEnv no_home("HOME", std::nullopt);
  const auto homeless = report_installer_event("started", std::nullopt, "s1");
  ASSERT_FALSE(homeless);
  EXPECT_EQ(homeless.error(), "client telemetry storage unavailable");
}

TEST_F(InstallerReportTest, MakesOneDeliveryAttemptUnlessAFlushRuns) {
  testing::MockServer collector;
  std::atomic<int> requests{0};
  collector.server().Post("/collect", [&requests](const httplib::Request&, httplib::Response& response) {
    ++requests;
    response.status = 500;
  });
  collector.start();
  Context context = base_context();
  context.settings.telemetry_endpoint = collector.origin() + "/collect";
  ScopedContext with_endpoint(context);

  // A failed delivery does not fail the report, and there is one attempt with no backoff wait.
  EXPECT_TRUE(report_installer_event("started", std::nullopt, "s1")) << "a failed delivery still succeeds";
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(clock_->sleeps().empty());

  // While flush.lock is held, the report still queues its event but sends nothing.
  auto application_flushing = platform::file_lock(root() / "flush.lock");
  ASSERT_TRUE(application_flushing);
  EXPECT_TRUE(report_installer_event("succeeded", std::nullopt, "s1"));
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(queued().size(), 2u);
}

}  // namespace
}  // namespace tavo::telemetry
