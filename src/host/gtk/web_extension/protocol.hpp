#pragma once
// What the UI process and the web-process extension say to each other. Both sides include
// this header; it needs nothing but GLib.
//
// Start-up data (set on the web context, handed to the extension once per web process):
//   a{sv} with "app-scheme" (s), "app-host" (s), "client-secret" (s); the host as the URL
//   parser serialises it ("chat.example.com", "127.0.0.1", "[::1]"), which is the form the
//   module compares request hosts in.
// A page's call, web process -> UI process, sent with the page and awaiting a reply:
//   name kInvokeMessage, parameters (command s, JSON arguments s, URL of the calling
//   document s (empty when its origin is not its URL's own), page id t, is main frame b)
// The answer, UI process -> web process, as the reply to that message:
//   name kReplyMessage, parameters (resolved b, JSON result or error text s)

#include <glib.h>

#include <cstddef>

namespace velmora::web_extension {

inline constexpr char kStartupDataType[] = "a{sv}";
inline constexpr char kAppSchemeKey[] = "app-scheme";
inline constexpr char kAppHostKey[] = "app-host";
inline constexpr char kClientSecretKey[] = "client-secret";

inline constexpr char kInvokeMessage[] = "velmora.invoke";
inline constexpr char kInvokeType[] = "(ssstb)";
inline constexpr char kReplyMessage[] = "velmora.reply";
inline constexpr char kReplyType[] = "(bs)";

// Bounds on one call, kept by the web process and checked again by the UI process: the
// command name's length and the length of the arguments' JSON text, in bytes.
inline constexpr std::size_t kMaxCommandBytes = 64;
inline constexpr std::size_t kMaxArgumentsBytes = 1024 * 1024;

// The header that marks the application's own requests.
inline constexpr char kClientHeader[] = "X-Velmora-Client";

}  // namespace velmora::web_extension
