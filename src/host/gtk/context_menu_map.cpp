/*
 * Translates WebKit's context-menu stock actions into the keep-list's MenuAction values and lets a
 * shell hook edit a live engine menu through host::ContextMenu. menu_action maps one to one,
 * except where audio and video variants fold into one media action. EngineContextMenu names each
 * item by mapping its stock action, and removes items by position, both directly on the WebKit
 * menu. prune_context_menu wraps the menu, runs the hook and reports whether the menu is left
 * empty.
 */
#include "host/gtk/context_menu_map.hpp"

#include <string>

namespace velmora::gtk {

using context_menu::MenuAction;

MenuAction menu_action(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION: return MenuAction::none;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return MenuAction::open_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return MenuAction::open_link_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return MenuAction::download_link;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return MenuAction::copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return MenuAction::open_image_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return MenuAction::download_image;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return MenuAction::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return MenuAction::copy_image_url;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return MenuAction::open_frame_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return MenuAction::back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return MenuAction::forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return MenuAction::stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return MenuAction::reload;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return MenuAction::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return MenuAction::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return MenuAction::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return MenuAction::delete_selection;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return MenuAction::select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return MenuAction::input_methods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return MenuAction::unicode;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return MenuAction::spelling_guess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return MenuAction::no_guesses_found;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return MenuAction::ignore_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return MenuAction::learn_spelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return MenuAction::ignore_grammar;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return MenuAction::font_menu;
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return MenuAction::bold;
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return MenuAction::italic;
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return MenuAction::underline;
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return MenuAction::outline;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return MenuAction::inspect_element;
    // Video and audio variants of the same action share one MenuAction, so the keep-list cannot
    // keep one without the other.
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return MenuAction::open_media_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return MenuAction::copy_media_link;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return MenuAction::toggle_media_controls;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return MenuAction::toggle_media_loop;
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return MenuAction::enter_fullscreen;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return MenuAction::play;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return MenuAction::pause;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return MenuAction::mute;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return MenuAction::download_media;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return MenuAction::insert_emoji;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return MenuAction::paste_as_plain_text;
    // Custom items have no stock meaning and map to none, like the no-action entry.
    case WEBKIT_CONTEXT_MENU_ACTION_CUSTOM: return MenuAction::none;
  }
  // Reached only for a value the switch does not list, which then also counts as none.
  return MenuAction::none;
}

namespace {

// Adapts a WebKitContextMenu to host::ContextMenu by position; it holds the menu without owning a
// reference, so it must not outlive the menu.
class EngineContextMenu final : public host::ContextMenu {
 public:
  explicit EngineContextMenu(WebKitContextMenu* menu) : m_menu(menu) {}
  std::size_t size() const override { return webkit_context_menu_get_n_items(m_menu); }
  Result<std::string> item_name(std::size_t index) const override {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(m_menu, static_cast<guint>(index));
    // An index at or past the item count finds no item and yields an error rather than a name.
    if (!item) return fail("no menu item at " + std::to_string(index));
    // Separators carry no action and so no name.
    if (webkit_context_menu_item_is_separator(item)) return std::string();
    // The name comes from the mapped action, so a custom item gets the name of none, and video and
    // audio downloads share one name.
    return std::string(context_menu::item_name(menu_action(webkit_context_menu_item_get_stock_action(item))));
  }
  Result<void> remove(std::size_t index) override {
    // Positions shift after each removal: removing index 0 from a three-item menu moves the old
    // index 1 to 0, so a hook that removes several items should go from the end.
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(m_menu, static_cast<guint>(index));
    if (!item) return fail("no menu item at " + std::to_string(index));
    webkit_context_menu_remove(m_menu, item);
    return {};
  }

 private:
  WebKitContextMenu* m_menu;
};

}  // namespace

bool prune_context_menu(WebKitContextMenu* menu, const host::ContextMenuHook& hook) {
  // The wrapper is a local that lives only for the hook's call.
  EngineContextMenu wrapped(menu);
  hook(wrapped);
  // Counted after the hook: a hook that removes all three items of a three-item menu leaves zero
  // and gives true.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace velmora::gtk
