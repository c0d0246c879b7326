#pragma once
// Default context-menu items by the names the content view's menu filter works with, and
// the filter's keep rule. The host maps its engine's stock actions onto MenuAction.

#include <array>
#include <string_view>

namespace velmora::context_menu {

enum class MenuAction {
  none,  // separators and items the page or the host added itself
  undo,
  redo,
  cut,
  copy,
  paste,
  paste_as_plain_text,
  delete_selection,
  select_all,
  insert_emoji,
  input_methods,
  unicode,
  open_link,
  open_link_in_new_window,
  download_link,
  copy_link,
  open_image_in_new_window,
  download_image,
  copy_image,
  copy_image_url,
  open_frame_in_new_window,
  back,
  forward,
  stop,
  reload,
  spelling_guess,
  no_guesses_found,
  ignore_spelling,
  learn_spelling,
  ignore_grammar,
  font_menu,
  bold,
  italic,
  underline,
  outline,
  inspect_element,
  open_media_in_new_window,
  copy_media_link,
  toggle_media_controls,
  toggle_media_loop,
  enter_fullscreen,
  play,
  pause,
  mute,
  download_media,
};

// The names kept in the content view's menu; exact, case-sensitive matches.
inline constexpr std::array<std::string_view, 10> kKeepList = {
    "undo",  "redo",     "cut",   "copy",             "paste", "pasteAndMatchStyle",
    "selectAll", "emoji", "copyLinkLocation", "copyImage"};

// The item's name: "copy", "pasteAndMatchStyle", "copyLinkLocation", "spellingGuess",
// "inspectElement", ...; "" for MenuAction::none.
std::string_view item_name(MenuAction action);

// True when `name` is on the keep list, or contains "spell" once lower-cased (spelling
// suggestions and the ignore/learn spelling items).
bool keep_item(std::string_view name);

}  // namespace velmora::context_menu
