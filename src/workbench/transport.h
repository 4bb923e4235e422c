#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"
#include "workbench/operation.h"
#include "workbench/session.h"

// One exchange with the new-workbench portal, its outcome turned into the reply or the
// text that tells the user what to do next (retry, verify first, sign in, wait, correct).
namespace tavo::workbench {

inline constexpr const char* kSessionExpiredText = "登录已失效，请重新登录";
inline constexpr const char* kSignInFirstText = "请先登录工作台";

// How every workbench request is made: one attempt bounded as a whole, a 3xx taken as
// the answer, and no headers beyond the ones `send` names.
struct Client {
  std::chrono::milliseconds total_timeout;
};

// "无法初始化连接" when no client can be made.
Result<Client> client();

// The parsed reply of a 2xx, or the text for everything else. Only the session's token is
// used, and only for operations that need it.
Result<json::Value> send(const Client& client, std::string_view origin, Operation operation, const json::Value& body,
                         const std::optional<Session>& session);

}  // namespace tavo::workbench
