#pragma once
// Native message dialogs. Showing one never blocks the caller: the answer arrives later,
// on the main thread, through the callback.

#include <functional>
#include <string>

namespace velmora::host {

enum class DialogKind { info, warning, error };
enum class DialogButtons { ok, ok_cancel, yes_no };

struct DialogRequest {
  std::string title;
  std::string text;
  DialogKind kind = DialogKind::info;
  DialogButtons buttons = DialogButtons::ok;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `answer` receives true for OK/Yes and false for Cancel/No or a dismissed dialog. It is
  // called exactly once. Any thread may call this; the dialog is shown from the main loop.
  virtual void show(DialogRequest request, std::function<void(bool accepted)> answer) = 0;
};

}  // namespace velmora::host
