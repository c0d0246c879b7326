// The program's texts through the installed translator: English without one, counted texts
// and named values filled in after translation, and the shell's pages given their texts.
#include <gtest/gtest.h>

#include <string>

#include "core/page_texts.hpp"
#include "core/text.hpp"

namespace velmora {
namespace {

// A translator that marks every text it translates, and picks plural forms as German does.
class MarkingTranslator : public testing::Test {
 protected:
  void SetUp() override {
    text::set_translator({
        .translate = [](const char* english) { return "<" + std::string(english) + ">"; },
        .translate_plural = [](const char* singular, const char* plural,
                               std::uint64_t n) { return "<" + std::string(n == 1 ? singular : plural) + ">"; },
    });
  }
  void TearDown() override { text::set_translator({nullptr, nullptr}); }
};

TEST(Translation, EnglishWithoutATranslator) {
  EXPECT_EQ(text::tr("Reload"), "Reload");
  EXPECT_EQ(text::tr_plural("{n} unread", "{n} unread", 1), "1 unread");
  EXPECT_EQ(text::tr_plural("Trying again in {n} second.", "Trying again in {n} seconds.", 0),
            "Trying again in 0 seconds.");
  EXPECT_EQ(text::tr_with("You have version {version}.", "version", "2.0.3"), "You have version 2.0.3.");
}

TEST_F(MarkingTranslator, ValuesAreFilledInAfterTranslation) {
  struct Row {
    std::string got;
    std::string expected;
  };
  const Row rows[] = {
      {text::tr("Reload"), "<Reload>"},
      {text::tr_plural("{n} second", "{n} seconds", 1), "<1 second>"},
      {text::tr_plural("{n} second", "{n} seconds", 12), "<12 seconds>"},
      // Every occurrence, and a value that itself looks like a field stays as it is.
      {text::tr_with("{v} and {v}", "v", "{v}"), "<{v} and {v}>"},
      // A translation without the field loses nothing and breaks nothing.
      {text::tr_with("no field", "v", "x"), "<no field>"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.expected);
}

TEST_F(MarkingTranslator, PagesGetTheirTextsAndNothingCanEndTheBlock) {
  const std::string page = std::string("<head>") + std::string(page_texts::kEmptyBlock) + "</head>";
  const std::string filled = page_texts::with_texts(page, "titlebar.html");
  EXPECT_NE(filled.find(R"("Minimize":"<Minimize>")"), std::string::npos) << filled;
  // A translation holding "</script>" cannot close the block early.
  text::set_translator({.translate = [](const char*) { return std::string("</script><b>"); },
                        .translate_plural = [](const char*, const char*, std::uint64_t) { return std::string(); }});
  const std::string hostile = page_texts::with_texts(page, "titlebar.html");
  EXPECT_EQ(hostile.find("</script><b>"), std::string::npos) << hostile;
  EXPECT_NE(hostile.find(R"("Close":"<\/script><b>")"), std::string::npos) << hostile;
  SetUp();
  // The offline page's countdown: one form for each count the page shows.
  const std::string offline = page_texts::texts_json("offline.html");
  EXPECT_NE(offline.find(R"("<Trying again in 1 second.>","<Trying again in 2 seconds.>")"), std::string::npos);
  // A page without a block, or without texts, is served as it is.
  EXPECT_EQ(page_texts::with_texts("<p>no block</p>", "titlebar.html"), "<p>no block</p>");
  EXPECT_EQ(page_texts::texts_json("index.html"), "{}");
}

}  // namespace
}  // namespace velmora
