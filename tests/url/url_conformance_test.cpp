// The web-platform-tests URL data (testdata/url): every case of urltestdata.json,
// toascii.json, IdnaTestV2.json, IdnaTestV2-removed.json and urlencoded-parser-data.json,
// run the way the browser tests run them. Each test prints its pass count and names every
// failing case with what differed.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/form_urlencoded.hpp"
#include "core/url.hpp"

namespace velmora::url {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// JSON strings may hold lone UTF-16 surrogates ("a\ud900z"), which a browser turns into
// U+FFFD when the string reaches the URL constructor and which nlohmann refuses to read.
// They are rewritten to \ufffd before parsing; well-formed pairs are kept.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  const auto escape_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      if (!std::isxdigit(static_cast<unsigned char>(text[k]))) return -1;
    }
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    const int unit = escape_at(i);
    if (unit < 0) {  // another escape: copy it whole so that "\\u" is not misread
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    const int next = escape_at(i + 6);
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(text, i, 12);
      i += 12;
    } else {
      out += (high || low) ? std::string("\\ufffd") : text.substr(i, 6);
      i += 6;
    }
  }
  return out;
}

json load(const std::string& name) {
  std::ifstream in(fs::path(VELMORA_TESTDATA_DIR) / "url" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return json::parse(replace_lone_surrogate_escapes(text.str()));
}

// Whether `text` holds a code point that the system's ICU has no data for: a character
// assigned in a later Unicode version than the ICU build knows.
bool has_code_point_unknown_to_icu(const std::string& text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && !u_isdefined(c)) return true;
  }
  return false;
}

// Counts cases, reports each failing one with its reasons, prints the total.
class Tally {
 public:
  explicit Tally(std::string file) : m_file(std::move(file)) {}
  ~Tally() {
    std::cout << m_file << ": " << m_passed << "/" << m_total << " cases passed";
    if (m_unsupported > 0) {
      std::cout << ", " << m_unsupported << " of the others need Unicode data newer than ICU "
                << U_ICU_VERSION;
    }
    std::cout << "\n";
  }

  // A case that expects a host with characters this ICU does not know cannot pass here;
  // it is named, and not counted as a fault of the parser.
  void record_unsupported(const std::string& label) {
    ++m_total;
    ++m_unsupported;
    std::cout << m_file << " " << label << ": not run, holds characters unknown to ICU "
              << U_ICU_VERSION << "\n";
  }

  void record(const std::string& label, const std::vector<std::string>& reasons) {
    ++m_total;
    if (reasons.empty()) {
      ++m_passed;
      return;
    }
    std::string message = m_file + " " + label + ":";
    for (const auto& reason : reasons) message += "\n    " + reason;
    ADD_FAILURE() << message;
  }
  int total() const { return m_total; }

 private:
  std::string m_file;
  int m_total = 0;
  int m_passed = 0;
  int m_unsupported = 0;
};

std::string as_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void expect_value(std::vector<std::string>& reasons, const char* what, const std::string& actual,
                  const std::string& expected) {
  if (actual != expected) {
    reasons.push_back(std::string(what) + ": got " + as_json(actual) + ", want " +
                      as_json(expected));
  }
}

// The accessor values of a URL, as the URL API's getters give them.
std::vector<std::pair<const char*, std::string>> accessors(const Url& url) {
  return {{"href", api::href(url)},         {"protocol", api::protocol(url)},
          {"username", api::username(url)}, {"password", api::password(url)},
          {"host", api::host(url)},         {"hostname", api::hostname(url)},
          {"port", api::port(url)},         {"pathname", api::pathname(url)},
          {"search", api::search(url)},     {"hash", api::hash(url)}};
}

