/*
 * Builds a JSON object, for each shell page, mapping its English texts to their translations, and
 * writes it into the page's empty texts block. A static table lists each page's plain and counted
 * texts. texts_json looks the page up, and with_texts escapes the JSON for a script element and
 * splices it in.
 */
#include "core/page_texts.hpp"

#include <array>
#include <span>
#include <vector>

#include "core/json.hpp"
#include "core/text.hpp"

namespace velmora::page_texts {

namespace {

using text::N_;
using text::N_plural;

struct PageTexts {
  std::string_view page;
  // Each English string is both the JSON key and the text handed to tr for translation.
  std::vector<const char*> texts;
  std::vector<text::PluralText> counted;
};

const std::array<PageTexts, 2>& pages() {
  static const std::array<PageTexts, 2> kPages{{
      {"titlebar.html", {N_("Minimize"), N_("Maximize"), N_("Restore"), N_("Close")}, {}},
      {"offline.html",
       {N_("Can't reach Velmora"), N_("Check your connection or the company network."), N_("Try again now"), N_("Trying again now."),
        N_("Velmora stopped"),
        N_("Something went wrong and the application stopped. Reload it when you are ready."), N_("Reload")},
       {N_plural("Trying again in {n} second.", "Trying again in {n} seconds.")}},
  }};
  return kPages;
}

void add_member(std::string& json, const char* english, const std::string& value) {
  // Only the opening brace gives size 1, so a comma goes before every member except the first.
  if (json.size() > 1) json += ',';
  // A key that json::string_literal cannot write becomes an empty string, so the object stays
  // well-formed.
  json += json::string_literal(english).value_or("\"\"") + ':' + value;
}

}  // namespace

std::string texts_json(std::string_view page) {
  std::string json = "{";
  for (const PageTexts& texts : pages()) {
    if (texts.page != page) continue;
    for (const char* english : texts.texts) {
      add_member(json, english, json::string_literal(text::tr(english)).value_or("\"\""));
    }
    for (const text::PluralText& counted : texts.counted) {
      std::string forms = "[";
      // Counts run from 0 through kLargestCount inclusive, so with 60 the array holds 61 forms,
      // and index n holds the form for count n.
      for (int n = 0; n <= kLargestCount; ++n) {
        if (n > 0) forms += ',';
        forms += json::string_literal(text::tr_plural(counted.singular, counted.plural, n)).value_or("\"\"");
      }
      // A counted text is keyed by its plural English form.
      add_member(json, counted.plural, forms + ']');
    }
  }
  return json + '}';
}

std::string with_texts(std::string html, std::string_view page) {
  // Only the first occurrence of the empty block is filled.
  const std::size_t at = html.find(kEmptyBlock);
  if (at == std::string::npos) return html;
  std::string block(kEmptyBlock);
  // A translation cannot end the block early: "</" is written "<\/" in the JSON text.
  std::string json = texts_json(page);
  // The search resumes at slash + 3, just past the inserted "<\/", so replaced text is never
  // matched again.
  for (std::size_t slash = json.find("</"); slash != std::string::npos; slash = json.find("</", slash + 3)) {
    json.replace(slash, 2, "<\\/");
  }
  block.replace(block.find("{}"), 2, json);
  html.replace(at, kEmptyBlock.size(), block);
  return html;
}

}  // namespace velmora::page_texts
