#pragma once
// Calls from pages to the shell: `window.velmoraHost.invoke(command, args)` in any frame of
// any view, reported with the caller as the host observed it, answered by a promise.

#include <functional>
#include <string>

#include "core/access_policy.hpp"
#include "core/json.hpp"

namespace velmora::host {

class Application;

// The answer to one call: call exactly one of the two, once, from any thread. A reply
// dropped without an answer rejects the call.
struct BridgeReply {
  std::function<void(const json::Value& result)> resolve{};
  std::function<void(std::string message)> reject{};
};

// `args` is the call's argument object, or null when the page passed none.
using BridgeHandler = std::function<void(Application& app, const access::CallerIdentity& caller,
                                         std::string command, json::Value args, BridgeReply reply)>;

// The application's own requests carry the client header with the secret; requests to
// any other host never do. An empty secret adds no header.
struct ClientHeader {
  std::string app_scheme{};  // "https"
  std::string app_host{};    // as serialised, "chat.example.com"
  std::string secret{};
};

}  // namespace velmora::host
