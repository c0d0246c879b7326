#include "shell/page_scripts.hpp"

namespace velmora {

std::string call_page_function(std::string_view function_source, const json::Value& values) {
  // The source may end in a line comment; the line break keeps the call out of it.
  std::string script = "(";
  script += function_source;
  script += "\n)(";
  script += values.dump(-1, ' ', false, json::Value::error_handler_t::replace);
  script += ");";
  return script;
}

std::string download_script(std::string_view download_js, std::string_view url) {
  return call_page_function(download_js, {{"url", std::string(url)}});
}

}  // namespace velmora
