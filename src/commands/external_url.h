#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace tavo::commands {

// The label open_external_url names its address with.
inline constexpr std::string_view kGoodsLinkLabel = "商品链接";

// The address trimmed, when it parses as an absolute WHATWG URL with the scheme http or
// https; `label` names the address in the error texts.
Result<std::string> validated_external_url(std::string_view address, std::string_view label);

// Checks the address and opens it with the system's `open` tool, waiting for it to end.
Status open_in_browser(std::string_view address, std::string_view label);

}  // namespace tavo::commands
