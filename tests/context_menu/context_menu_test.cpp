// Which default context-menu items the content view keeps, by engine action.

#include <gtest/gtest.h>

#include <set>

#include "core/context_menu.hpp"

namespace velmora::context_menu {
namespace {

// The loop visits every value from 0 through download_media, so it covers the enum only while
// download_media is its highest value. Each action's name must pass keep_item exactly when the
// action is in this set, so a renamed item or a newly kept action fails here.
TEST(ContextMenuNames, ExactlyTheEditingLinkImageAndSpellingItemsAreKept) {
  const std::set<MenuAction> kept = {
      MenuAction::undo,          MenuAction::redo,           MenuAction::cut,
      MenuAction::copy,          MenuAction::paste,          MenuAction::paste_as_plain_text,
      MenuAction::select_all,    MenuAction::insert_emoji,   MenuAction::copy_link,
      MenuAction::copy_image,    MenuAction::spelling_guess, MenuAction::no_guesses_found,
      MenuAction::ignore_spelling, MenuAction::learn_spelling,
  };
  for (int i = 0; i <= static_cast<int>(MenuAction::download_media); ++i) {
    const auto action = static_cast<MenuAction>(i);
    SCOPED_TRACE(std::string(item_name(action)));
    EXPECT_EQ(keep_item(item_name(action)), kept.contains(action));
  }
}

TEST(ContextMenuNames, KeepListIsExactAndCaseSensitiveSpellingIsNot) {
  EXPECT_EQ(item_name(MenuAction::paste_as_plain_text), "pasteAndMatchStyle");
  EXPECT_EQ(item_name(MenuAction::copy_link), "copyLinkLocation");
  // Kept names match exactly: other case, a trailing space or an unlisted neighbour is refused,
  // while names with spelling in them pass in capitals or mid-word.
  EXPECT_FALSE(keep_item("Copy"));
  EXPECT_FALSE(keep_item("copy "));
  EXPECT_FALSE(keep_item("copyImageLocation"));
  EXPECT_TRUE(keep_item("SPELLCHECK"));
  EXPECT_TRUE(keep_item("checkSpellingWhileTyping"));
}

}  // namespace
}  // namespace velmora::context_menu
