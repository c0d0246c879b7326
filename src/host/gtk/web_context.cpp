#include "host/gtk/web_context.hpp"

#include <algorithm>
#include <system_error>

#include "core/identity.hpp"
#include "host/gtk/local_scheme.hpp"

namespace velmora::gtk {

namespace {

constexpr const char* kHunspellDirectory = "/usr/share/hunspell";

std::string user_directory(const char* base) {
  return (std::filesystem::path(base) / std::string(identity::kIdentifier)).string();
}

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const auto languages = spell_checking_languages(names, kHunspellDirectory);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (languages.empty()) return;  // the engine then uses its own default
  std::vector<const char*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
}

// Accept-Language and navigator.languages follow the user's languages.
void set_preferred_languages(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const char* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const auto tags = preferred_languages(names);
  std::vector<const char*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

namespace {

// Set on a context once its spell checking is decided (scheduled, or switched off).
GQuark spell_checking_decided() {
  static const GQuark quark = g_quark_from_static_string("velmora-spell-checking");
  return quark;
}

}  // namespace

void disable_spell_checking(WebKitWebContext* context) {
  g_object_set_qdata(G_OBJECT(context), spell_checking_decided(), GINT_TO_POINTER(1));
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
}

void enable_spell_checking_later(WebKitWebContext* context) {
  if (g_object_get_qdata(G_OBJECT(context), spell_checking_decided())) return;
  g_object_set_qdata(G_OBJECT(context), spell_checking_decided(), GINT_TO_POINTER(1));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        enable_spell_checking(WEBKIT_WEB_CONTEXT(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(context), g_object_unref);
}

std::vector<std::string> preferred_languages(const std::vector<std::string>& language_names) {
  std::vector<std::string> tags;
  for (const std::string& name : language_names) {
    // "de_DE.UTF-8@euro" → "de-DE"
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::ranges::replace(tag, '_', '-');
    if (std::ranges::find(tags, tag) == tags.end()) tags.push_back(std::move(tag));
  }
  // Without a language of the user's (LANG unset, or C) the engine would send "C", which
  // names no language: the shell's own texts are English then, and so is the request.
  if (tags.empty()) tags.emplace_back("en");
  return tags;
}

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& language_names,
                                                  const std::filesystem::path& dictionaries) {
  std::vector<std::string> languages;
  for (const std::string& name : language_names) {
    // "de_DE.UTF-8@euro" → "de_DE"
    const std::string language = name.substr(0, name.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") continue;
    if (std::ranges::find(languages, language) != languages.end()) continue;
    std::error_code error;
    if (!std::filesystem::exists(dictionaries / (language + ".dic"), error)) continue;
    languages.push_back(language);
  }
  return languages;
}

glib::GObjectPtr<WebKitWebContext> create_web_context() {
  const std::string data = user_directory(g_get_user_data_dir());
  const std::string cache = user_directory(g_get_user_cache_dir());
  auto manager = glib::adopt(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                       "base-cache-directory", cache.c_str(), nullptr));
  // Cookies are the login: keep them in a file rather than in memory only.
  const std::string cookies = (std::filesystem::path(data) / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  auto context = glib::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  // One application, no back and forward between sites: smaller memory caches and a
  // smaller back/forward cache than a browser's, still with the disk cache, so the
  // application's files are not fetched again at every start.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  set_preferred_languages(context.get());
  register_local_scheme(context.get());
  return context;
}

}  // namespace velmora::gtk
