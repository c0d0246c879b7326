// SemVer 2.0.0 parsing and precedence against the outside corpus (validity list, the
// standard's own examples, a strict subset of another implementation's fixtures), plus the
// cases the corpus lacks: our 64-bit limit, "v" prefixes, whitespace, and the build
// tie-break the update check relies on.
#include "core/semver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "core/json.hpp"

namespace velmora::semver {
namespace {

json::Value load(const std::string& name) {
  std::ifstream in(std::string(VELMORA_TESTDATA_DIR) + "/semver/" + name);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto data = json::parse_strict(text);
  EXPECT_TRUE(data.has_value()) << name;
  return data.value_or(json::Value{});
}

Version must_parse(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message);
  return v.value_or(Version{});
}

TEST(SemVerCorpus, ValidityList) {
  const auto corpus = load("validity_corpus.json");
  int valid = 0, invalid = 0, total_valid = 0, total_invalid = 0;
  for (const char* set : {"valid", "valid_extra_from_pg_semver"}) {
    for (const auto& text : corpus[set]) {
      ++total_valid;
      const auto v = parse(text.get<std::string>());
      if (v && v->to_string() == text.get<std::string>()) {
        ++valid;
      } else {
        ADD_FAILURE() << "refused or misprinted valid " << text;
      }
    }
  }
  for (const auto& text : corpus["invalid"]) {
    ++total_invalid;
    if (!parse(text.get<std::string>())) {
      ++invalid;
    } else {
      ADD_FAILURE() << "accepted invalid " << text;
    }
  }
  // Policy: numbers beyond 64 bits are refused with a reason rather than wrapped.
  for (const auto& text : corpus["valid_exceeds_64bit"]) {
    const auto v = parse(text.get<std::string>());
    ASSERT_FALSE(v.has_value());
    EXPECT_NE(v.error().message.find("too large"), std::string::npos);
  }
  std::cout << "validity corpus: valid accepted " << valid << "/" << total_valid
            << ", invalid refused " << invalid << "/" << total_invalid
            << ", beyond 64 bits refused by policy\n";
}

TEST(SemVerCorpus, StandardExamplesAndChains) {
  const auto examples = load("spec_examples.json");
  for (const char* set : {"valid_prerelease_examples_item9", "valid_build_metadata_examples_item10"}) {
    for (const auto& text : examples[set]) must_parse(text.get<std::string>());
  }
  int pairs = 0;
  for (const auto& chain : examples["ascending_chains"]) {
    const auto& versions = chain["versions"];
    for (std::size_t i = 0; i < versions.size(); ++i) {
      for (std::size_t j = i + 1; j < versions.size(); ++j) {
        const std::string a = versions[i], b = versions[j];
        SCOPED_TRACE(a + " < " + b);
        EXPECT_EQ(compare_precedence(must_parse(a), must_parse(b)), std::strong_ordering::less);
        EXPECT_EQ(compare_precedence(must_parse(b), must_parse(a)), std::strong_ordering::greater);
        ++pairs;
      }
    }
  }
  EXPECT_EQ(pairs, 38);
  std::cout << "ordered pairs from the standard's chains: " << pairs << "\n";
}

TEST(SemVerCorpus, NodeFixtures) {
  const auto fixtures = load("node_semver_fixtures.json");
  int greater = 0, equal = 0, parsed = 0;
  for (const auto& row : fixtures["greater_than"]) {
    const std::string a = row[0], b = row[1];
    SCOPED_TRACE(a + " > " + b);
    EXPECT_EQ(compare_precedence(must_parse(a), must_parse(b)), std::strong_ordering::greater);
    EXPECT_EQ(compare_with_build(must_parse(b), must_parse(a)), std::strong_ordering::less);
    ++greater;
  }
  for (const auto& row : fixtures["equal_precedence"]) {
    const std::string a = row[0], b = row[1];
    SCOPED_TRACE(a + " == " + b);
    EXPECT_EQ(compare_precedence(must_parse(a), must_parse(b)), std::strong_ordering::equal);
    EXPECT_NE(must_parse(a), must_parse(b));
    ++equal;
  }
  for (const auto& row : fixtures["parsed"]) {
    const std::string text = row["version"];
    SCOPED_TRACE(text);
    const Version v = must_parse(text);
    EXPECT_EQ(v.major, row["major"].get<std::uint64_t>());
    EXPECT_EQ(v.minor, row["minor"].get<std::uint64_t>());
    EXPECT_EQ(v.patch, row["patch"].get<std::uint64_t>());
    std::vector<std::string> prerelease;
    for (const auto& id : row["prerelease"]) {
      prerelease.push_back(id.is_number() ? std::to_string(id.get<std::uint64_t>()) : id.get<std::string>());
    }
    EXPECT_EQ(v.prerelease, prerelease);
    EXPECT_EQ(v.build, row["build"].get<std::vector<std::string>>());
    ++parsed;
  }
  std::cout << "node fixtures: greater_than " << greater << ", equal_precedence " << equal
            << ", parsed " << parsed << "\n";
}

TEST(SemVer, RefusesWhatTheCorpusDoesNotCover) {
  const char* rows[] = {
      "v1.2.3",                  // the caller strips "v"
      "V1.2.3",
      " 1.2.3",                  // no surrounding whitespace
      "1.2.3 ",
      "1.2.3\n",
      "18446744073709551616.0.0", // 2^64
      "1.2.3-01",                // leading zero in a numeric pre-release identifier
      "1.2.3-",                  // empty pre-release
      "1.2.3+",                  // empty build
      "1.2.3-a.",                // trailing empty identifier
      "1.2.3+a..b",
      "1..3",
      "1.2.",
      ".1.2",
      "1.2.3-\xC3\xA9",          // non-ASCII identifier
      "\xEF\xBC\x91.2.3",        // fullwidth digit one
      "1.2.3-a b",
      "",
  };
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse(text).has_value());
  }
  // The largest value that fits is accepted and printed back unchanged.
  EXPECT_EQ(must_parse("18446744073709551615.0.0").to_string(), "18446744073709551615.0.0");
  // Leading zeros are fine in build metadata and in alphanumeric pre-release identifiers.
  EXPECT_EQ(must_parse("1.0.0-0a+001").to_string(), "1.0.0-0a+001");
}

