#pragma once

#include "commands/command_table.h"

namespace tavo::customer_account {

// The customer portal account's named commands: e-mail code, registration, password
// reset, sign-in and sign-out, the stored session, the overview, the service access, the
// billing preference, points recharge, key link and the account summary.
void register_customer_account_commands(commands::CommandTable& table);

}  // namespace tavo::customer_account
