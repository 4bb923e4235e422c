#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo::telemetry {

// Appends "<UTC time> <message>" to <LOCALAPPDATA>/TAVO Rizezod/logs/client.log, rotating
// it to client.log.1 beyond 1 MiB. Writes only where LOCALAPPDATA is set; never fails.
void client_log(std::string_view message);

// Seconds since 1970 as YYYY-MM-DDThh:mm:ssZ (proleptic Gregorian, UTC).
std::string format_utc_timestamp(std::uint64_t seconds_since_epoch);

}  // namespace tavo::telemetry
