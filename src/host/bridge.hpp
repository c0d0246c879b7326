#pragma once
// Calls from pages to the shell: `window.velmoraHost.invoke(command, args)` in any frame of
// any view, reported with the caller as the host observed it, answered by a promise.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/access_policy.hpp"
#include "core/json.hpp"

namespace velmora::host {

class Application;

// The answer to one call, passed on by moving it. Answer once, with resolve or reject, from
// any thread; later answers do nothing. A reply dropped without an answer rejects the call,
// so no page waits forever.
class BridgeReply {
 public:
  // The rejection of a call nobody answered.
  static constexpr std::string_view kNoAnswer = "the host gave no answer";

  // Where the answer goes; each host has its own.
  class Destination {
   public:
    virtual ~Destination() = default;
    // Called once: `resolved` with the result as JSON text, else with the rejection's message.
    virtual void answer(bool resolved, std::string text) = 0;
  };

  explicit BridgeReply(std::unique_ptr<Destination> destination) : m_destination(std::move(destination)) {}
  BridgeReply(BridgeReply&&) noexcept = default;
  BridgeReply& operator=(BridgeReply&& other) noexcept {
    if (this != &other) {
      drop();
      m_destination = std::move(other.m_destination);
    }
    return *this;
  }
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  ~BridgeReply() { drop(); }

  void resolve(const json::Value& result) { finish(true, result.dump()); }
  void reject(std::string message) { finish(false, std::move(message)); }

 private:
  void drop() { finish(false, std::string(kNoAnswer)); }
  void finish(bool resolved, std::string text) {
    if (auto destination = std::move(m_destination)) destination->answer(resolved, std::move(text));
  }

  std::unique_ptr<Destination> m_destination;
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
