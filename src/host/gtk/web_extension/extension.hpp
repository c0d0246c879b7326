#pragma once
// The web-process side of the host: the page bridge in every frame and the client header
// on the application's requests. Runs inside each web process of the shell's web context.

#include <webkit2/webkit-web-extension.h>

#include <string>

namespace velmora::web_extension {

struct Settings {
  std::string app_scheme;     // "https"
  std::string app_host;       // as serialised: "chat.example.com", "[::1]"
  std::string client_secret;  // empty: no header is set or removed
};

// Reads the start-up data; a missing or mistyped entry stays empty.
Settings unpack_settings(GVariant* data);

// Installs `window.velmoraHost` in the main world of every frame of every page.
//
// A call is judged by the document that made it, and this process is the only one that
// knows which document that is. The rule, which every call passes before it leaves:
//
// - Each document gets its own `invoke`, bound to its frame and to that document's place
//   in the frame's sequence of documents (each new window object starts the next one). A
//   binding whose document is no longer its frame's current document is dead: its calls
//   are rejected here and never reach the UI process. So a page that kept the `invoke` of
//   a child it could script (an about:blank or srcdoc child shares its creator's origin)
//   cannot call it once the child has been sent to another address. A call made while a
//   navigation is still loading comes from the document still shown and is judged as that
//   document's; when its answer comes after the document was replaced, the promise is
//   rejected instead of settled with it.
// - The identity sent with a call is the URL of the calling document, read when the call
//   is made (history.pushState and fragment changes move it, never across origins), and
//   only when the document's origin is the one that URL names. A document whose origin is
//   opaque (sandboxed frames, data: documents) or not its address's own (about:blank,
//   about:srcdoc and blob: documents take their creator's) is sent without a URL, which
//   no grant matches. Origin and URL are read in a script world of this module's own,
//   where page scripts cannot replace what they read.
// - A frame that is gone takes its bindings with it: their calls are rejected.
// - Bounds: a command name of 1 to kMaxCommandBytes bytes without NUL, arguments of at
//   most kMaxArgumentsBytes as JSON text (both in protocol.hpp), and at most 256
//   unanswered calls per document; anything beyond is rejected here (the UI process
//   checks the first two again).
//
// What the page script cannot do (turn arguments into JSON: cycles, BigInt, nesting deeper
// than the engine's stack) rejects in the page before anything is sent.
void install_page_bridge(WebKitWebExtension* extension);
// Answers for the notification permission, in every document of every page, with that
// document's own grant (the web context grants the application's origin when the process
// starts): a request resolves at once, "granted" or "denied", never prompting, and the
// Permissions API says a frame's own state, not its top-level document's
// (static/notification_permission.js).
void install_notification_permission(WebKitWebExtension* extension);
// Sets the client header on application requests and strips it from all others.
void install_client_header(WebKitWebExtension* extension, Settings settings);

}  // namespace velmora::web_extension
