#pragma once
// Native message dialogs. Showing one never blocks the caller: the answer arrives later,
// on the main thread, through the callback.

#include <functional>
#include <string>

namespace velmora::host {

enum class DialogKind { info, warning, error };
// accept_decline: two buttons labelled by the request, the accepting one first and the
// default for Enter. In their labels an underscore marks the next letter as the button's
// access key ("_Later"); two underscores stand for one.
enum class DialogButtons { ok, ok_cancel, yes_no, accept_decline };

struct DialogRequest {
  std::string title;
  std::string text;
  DialogKind kind = DialogKind::info;
  DialogButtons buttons = DialogButtons::ok;
  std::string accept_label{};   // accept_decline only
  std::string decline_label{};  // accept_decline only
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `answer` receives true for OK/Yes/the accepting button and false for Cancel/No/the
  // declining button or a dialog dismissed with Escape or its close box. It is called
  // exactly once. Any thread may call this; the dialog is shown from the main loop.
  virtual void show(DialogRequest request, std::function<void(bool accepted)> answer) = 0;
};

}  // namespace velmora::host
