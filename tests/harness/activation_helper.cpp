// A plain window of one colour that covers the screen's middle, for tests of bringing the
// program's window forward. Each click on it asks the desktop for an activation token
// through GTK's launch context, as a launcher or a panel does for the program it starts or
// activates (under Wayland: xdg-activation-v1, tied to the click's serial and this window),
// and prints "token <token>" on standard output. It also prints "focus in" and "focus out"
// as its window gains and loses the keyboard focus.
//
//   velmora-activation-helper [--colour RRGGBB] [--size WIDTHxHEIGHT]
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton*, gpointer) {
  GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gtk_widget_get_display(widget));
  GAppInfo* info = g_app_info_create_from_commandline("true", "velmora-activation-helper", G_APP_INFO_CREATE_NONE, nullptr);
  char* token = g_app_launch_context_get_startup_notify_id(G_APP_LAUNCH_CONTEXT(context), info, nullptr);
  const std::string line = std::string("token ") + (token ? token : "");
  say(line.c_str());
  g_free(token);
  g_clear_object(&info);
  g_object_unref(context);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string colour = "ff00ff";
  int width = 900, height = 700;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--colour") == 0) colour = argv[i + 1];
    if (std::strcmp(argv[i], "--size") == 0) std::sscanf(argv[i + 1], "%dx%d", &width, &height);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Cover");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "window { background: #" + colour + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_add_events(window, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("focus in");
                     return FALSE;
                   }), nullptr);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     say("focus out");
                     return FALSE;
                   }), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_widget_show(window);
  say("shown");
  gtk_main();
  return 0;
}
