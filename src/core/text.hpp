#pragma once
// The program's own texts in the user's language. Every text is written in English in the
// source and looked up in the translations the platform installs (set_translator); until
// then, and for a text that has no translation, the English text itself is used.
//
// Texts are marked where they are written, so that the translation catalogue can be
// gathered from the sources: tr("..."), tr_with("...", name, value) and
// tr_plural("...", "...", n) (xgettext's keywords tr, tr_with:1 and tr_plural:1,2), or N_("...") and N_plural("...", "...") for a text kept in a table
// and translated later.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::text {

// The platform's lookups: the translation of `english`, or the form of `singular`/`plural`
// for the count `n`; each answers the English text when it has no translation.
struct Translator {
  std::string (*translate)(const char* english);
  std::string (*translate_plural)(const char* singular, const char* plural, std::uint64_t n);
};

// Installs the lookup for the whole program; set once at start, before other threads run.
void set_translator(Translator translator);

// `english` in the user's language.
std::string tr(const char* english);

// The form of `singular`/`plural` that the user's language takes for `n`, with every "{n}"
// in it replaced by n.
std::string tr_plural(const char* singular, const char* plural, std::uint64_t n);

// `english` in the user's language, with every "{<name>}" in it replaced by `value`.
std::string tr_with(const char* english, std::string_view name, std::string_view value);

// Mark a text, or a counted text's two English forms, for the catalogue without translating
// it here (xgettext's keywords N_ and N_plural:1,2).
constexpr const char* N_(const char* english) { return english; }
struct PluralText {
  const char* singular;
  const char* plural;
};
constexpr PluralText N_plural(const char* singular, const char* plural) { return {singular, plural}; }

}  // namespace velmora::text
