#pragma once

#include "core/client_adapter.h"

namespace tavo::configuration {

// Reads a client back after a relay change and checks that it shows what the change
// wrote: our managed configuration with the relay's provider, base address and model.
// The inspection's own error, or an InvalidClient error naming the client on a mismatch.
CoreResult<void> verify_read_back(const ClientAdapter& client, const core::ServiceProfile& written);

}  // namespace tavo::configuration