TEST(SemVer, NumericPrereleaseIdentifiersCompareByValueAtAnyLength) {
  // Beyond 64 bits: compared as numbers without overflow.
  EXPECT_EQ(compare_precedence(must_parse("1.0.0-99999999999999999999"),
                               must_parse("1.0.0-100000000000000000000")),
            std::strong_ordering::less);
}

TEST(SemVer, BuildMetadataBreaksTiesOnly) {
  struct Row {
    const char* lower;
    const char* higher;
  };
  const Row rows[] = {
      {"2.0.2", "2.0.2+1"},                 // without build ranks below with it
      {"2.0.2+1", "2.0.2+2"},
      {"2.0.2+2", "2.0.2+10"},              // numeric identifiers by value
      {"2.0.2+10", "2.0.2+a"},              // numeric below alphanumeric
      {"2.0.2+B", "2.0.2+a"},               // ASCII order
      {"2.0.2+a", "2.0.2+a.1"},             // longer list ranks higher
      {"2.0.2+01", "2.0.2+1"},              // same value, text decides
      {"2.0.2-rc.1+zzz", "2.0.2-rc.2"},     // precedence first: build never outranks it
      {"2.0.2+zzz", "2.0.3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lower) + " < " + row.higher);
    const Version lower = must_parse(row.lower), higher = must_parse(row.higher);
    EXPECT_EQ(compare_with_build(lower, higher), std::strong_ordering::less);
    EXPECT_EQ(compare_with_build(higher, lower), std::strong_ordering::greater);
  }
  EXPECT_EQ(compare_with_build(must_parse("2.0.2+a.1"), must_parse("2.0.2+a.1")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace velmora::semver
