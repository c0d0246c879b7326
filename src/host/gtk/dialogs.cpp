/*
 * Builds a GTK message dialog for each request inside a task posted to the application, so show()
 * returns before the dialog exists. The dialog has no parent and runs no loop of its own; its
 * "response" handler turns the response into the answer, then destroys the dialog.
 */
#include "host/gtk/dialogs.hpp"

#include <gtk/gtk.h>

#include "glib/signals.hpp"

namespace velmora::gtk {

namespace {

GtkMessageType message_type(host::DialogKind kind) {
  switch (kind) {
    case host::DialogKind::info: return GTK_MESSAGE_INFO;
    case host::DialogKind::warning: return GTK_MESSAGE_WARNING;
    case host::DialogKind::error: return GTK_MESSAGE_ERROR;
  }
  // Only a value outside the listed kinds gets here, and it falls back to an info dialog.
  return GTK_MESSAGE_INFO;
}

GtkButtonsType buttons_type(host::DialogButtons buttons) {
  switch (buttons) {
    case host::DialogButtons::ok: return GTK_BUTTONS_OK;
    case host::DialogButtons::ok_cancel: return GTK_BUTTONS_OK_CANCEL;
    case host::DialogButtons::yes_no: return GTK_BUTTONS_YES_NO;
    // With no stock buttons, the two labelled buttons added later are the dialog's only ones.
    case host::DialogButtons::accept_decline: return GTK_BUTTONS_NONE;  // added by label
  }
  return GTK_BUTTONS_OK;
}

}  // namespace

void Dialogs::show(host::DialogRequest request, std::function<void(bool accepted)> answer) {
  m_app.post([request = std::move(request), answer = std::move(answer)]() mutable {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(request.kind),
                                               buttons_type(request.buttons), "%s", request.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    if (request.buttons == host::DialogButtons::accept_decline) {
      // In the order given; Escape and the close box answer GTK_RESPONSE_DELETE_EVENT.
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.accept_label.c_str(), GTK_RESPONSE_ACCEPT);
      gtk_dialog_add_button(GTK_DIALOG(dialog), request.decline_label.c_str(), GTK_RESPONSE_REJECT);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    }
    // The answer goes with the dialog.
    glib::connect(dialog, "response", [answer = std::move(answer)](GtkDialog* self, int response) {
      // Only OK, Yes and Accept count as accepted; Cancel, No, Reject and closing the dialog all
      // answer false.
      const bool accepted =
          response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
      answer(accepted);
      gtk_widget_destroy(GTK_WIDGET(self));
    }).forget();
    gtk_widget_show(dialog);
  });
}

}  // namespace velmora::gtk
