#pragma once
// The engine's context menu as the shell sees it: each stock action of WebKit under the
// name the keep-list uses (core/context_menu.hpp).

#include <webkit2/webkit2.h>

#include "core/context_menu.hpp"
#include "host/web_view.hpp"

namespace velmora::gtk {

// The keep-list's action for one of the engine's stock actions; none for an action of
// our own (CUSTOM) or none at all.
context_menu::MenuAction menu_action(WebKitContextMenuAction action);

// Hands `menu` to `hook`, which may remove items. True when nothing is left: the menu is
// then not shown at all rather than shown empty.
bool prune_context_menu(WebKitContextMenu* menu, const host::ContextMenuHook& hook);

}  // namespace velmora::gtk
