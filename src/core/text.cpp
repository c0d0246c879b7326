/*
 * Routes the program's texts through the installed translator and fills named fields. The two
 * lookups sit in atomic function pointers, each read once per call. An unset pointer means the
 * English text, with the singular chosen only for n == 1.
 */
#include "core/text.hpp"

#include <atomic>

namespace velmora::text {

namespace {

std::atomic<std::string (*)(const char*)> g_translate{nullptr};
std::atomic<std::string (*)(const char*, const char*, std::uint64_t)> g_translate_plural{nullptr};

std::string replaced(std::string text, std::string_view name, std::string_view value) {
  const std::string field = "{" + std::string(name) + "}";
  // Searching resumes after the inserted value, so a value that itself contains the field is not
  // replaced again: tr_with("Open {file}", "file", "a.txt") gives "Open a.txt".
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
  return text;
}

}  // namespace

void set_translator(Translator translator) {
  g_translate = translator.translate;
  g_translate_plural = translator.translate_plural;
}

std::string tr(const char* english) {
  const auto translate = g_translate.load();
  return translate ? translate(english) : std::string(english);
}

std::string tr_plural(const char* singular, const char* plural, std::uint64_t n) {
  const auto translate = g_translate_plural.load();
  return replaced(translate ? translate(singular, plural, n) : std::string(n == 1 ? singular : plural), "n",
                  std::to_string(n));
}

std::string tr_with(const char* english, std::string_view name, std::string_view value) {
  return replaced(tr(english), name, value);
}

}  // namespace velmora::text
