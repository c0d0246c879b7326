/*
 * Maps each MenuAction to the item name that the content view's menu filter matches on, and
 * decides from that name whether an item stays. keep_item takes the exact keep-list names first,
 * and otherwise any name containing "spell" in any case. So "spellingGuess", "ignoreSpelling",
 * "learnSpelling" and "noSpellingGuessesFound" are kept, while "inspectElement" and "reload" are
 * dropped.
 */
#include "core/context_menu.hpp"

#include <algorithm>
#include <string>

#include "core/ascii.hpp"

namespace velmora::context_menu {

// Each enumerator has a case; the final return is reached only by a value outside the enum, which
// then reads like none.
std::string_view item_name(MenuAction action) {
  switch (action) {
    case MenuAction::none: return "";
    case MenuAction::undo: return "undo";
    case MenuAction::redo: return "redo";
    case MenuAction::cut: return "cut";
    case MenuAction::copy: return "copy";
    case MenuAction::paste: return "paste";
    // Several names differ from their enumerators (paste_as_plain_text gives
    // "pasteAndMatchStyle"). kKeepList matches these exact strings, so renaming one here changes
    // whether the item is kept.
    case MenuAction::paste_as_plain_text: return "pasteAndMatchStyle";
    case MenuAction::delete_selection: return "delete";
    case MenuAction::select_all: return "selectAll";
    case MenuAction::insert_emoji: return "emoji";
    case MenuAction::input_methods: return "inputMethods";
    case MenuAction::unicode: return "insertUnicodeCharacter";
    case MenuAction::open_link: return "openLink";
    case MenuAction::open_link_in_new_window: return "openLinkInNewWindow";
    case MenuAction::download_link: return "saveLinkAs";
    case MenuAction::copy_link: return "copyLinkLocation";
    case MenuAction::open_image_in_new_window: return "openImageInNewWindow";
    case MenuAction::download_image: return "saveImageAs";
    case MenuAction::copy_image: return "copyImage";
    case MenuAction::copy_image_url: return "copyImageLocation";
    case MenuAction::open_frame_in_new_window: return "openFrameInNewWindow";
    case MenuAction::back: return "back";
    case MenuAction::forward: return "forward";
    case MenuAction::stop: return "stop";
    case MenuAction::reload: return "reload";
    case MenuAction::spelling_guess: return "spellingGuess";
    case MenuAction::no_guesses_found: return "noSpellingGuessesFound";
    case MenuAction::ignore_spelling: return "ignoreSpelling";
    case MenuAction::learn_spelling: return "learnSpelling";
    case MenuAction::ignore_grammar: return "ignoreGrammar";
    case MenuAction::font_menu: return "font";
    case MenuAction::bold: return "bold";
    case MenuAction::italic: return "italic";
    case MenuAction::underline: return "underline";
    case MenuAction::outline: return "outline";
    case MenuAction::inspect_element: return "inspectElement";
    case MenuAction::open_media_in_new_window: return "openMediaInNewWindow";
    case MenuAction::copy_media_link: return "copyMediaLink";
    case MenuAction::toggle_media_controls: return "showControls";
    case MenuAction::toggle_media_loop: return "loop";
    case MenuAction::enter_fullscreen: return "fullscreen";
    case MenuAction::play: return "play";
    case MenuAction::pause: return "pause";
    case MenuAction::mute: return "mute";
    case MenuAction::download_media: return "saveMediaAs";
  }
  return "";
}

bool keep_item(std::string_view name) {
  if (std::ranges::find(kKeepList, name) != kKeepList.end()) return true;
  // Lower-casing makes the substring test case-blind: "ignoreSpelling" becomes "ignorespelling",
  // which contains "spell".
  return ascii::to_lower(name).find("spell") != std::string::npos;
}

}  // namespace velmora::context_menu
