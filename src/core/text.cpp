#include "core/text.hpp"

#include <atomic>

namespace velmora::text {

namespace {

std::atomic<std::string (*)(const char*)> g_translate{nullptr};
std::atomic<std::string (*)(const char*, const char*, std::uint64_t)> g_translate_plural{nullptr};

std::string with_count(std::string text, std::uint64_t n) {
  const std::string count = std::to_string(n);
  for (std::size_t at = text.find("{n}"); at != std::string::npos; at = text.find("{n}", at + count.size())) {
    text.replace(at, 3, count);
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
  return with_count(translate ? translate(singular, plural, n) : std::string(n == 1 ? singular : plural), n);
}

}  // namespace velmora::text
