#pragma once
// The one web context both views share: persistent website data, the web-process sandbox,
// spell checking, and the local page scheme.

#include <filesystem>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "glib/gobject_ptr.hpp"

namespace velmora::gtk {

// Website data (cookies, storage) under $XDG_DATA_HOME/<identifier>, cache under
// $XDG_CACHE_HOME/<identifier>: logins survive restarts. Spell checking is not on yet.
glib::GObjectPtr<WebKitWebContext> create_web_context();

// Switches spell checking on in `context` with the user's dictionaries, once, from the main
// loop when it has nothing else to do; later calls do nothing. Loading the dictionaries
// takes the UI thread about 0.1 s, and nothing needs them before a page has committed and
// can take typing: the views call this as their pages commit.
void enable_spell_checking_later(WebKitWebContext* context);

// The user's languages (as g_get_language_names lists them, most preferred first) as
// language tags for the engine ("de_DE.UTF-8" → "de-DE"), without "C", "POSIX" and
// duplicates; "en" when none is left.
std::vector<std::string> preferred_languages(const std::vector<std::string>& language_names);

// Switches spell checking off in `context` for good: enable_spell_checking_later does
// nothing from now on.
void disable_spell_checking(WebKitWebContext* context);

// The dictionaries to check spelling with: each of the user's languages (as
// g_get_language_names lists them, most preferred first) that has a hunspell dictionary
// in `dictionaries`, as "en_US"; "C", "POSIX" and duplicates are left out.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& language_names,
                                                  const std::filesystem::path& dictionaries);

}  // namespace velmora::gtk