TEST(WptUrlTestData, EveryCaseParsesOrFailsAsExpected) {
  const json cases = load("urltestdata.json");
  Tally tally("urltestdata.json");
  for (const auto& test : cases) {
    if (test.is_string()) continue;  // a comment
    const std::string input = test["input"];
    std::vector<std::string> reasons;
    std::optional<Url> base;
    if (!test["base"].is_null()) {
      base = parse(test["base"].get<std::string>());
      if (!base) reasons.push_back("the base itself does not parse");
    }
    const auto url = parse(input, base ? &*base : nullptr);
    if (test.value("failure", false)) {
      if (url) reasons.push_back("parsed to " + as_json(api::href(*url)) + ", want failure");
    } else if (!url) {
      reasons.push_back("failed to parse, want " + as_json(test["href"]));
    } else {
      for (const auto& [what, actual] : accessors(*url)) {
        expect_value(reasons, what, actual, test[what].get<std::string>());
      }
      if (test.contains("origin")) {
        expect_value(reasons, "origin", api::origin(*url), test["origin"]);
      }
      if (test.contains("searchParams")) {
        const std::string query = url->query.value_or("");
        expect_value(reasons, "searchParams",
                     serialize_form_urlencoded(parse_form_urlencoded(query)), test["searchParams"]);
      }
    }
    const std::string label =
        as_json(test["input"]) + (base ? " against " + as_json(test["base"]) : std::string());
    tally.record(label, reasons);
  }
  EXPECT_EQ(tally.total(), 891);
}

// toascii.json and the IdnaTestV2 files: each input is put in the host of
// "https://<input>/x"; a null output means the URL must not parse.
void run_host_cases(const std::string& file, int expected_total) {
  const json cases = load(file);
  Tally tally(file);
  for (const auto& test : cases) {
    if (test.is_string()) continue;
    const std::string input = test["input"];
    if (input.empty()) continue;  // "https:///x" would test something else
    std::string label = as_json(test["input"]);
    if (test.contains("comment")) label += " (" + test["comment"].get<std::string>() + ")";
    if (!test["output"].is_null() && has_code_point_unknown_to_icu(input)) {
      tally.record_unsupported(label);
      continue;
    }
    std::vector<std::string> reasons;
    const auto url = parse("https://" + input + "/x");
    if (test["output"].is_null()) {
      if (url) reasons.push_back("parsed with host " + as_json(api::host(*url)) + ", want failure");
    } else if (!url) {
      reasons.push_back("failed to parse, want host " + as_json(test["output"]));
    } else {
      const std::string output = test["output"];
      expect_value(reasons, "host", api::host(*url), output);
      expect_value(reasons, "hostname", api::hostname(*url), output);
      expect_value(reasons, "pathname", api::pathname(*url), "/x");
      expect_value(reasons, "href", api::href(*url), "https://" + output + "/x");
    }
    tally.record(label, reasons);
  }
  EXPECT_EQ(tally.total(), expected_total);
}

TEST(WptToAscii, EveryHostCase) { run_host_cases("toascii.json", 87); }
// The one case with an empty input is left out, as the browser tests leave it out.
TEST(WptIdnaTestV2, EveryHostCase) { run_host_cases("IdnaTestV2.json", 2670); }
TEST(WptIdnaTestV2Removed, EveryHostCase) { run_host_cases("IdnaTestV2-removed.json", 20); }

TEST(WptUrlencodedParser, EveryCase) {
  const json cases = load("urlencoded-parser-data.json");
  Tally tally("urlencoded-parser-data.json");
  for (const auto& test : cases) {
    if (test.is_string()) continue;
    NameValueList expected;
    for (const auto& pair : test["output"]) expected.emplace_back(pair[0], pair[1]);
    const NameValueList actual = parse_form_urlencoded(test["input"].get<std::string>());
    std::vector<std::string> reasons;
    if (actual != expected) {
      json got = json::array();
      for (const auto& [name, value] : actual) got.push_back({name, value});
      reasons.push_back("got " + as_json(got) + ", want " + as_json(test["output"]));
    }
    tally.record(as_json(test["input"]), reasons);
  }
  EXPECT_EQ(tally.total(), 35);
}

}  // namespace
}  // namespace velmora::url
