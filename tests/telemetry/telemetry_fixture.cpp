/*
 * Implements the telemetry fixture. The constructor installs a context built from the tool doubles
 * and the fake clock for the fixture's lifetime. The helpers read the outbox in the telemetry
 * folder under the temporary HOME.
 */
#include "telemetry/telemetry_fixture.h"

#include "fakes/mock_server.h"
#include "telemetry/outbox.h"

namespace tavo::telemetry {

// context_ is declared after home_, tools_ and clock_, so those members exist when make_context
// reads them.
TelemetryTest::TelemetryTest() : context_(make_context(tools_, clock_)) {}

Context TelemetryTest::make_context(const testing::ToolDoubles& tools, std::shared_ptr<testing::FakeClock> clock) {
  Context context = tools.context();
  context.clock = std::move(clock);
  // Trusts the test certificate, so connections to the mock servers succeed.
  context.settings.extra_ca_file = testing::test_certificate().cert_file.string();
  return context;
}

std::filesystem::path TelemetryTest::root() const {
  return home_.path() / "Library" / "Application Support" / "TAVO" / "Skiffwell" / "telemetry";
}

std::vector<TelemetryEvent> TelemetryTest::queued() const {
  // A load failure is logged as a test failure and an empty list is returned, so callers go on.
  auto events = Outbox::load(root() / "outbox.json");
  EXPECT_TRUE(events) << events.error().message;
  return events.value_or(std::vector<TelemetryEvent>{});
}

std::vector<std::string> TelemetryTest::queued_operations() const {
  std::vector<std::string> operations;
  for (const auto& event : queued()) operations.push_back(event.operation.value_or("<none>"));
  return operations;
}

// Replaces the generated id and time, so events can be compared exactly.
TelemetryEvent sample_event(std::string id, std::uint64_t occurred_at) {
  TelemetryEvent event = new_event("app", "succeeded", std::nullopt, std::nullopt);
  event.id = std::move(id);
  event.occurred_at = occurred_at;
  return event;
}

}  // namespace tavo::telemetry
