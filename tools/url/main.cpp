// velmora-url: reads lines of "<input>" or "<input>\t<base>" from standard input and
// prints, for each, one JSON object: the input, the base (null when absent), and either the
// URL API's values (href, origin, protocol, username, password, host, hostname, port,
// pathname, search, hash) or "failure": true.
//
//   printf 'https://EXAMPLE.com/a/../b\n../c\thttps://x.example/a/b\n' | velmora-url
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/url.hpp"

namespace {

using velmora::url::Url;
namespace api = velmora::url::api;

nlohmann::ordered_json describe(const std::string& input, const std::string* base_text) {
  nlohmann::ordered_json out;
  out["input"] = input;
  out["base"] = base_text ? nlohmann::ordered_json(*base_text) : nlohmann::ordered_json(nullptr);
  std::optional<Url> url;
  if (base_text) {
    url = velmora::url::parse(input, std::string_view(*base_text));
  } else {
    url = velmora::url::parse(input);
  }
  if (!url) {
    out["failure"] = true;
    return out;
  }
  out["href"] = api::href(*url);
  out["origin"] = api::origin(*url);
  out["protocol"] = api::protocol(*url);
  out["username"] = api::username(*url);
  out["password"] = api::password(*url);
  out["host"] = api::host(*url);
  out["hostname"] = api::hostname(*url);
  out["port"] = api::port(*url);
  out["pathname"] = api::pathname(*url);
  out["search"] = api::search(*url);
  out["hash"] = api::hash(*url);
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto tab = line.find('\t');
    nlohmann::ordered_json result;
    if (tab == std::string::npos) {
      result = describe(line, nullptr);
    } else {
      const std::string base = line.substr(tab + 1);
      result = describe(line.substr(0, tab), &base);
    }
    // Input that is not valid UTF-8 is echoed with U+FFFD in its place, as the parser saw it.
    std::cout << result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
