#pragma once
// Page scripts the shell runs in its views, built from the scripts of static/: each such
// script is one function expression, and the shell passes it its values as JSON.

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace velmora {

// `function_source` called with `values` as its one argument: "(<source>)(<JSON>);".
// Text in `values` that is not UTF-8 is replaced, never dropped or passed raw.
std::string call_page_function(std::string_view function_source, const json::Value& values);

// The download script (static/download.js) called for the application file at `url`.
std::string download_script(std::string_view download_js, std::string_view url);

}  // namespace velmora
