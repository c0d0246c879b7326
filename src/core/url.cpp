#include "core/url.hpp"

#include <cstddef>

#include "core/ascii.hpp"
#include "core/url_encoding.hpp"
#include "core/utf8.hpp"

namespace velmora::url {

namespace {

// The parser steps through the input by bytes of UTF-8 rather than by code points. Only
// ASCII code points steer the state machine, and every percent-encode set holds every code
// point above U+007E, so the two give the same URL; buffer lengths are counted in bytes.
constexpr int kEof = -1;

// The state machine's code point is -1 at the end of the input; no class holds it.
bool is_ascii_alpha(int c) { return c != kEof && ascii::is_alpha(static_cast<char>(c)); }
bool is_ascii_digit(int c) { return c != kEof && ascii::is_digit(static_cast<char>(c)); }
bool is_ascii_alphanumeric(int c) { return c != kEof && ascii::is_alphanumeric(static_cast<char>(c)); }
char ascii_lower(int c) { return ascii::to_lower(static_cast<char>(c)); }
using ascii::equals_ignoring_case;

// https://url.whatwg.org/#windows-drive-letter
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// https://url.whatwg.org/#normalized-windows-drive-letter
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// https://url.whatwg.org/#start-with-a-windows-drive-letter
bool starts_with_windows_drive_letter(std::string_view s) {
  // 1. Its length is greater than or equal to 2.
  // 2. Its first two code points are a Windows drive letter.
  // 3. Its length is 2 or its third code point is U+002F (/), U+005C (\), U+003F (?), or
  //    U+0023 (#).
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// https://url.whatwg.org/#single-dot-path-segment
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

// https://url.whatwg.org/#double-dot-path-segment
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// https://url.whatwg.org/#concept-basic-url-parser, without a state override (the
// setters are not offered), with UTF-8 as the only encoding, and without keeping the
// validation errors: every step that only reports one is skipped and says so.
class BasicUrlParser {
 public:
  BasicUrlParser(std::string_view input, const Url* base) : m_base(base) {
    // The input is a string of scalar values: decode it with replacement first.
    std::string decoded = utf8::decode_with_replacement(input);
    std::string_view view = decoded;
    // 1. If url is not given:
    //    1. Set url to a new URL.
    //    2. If input contains any leading or trailing C0 control or space,
    //       invalid-URL-unit validation error. (Skipped.)
    //    3. Remove any leading and trailing C0 control or space from input.
    while (!view.empty() && is_c0_control_or_space(view.front())) view.remove_prefix(1);
    while (!view.empty() && is_c0_control_or_space(view.back())) view.remove_suffix(1);
    // 2. If input contains any ASCII tab or newline, invalid-URL-unit validation error.
    //    (Skipped.)
    // 3. Remove all ASCII tab or newline from input.
    m_input.reserve(view.size());
    for (char c : view) {
      if (!is_ascii_tab_or_newline(c)) m_input.push_back(c);
    }
  }

  std::optional<Url> run();

 private:
  int c() const {
    return m_pointer >= 0 && m_pointer < size() ? static_cast<unsigned char>(m_input[m_pointer])
                                                : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(m_input.size()); }
  // The substring after the pointer.
  std::string_view remaining() const {
    const std::ptrdiff_t start = m_pointer + 1;
    if (start >= size()) return {};
    return std::string_view(m_input).substr(static_cast<std::size_t>(start));
  }
  // The code point substring from the pointer to the end of the input.
  std::string_view from_pointer() const {
    if (m_pointer >= size()) return {};
    return std::string_view(m_input).substr(static_cast<std::size_t>(m_pointer));
  }

  void set_scheme(std::string scheme) {
    m_url.scheme = std::move(scheme);
    m_special = is_special_scheme(m_url.scheme);
  }
  PathSegments& segments() { return std::get<PathSegments>(m_url.path); }
  bool is_url_special_backslash() const { return m_special && c() == '\\'; }
  // "Set state to <state> and decrease pointer by 1": the current code point is read again
  // in the new state.
  void reconsume_in(State state) {
    m_state = state;
    --m_pointer;
  }
  // Set url's username, password, host and port to base's.
  void copy_base_authority() {
    m_url.username = m_base->username;
    m_url.password = m_base->password;
    m_url.host = m_base->host;
    m_url.port = m_base->port;
  }

  // https://url.whatwg.org/#shorten-a-urls-path
  void shorten_path() {
    // 1. Assert: url does not have an opaque path.
    // 2. Let path be url's path.
    PathSegments& path = segments();
    // 3. If url's scheme is "file", path's size is 1, and path[0] is a normalized Windows
    //    drive letter, then return.
    if (m_url.scheme == "file" && path.size() == 1 &&
        is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    // 4. Remove path's last item, if any.
    if (!path.empty()) path.pop_back();
  }

  // Runs the current state on c. Each state returns false where the algorithm returns
  // failure.
  bool run_state();
  bool scheme_start_state();
  bool scheme_state();
  bool no_scheme_state();
  bool special_relative_or_authority_state();
  bool path_or_authority_state();
  bool relative_state();
  bool relative_slash_state();
  bool special_authority_slashes_state();
  bool special_authority_ignore_slashes_state();
  bool authority_state();
  bool host_state();
  bool port_state();
  bool file_state();
  bool file_slash_state();
  bool file_host_state();
  bool path_start_state();
  bool path_state();
  bool opaque_path_state();
  bool query_state();
  bool fragment_state();

  const Url* m_base;
  std::string m_input;
  Url m_url;
  bool m_special = false;
  State m_state = State::scheme_start;
  std::string m_buffer;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
  std::ptrdiff_t m_pointer = 0;
};

std::optional<Url> BasicUrlParser::run() {
  // 4. Let state be state override if given, or scheme start state otherwise.
  // 5. Set encoding to UTF-8. (Always UTF-8 here.)
  // 6. Let buffer be the empty string.
  // 7. Let atSignSeen, insideBrackets, and passwordTokenSeen be false.
  // 8. Let pointer be a pointer for input.
  // 9. Keep running the following state machine by switching on state. If after a run
  //    pointer points to the EOF code point, go to the next step. Otherwise, increase
  //    pointer by 1 and continue with the state machine.
  while (true) {
    if (!run_state()) return std::nullopt;
    if (m_pointer >= size()) break;
    ++m_pointer;
  }
  // 10. Return url.
  return std::move(m_url);
}

bool BasicUrlParser::run_state() {
  switch (m_state) {
    case State::scheme_start: return scheme_start_state();
    case State::scheme: return scheme_state();
    case State::no_scheme: return no_scheme_state();
    case State::special_relative_or_authority: return special_relative_or_authority_state();
    case State::path_or_authority: return path_or_authority_state();
    case State::relative: return relative_state();
    case State::relative_slash: return relative_slash_state();
    case State::special_authority_slashes: return special_authority_slashes_state();
    case State::special_authority_ignore_slashes: return special_authority_ignore_slashes_state();
    case State::authority: return authority_state();
    case State::host: return host_state();
    case State::port: return port_state();
    case State::file: return file_state();
    case State::file_slash: return file_slash_state();
    case State::file_host: return file_host_state();
    case State::path_start: return path_start_state();
    case State::path: return path_state();
    case State::opaque_path: return opaque_path_state();
    case State::query: return query_state();
    case State::fragment: return fragment_state();
  }
  return false;
}

// https://url.whatwg.org/#scheme-start-state
bool BasicUrlParser::scheme_start_state() {
  // 1. If c is an ASCII alpha, append c, lowercased, to buffer, and set state to scheme
  //    state.
  if (is_ascii_alpha(c())) {
    m_buffer.push_back(ascii_lower(c()));
    m_state = State::scheme;
  }
  // 2. Otherwise, if state override is not given, set state to no scheme state and
  //    decrease pointer by 1.
  // 3. Otherwise, return failure. (No state override here.)
  else {
    reconsume_in(State::no_scheme);
  }
  return true;
}

// https://url.whatwg.org/#scheme-state
bool BasicUrlParser::scheme_state() {
  const int ch = c();
  // 1. If c is an ASCII alphanumeric, U+002B (+), U+002D (-), or U+002E (.), append c,
  //    lowercased, to buffer.
  if (is_ascii_alphanumeric(ch) || ch == '+' || ch == '-' || ch == '.') {
    m_buffer.push_back(ascii_lower(ch));
    return true;
  }
  // 2. Otherwise, if c is U+003A (:), then:
  if (ch == ':') {
    // 1. If state override is given, then: ... (No state override here.)
    // 2. Set url's scheme to buffer.
    set_scheme(std::move(m_buffer));
    // 3. If state override is given, then: ... (No state override here.)
    // 4. Set buffer to the empty string.
    m_buffer.clear();
    // 5. If url's scheme is "file", then: if remaining does not start with "//",
    //    special-scheme-missing-following-solidus validation error (skipped); set state to
    //    file state.
    if (m_url.scheme == "file") {
      m_state = State::file;
    }
    // 6. Otherwise, if url is special, base is non-null, and base's scheme is url's
    //    scheme: assert base is special; set state to special relative or authority state.
    else if (m_special && m_base != nullptr && m_base->scheme == m_url.scheme) {
      m_state = State::special_relative_or_authority;
    }
    // 7. Otherwise, if url is special, set state to special authority slashes state.
    else if (m_special) {
      m_state = State::special_authority_slashes;
    }
    // 8. Otherwise, if remaining starts with an U+002F (/), set state to path or authority
    //    state and increase pointer by 1.
    else if (remaining().starts_with('/')) {
      m_state = State::path_or_authority;
      ++m_pointer;
    }
    // 9. Otherwise, set url's path to the empty string and set state to opaque path state.
    else {
      m_url.path = OpaquePath{};
      m_state = State::opaque_path;
    }
    return true;
  }
  // 3. Otherwise, if state override is not given, set buffer to the empty string, state to
  //    no scheme state, and start over (from the first code point in input).
  // 4. Otherwise, return failure. (No state override here.)
  m_buffer.clear();
  m_state = State::no_scheme;
  m_pointer = -1;
  return true;
}

// https://url.whatwg.org/#no-scheme-state
bool BasicUrlParser::no_scheme_state() {
  // 1. If base is null, or base has an opaque path and c is not U+0023 (#),
  //    missing-scheme-non-relative-URL validation error, return failure.
  if (m_base == nullptr || (m_base->has_opaque_path() && c() != '#')) return false;
  // 2. Otherwise, if base has an opaque path and c is U+0023 (#), set url's scheme to
  //    base's scheme, url's path to base's path, url's query to base's query, url's
  //    fragment to the empty string, and set state to fragment state.
  if (m_base->has_opaque_path()) {
    set_scheme(m_base->scheme);
    m_url.path = m_base->path;
    m_url.query = m_base->query;
    m_url.fragment.emplace();
    m_state = State::fragment;
  }
  // 3. Otherwise, if base's scheme is not "file", set state to relative state and decrease
  //    pointer by 1.
  else if (m_base->scheme != "file") {
    reconsume_in(State::relative);
  }
  // 4. Otherwise, set state to file state and decrease pointer by 1.
  else {
    reconsume_in(State::file);
  }
  return true;
}

// https://url.whatwg.org/#special-relative-or-authority-state
bool BasicUrlParser::special_relative_or_authority_state() {
  // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
  //    authority ignore slashes state and increase pointer by 1.
  if (c() == '/' && remaining().starts_with('/')) {
    m_state = State::special_authority_ignore_slashes;
    ++m_pointer;
  }
  // 2. Otherwise, special-scheme-missing-following-solidus validation error (skipped), set
  //    state to relative state and decrease pointer by 1.
  else {
    reconsume_in(State::relative);
  }
  return true;
}

// https://url.whatwg.org/#path-or-authority-state
bool BasicUrlParser::path_or_authority_state() {
  // 1. If c is U+002F (/), then set state to authority state.
  if (c() == '/') {
    m_state = State::authority;
  }
  // 2. Otherwise, set state to path state, and decrease pointer by 1.
  else {
    reconsume_in(State::path);
  }
  return true;
}

// https://url.whatwg.org/#relative-state
bool BasicUrlParser::relative_state() {
  // 1. Assert: base's scheme is not "file".
  // 2. Set url's scheme to base's scheme.
  set_scheme(m_base->scheme);
  // 3. If c is U+002F (/), then set state to relative slash state.
  if (c() == '/') {
    m_state = State::relative_slash;
  }
  // 4. Otherwise, if url is special and c is U+005C (\), invalid-reverse-solidus validation
  //    error (skipped), set state to relative slash state.
  else if (is_url_special_backslash()) {
    m_state = State::relative_slash;
  }
  // 5. Otherwise:
  else {
    // 1. Set url's username to base's username, url's password to base's password, url's
    //    host to base's host, url's port to base's port, url's path to a clone of base's
    //    path, and url's query to base's query.
    copy_base_authority();
    m_url.path = m_base->path;
    m_url.query = m_base->query;
    // 2. If c is U+003F (?), then set url's query to the empty string, and state to query
    //    state.
    if (c() == '?') {
      m_url.query.emplace();
      m_state = State::query;
    }
    // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state to
    //    fragment state.
    else if (c() == '#') {
      m_url.fragment.emplace();
      m_state = State::fragment;
    }
    // 4. Otherwise, if c is not the EOF code point: set url's query to null, shorten url's
    //    path, set state to path state and decrease pointer by 1.
    else if (c() != kEof) {
      m_url.query.reset();
      shorten_path();
      reconsume_in(State::path);
    }
  }
  return true;
}

// https://url.whatwg.org/#relative-slash-state
bool BasicUrlParser::relative_slash_state() {
  // 1. If url is special and c is U+002F (/) or U+005C (\), then: if c is U+005C (\),
  //    invalid-reverse-solidus validation error (skipped); set state to special authority
  //    ignore slashes state.
  if (m_special && (c() == '/' || c() == '\\')) {
    m_state = State::special_authority_ignore_slashes;
  }
  // 2. Otherwise, if c is U+002F (/), then set state to authority state.
  else if (c() == '/') {
    m_state = State::authority;
  }
  // 3. Otherwise, set url's username to base's username, url's password to base's
  //    password, url's host to base's host, url's port to base's port, state to path state,
  //    and then, decrease pointer by 1.
  else {
    copy_base_authority();
    reconsume_in(State::path);
  }
  return true;
}

// https://url.whatwg.org/#special-authority-slashes-state
bool BasicUrlParser::special_authority_slashes_state() {
  // 1. If c is U+002F (/) and remaining starts with U+002F (/), then set state to special
  //    authority ignore slashes state and increase pointer by 1.
  if (c() == '/' && remaining().starts_with('/')) {
    m_state = State::special_authority_ignore_slashes;
    ++m_pointer;
  }
  // 2. Otherwise, special-scheme-missing-following-solidus validation error (skipped), set
  //    state to special authority ignore slashes state and decrease pointer by 1.
  else {
    reconsume_in(State::special_authority_ignore_slashes);
  }
  return true;
}

// https://url.whatwg.org/#special-authority-ignore-slashes-state
bool BasicUrlParser::special_authority_ignore_slashes_state() {
  // 1. If c is neither U+002F (/) nor U+005C (\), then set state to authority state and
  //    decrease pointer by 1.
  if (c() != '/' && c() != '\\') {
    reconsume_in(State::authority);
  }
  // 2. Otherwise, special-scheme-missing-following-solidus validation error. (Skipped.)
  return true;
}

// https://url.whatwg.org/#authority-state
bool BasicUrlParser::authority_state() {
  const int ch = c();
  // 1. If c is U+0040 (@), then:
  if (ch == '@') {
    // 1. Invalid-credentials validation error. (Skipped.)
    // 2. If atSignSeen is true, then prepend "%40" to buffer.
    if (m_at_sign_seen) m_buffer.insert(0, "%40");
    // 3. Set atSignSeen to true.
    m_at_sign_seen = true;
    // 4. For each codePoint in buffer:
    for (char code_point : m_buffer) {
      // 1. If codePoint is U+003A (:) and passwordTokenSeen is false, then set
      //    passwordTokenSeen to true and continue.
      if (code_point == ':' && !m_password_token_seen) {
        m_password_token_seen = true;
        continue;
      }
      // 2. Let encodedCodePoints be the result of running UTF-8 percent-encode codePoint
      //    using the userinfo percent-encode set.
      // 3. If passwordTokenSeen is true, then append encodedCodePoints to url's password.
      // 4. Otherwise, append encodedCodePoints to url's username.
      percent_encode_byte(static_cast<unsigned char>(code_point), PercentEncodeSet::userinfo,
                          m_password_token_seen ? m_url.password : m_url.username);
    }
    // 5. Set buffer to the empty string.
    m_buffer.clear();
  }
  // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
  //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then:
  else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || is_url_special_backslash()) {
    // 1. If atSignSeen is true and buffer is the empty string, host-missing validation
    //    error, return failure.
    if (m_at_sign_seen && m_buffer.empty()) return false;
    // 2. Decrease pointer by buffer's code point length + 1, set buffer to the empty
    //    string, and set state to host state.
    m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
    m_buffer.clear();
    m_state = State::host;
  }
  // 3. Otherwise, append c to buffer.
  else {
    m_buffer.push_back(static_cast<char>(ch));
  }
  return true;
}

// https://url.whatwg.org/#host-state (host state and hostname state alike)
bool BasicUrlParser::host_state() {
  const int ch = c();
  const IsOpaque is_opaque = m_special ? IsOpaque::no : IsOpaque::yes;
  // 1. If state override is given and url's scheme is "file", then ... (No state override
  //    here.)
  // 2. Otherwise, if c is U+003A (:) and insideBrackets is false, then:
  if (ch == ':' && !m_inside_brackets) {
    // 1. If buffer is the empty string, host-missing validation error, return failure.
    if (m_buffer.empty()) return false;
    // 2. If state override is given and state override is hostname state, then return
    //    failure. (No state override here.)
    // 3. Let host be the result of host parsing buffer with url is not special.
    auto host = parse_host(m_buffer, is_opaque);
    // 4. If host is failure, then return failure.
    if (!host) return false;
    // 5. Set url's host to host, buffer to the empty string, and state to port state.
    m_url.host = std::move(*host);
    m_buffer.clear();
    m_state = State::port;
  }
  // 3. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
  //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); then decrease pointer
  //    by 1, and then:
  else if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || is_url_special_backslash()) {
    --m_pointer;
    // 1. If url is special and buffer is the empty string, host-missing validation error,
    //    return failure.
    if (m_special && m_buffer.empty()) return false;
    // 2. Otherwise, if state override is given, buffer is the empty string, and either url
    //    includes credentials or url's port is non-null, return failure. (No state
    //    override here.)
    // 3. Let host be the result of host parsing buffer with url is not special.
    //    A non-special URL's empty buffer is the empty host.
    std::optional<Host> host;
    if (m_buffer.empty()) {
      host = Host{EmptyHost{}};
    } else {
      host = parse_host(m_buffer, is_opaque);
    }
    // 4. If host is failure, then return failure.
    if (!host) return false;
    // 5. Set url's host to host, buffer to the empty string, and state to path start
    //    state.
    m_url.host = std::move(*host);
    m_buffer.clear();
    m_state = State::path_start;
    // 6. If state override is given, then return. (No state override here.)
  }
  // 4. Otherwise:
  else {
    // 1. If c is U+005B ([), then set insideBrackets to true.
    if (ch == '[') m_inside_brackets = true;
    // 2. If c is U+005D (]), then set insideBrackets to false.
    if (ch == ']') m_inside_brackets = false;
    // 3. Append c to buffer.
    m_buffer.push_back(static_cast<char>(ch));
  }
  return true;
}

// https://url.whatwg.org/#port-state
bool BasicUrlParser::port_state() {
  const int ch = c();
  // 1. If c is an ASCII digit, append c to buffer.
  if (is_ascii_digit(ch)) {
    m_buffer.push_back(static_cast<char>(ch));
    return true;
  }
  // 2. Otherwise, if one of the following is true: c is the EOF code point, U+002F (/),
  //    U+003F (?), or U+0023 (#); url is special and c is U+005C (\); state override is
  //    given; then:
  if (ch == kEof || ch == '/' || ch == '?' || ch == '#' || is_url_special_backslash()) {
    // 1. If buffer is not the empty string:
    if (!m_buffer.empty()) {
      // 1. Let port be the mathematical integer value that is represented by buffer in
      //    radix-10 using ASCII digits for digits with values 0 through 9.
      // 2. If port is greater than 2^16 − 1, port-out-of-range validation error, return
      //    failure.
      std::uint32_t port = 0;
      for (char digit : m_buffer) {
        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
        if (port > 0xFFFF) return false;
      }
      // 3. Set url's port to null, if port is url's scheme's default port; otherwise to
      //    port.
      if (default_port(m_url.scheme) == port) {
        m_url.port.reset();
      } else {
        m_url.port = static_cast<std::uint16_t>(port);
      }
      // 4. Set buffer to the empty string.
      m_buffer.clear();
      // 5. If state override is given, then return. (No state override here.)
    }
    // 2. If state override is given, then return failure. (No state override here.)
    // 3. Set state to path start state and decrease pointer by 1.
    reconsume_in(State::path_start);
    return true;
  }
  // 3. Otherwise, port-invalid validation error, return failure.
  return false;
}

// https://url.whatwg.org/#file-state
bool BasicUrlParser::file_state() {
  const int ch = c();
  // 1. Set url's scheme to "file".
  set_scheme("file");
  // 2. Set url's host to the empty string.
  m_url.host = Host{EmptyHost{}};
  // 3. If c is U+002F (/) or U+005C (\), then: if c is U+005C (\), invalid-reverse-solidus
  //    validation error (skipped); set state to file slash state.
  if (ch == '/' || ch == '\\') {
    m_state = State::file_slash;
  }
  // 4. Otherwise, if base is non-null and base's scheme is "file":
  else if (m_base != nullptr && m_base->scheme == "file") {
    // 1. Set url's host to base's host, url's path to a clone of base's path, and url's
    //    query to base's query.
    m_url.host = m_base->host;
    m_url.path = m_base->path;
    m_url.query = m_base->query;
    // 2. If c is U+003F (?), then set url's query to the empty string and state to query
    //    state.
    if (ch == '?') {
      m_url.query.emplace();
      m_state = State::query;
    }
    // 3. Otherwise, if c is U+0023 (#), set url's fragment to the empty string and state
    //    to fragment state.
    else if (ch == '#') {
      m_url.fragment.emplace();
      m_state = State::fragment;
    }
    // 4. Otherwise, if c is not the EOF code point:
    else if (ch != kEof) {
      // 1. Set url's query to null.
      m_url.query.reset();
      // 2. If the code point substring from pointer to the end of input does not start
      //    with a Windows drive letter, then shorten url's path.
      if (!starts_with_windows_drive_letter(from_pointer())) {
        shorten_path();
      }
      // 3. Otherwise: file-invalid-Windows-drive-letter validation error (skipped); set
      //    url's path to « ».
      else {
        m_url.path = PathSegments{};
      }
      // 4. Set state to path state and decrease pointer by 1.
      reconsume_in(State::path);
    }
  }
  // 5. Otherwise, set state to path state, and decrease pointer by 1.
  else {
    reconsume_in(State::path);
  }
  return true;
}

// https://url.whatwg.org/#file-slash-state
bool BasicUrlParser::file_slash_state() {
  // 1. If c is U+002F (/) or U+005C (\), then: if c is U+005C (\), invalid-reverse-solidus
  //    validation error (skipped); set state to file host state.
  if (c() == '/' || c() == '\\') {
    m_state = State::file_host;
    return true;
  }
  // 2. Otherwise:
  // 1. If base is non-null and base's scheme is "file", then:
  if (m_base != nullptr && m_base->scheme == "file") {
    // 1. Set url's host to base's host.
    m_url.host = m_base->host;
    // 2. If the code point substring from pointer to the end of input does not start with a
    //    Windows drive letter and base's path[0] is a normalized Windows drive letter, then
    //    append base's path[0] to url's path.
    const auto* base_path = std::get_if<PathSegments>(&m_base->path);
    if (!starts_with_windows_drive_letter(from_pointer()) && base_path != nullptr &&
        !base_path->empty() && is_normalized_windows_drive_letter((*base_path)[0])) {
      segments().push_back((*base_path)[0]);
    }
  }
  // 2. Set state to path state, and decrease pointer by 1.
  reconsume_in(State::path);
  return true;
}

// https://url.whatwg.org/#file-host-state
bool BasicUrlParser::file_host_state() {
  const int ch = c();
  // 1. If c is the EOF code point, U+002F (/), U+005C (\), U+003F (?), or U+0023 (#), then
  //    decrease pointer by 1 and then:
  if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
    --m_pointer;
    // 1. If state override is not given and buffer is a Windows drive letter,
    //    file-invalid-Windows-drive-letter-host validation error (skipped), set state to
    //    path state. The buffer is not reset: the path state uses it.
    if (is_windows_drive_letter(m_buffer)) {
      m_state = State::path;
    }
    // 2. Otherwise, if buffer is the empty string, then: set url's host to the empty
    //    string; if state override is given, then return (no state override here); set
    //    state to path start state.
    else if (m_buffer.empty()) {
      m_url.host = Host{EmptyHost{}};
      m_state = State::path_start;
    }
    // 3. Otherwise, run these steps:
    else {
      // 1. Let host be the result of host parsing buffer with url is not special.
      auto host = parse_host(m_buffer, IsOpaque::no);
      // 2. If host is failure, then return failure.
      if (!host) return false;
      // 3. If host is "localhost", then set host to the empty string.
      if (const auto* domain = std::get_if<Domain>(&host->value);
          domain != nullptr && domain->ascii == "localhost") {
        host = Host{EmptyHost{}};
      }
      // 4. Set url's host to host.
      m_url.host = std::move(*host);
      // 5. If state override is given, then return. (No state override here.)
      // 6. Set buffer to the empty string and state to path start state.
      m_buffer.clear();
      m_state = State::path_start;
    }
  }
  // 2. Otherwise, append c to buffer.
  else {
    m_buffer.push_back(static_cast<char>(ch));
  }
  return true;
}

// https://url.whatwg.org/#path-start-state
bool BasicUrlParser::path_start_state() {
  const int ch = c();
  // 1. If url is special, then: set state to path state; if c is neither U+002F (/) nor
  //    U+005C (\), then decrease pointer by 1.
  if (m_special) {
    m_state = State::path;
    if (ch != '/' && ch != '\\') --m_pointer;
  }
  // 2. Otherwise, if state override is not given and c is U+003F (?), set url's query to
  //    the empty string and state to query state.
  else if (ch == '?') {
    m_url.query.emplace();
    m_state = State::query;
  }
  // 3. Otherwise, if state override is not given and c is U+0023 (#), set url's fragment
  //    to the empty string and state to fragment state.
  else if (ch == '#') {
    m_url.fragment.emplace();
    m_state = State::fragment;
  }
  // 4. Otherwise, if c is not the EOF code point: set state to path state; if c is not
  //    U+002F (/), then decrease pointer by 1.
  else if (ch != kEof) {
    m_state = State::path;
    if (ch != '/') --m_pointer;
  }
  // 5. Otherwise, if state override is given and url's host is null, append the empty
  //    string to url's path. (No state override here.)
  return true;
}

// https://url.whatwg.org/#path-state
bool BasicUrlParser::path_state() {
  const int ch = c();
  // 1. If one of the following is true: c is the EOF code point or U+002F (/); url is
  //    special and c is U+005C (\); state override is not given and c is U+003F (?) or
  //    U+0023 (#); then:
  const bool slash = ch == '/' || is_url_special_backslash();
  if (ch == kEof || slash || ch == '?' || ch == '#') {
    // 1. If url is special and c is U+005C (\), invalid-reverse-solidus validation error.
    //    (Skipped.)
    // 2. If buffer is a double-dot URL path segment, then: shorten url's path; if neither c
    //    is U+002F (/), nor url is special and c is U+005C (\), append the empty string to
    //    url's path.
    if (is_double_dot_segment(m_buffer)) {
      shorten_path();
      if (!slash) segments().emplace_back();
    }
    // 3. Otherwise, if buffer is a single-dot URL path segment and if neither c is U+002F
    //    (/), nor url is special and c is U+005C (\), append the empty string to url's path.
    else if (is_single_dot_segment(m_buffer)) {
      if (!slash) segments().emplace_back();
    }
    // 4. Otherwise, if buffer is not a single-dot URL path segment, then:
    else {
      // 1. If url's scheme is "file", url's path is empty, and buffer is a Windows drive
      //    letter, then replace the second code point in buffer with U+003A (:). This is a
      //    (platform-independent) Windows drive letter quirk.
      if (m_url.scheme == "file" && segments().empty() && is_windows_drive_letter(m_buffer)) {
        m_buffer[1] = ':';
      }
      // 2. Append buffer to url's path.
      segments().push_back(std::move(m_buffer));
    }
    // 5. Set buffer to the empty string.
    m_buffer.clear();
    // 6. If c is U+003F (?), then set url's query to the empty string and state to query
    //    state.
    if (ch == '?') {
      m_url.query.emplace();
      m_state = State::query;
    }
    // 7. If c is U+0023 (#), then set url's fragment to the empty string and state to
    //    fragment state.
    if (ch == '#') {
      m_url.fragment.emplace();
      m_state = State::fragment;
    }
  }
  // 2. Otherwise, run these steps:
  else {
    // 1-2. Invalid-URL-unit validation errors. (Skipped.)
    // 3. UTF-8 percent-encode c using the path percent-encode set and append the result to
    //    buffer.
    percent_encode_byte(static_cast<unsigned char>(ch), PercentEncodeSet::path, m_buffer);
  }
  return true;
}

// https://url.whatwg.org/#cannot-be-a-base-url-path-state
bool BasicUrlParser::opaque_path_state() {
  const int ch = c();
  auto& path = std::get<OpaquePath>(m_url.path);
  // 1. If c is U+003F (?), then set url's query to the empty string and state to query
  //    state.
  if (ch == '?') {
    m_url.query.emplace();
    m_state = State::query;
  }
  // 2. Otherwise, if c is U+0023 (#), then set url's fragment to the empty string and state
  //    to fragment state.
  else if (ch == '#') {
    m_url.fragment.emplace();
    m_state = State::fragment;
  }
  // 3. Otherwise, if c is U+0020 SPACE: if remaining starts with U+003F (?) or U+0023 (#),
  //    then append "%20" to url's path; otherwise, append U+0020 SPACE to url's path.
  else if (ch == ' ') {
    const std::string_view rest = remaining();
    if (rest.starts_with('?') || rest.starts_with('#')) {
      path += "%20";
    } else {
      path.push_back(' ');
    }
  }
  // 4. Otherwise, if c is not the EOF code point:
  else if (ch != kEof) {
    // 1-2. Invalid-URL-unit validation errors. (Skipped.)
    // 3. UTF-8 percent-encode c using the C0 control percent-encode set and append the
    //    result to url's path.
    percent_encode_byte(static_cast<unsigned char>(ch), PercentEncodeSet::c0_control, path);
  }
  return true;
}

// https://url.whatwg.org/#query-state
bool BasicUrlParser::query_state() {
  const int ch = c();
  // 1. If encoding is not UTF-8 and ... (Always UTF-8 here.)
  // 2. If one of the following is true: state override is not given and c is U+0023 (#);
  //    c is the EOF code point; then:
  if (ch == '#' || ch == kEof) {
    // 1. Let queryPercentEncodeSet be the special-query percent-encode set if url is
    //    special; otherwise the query percent-encode set.
    const PercentEncodeSet set =
        m_special ? PercentEncodeSet::special_query : PercentEncodeSet::query;
    // 2. Percent-encode after encoding, with encoding, buffer, and queryPercentEncodeSet,
    //    and append the result to url's query.
    for (char byte : m_buffer) {
      percent_encode_byte(static_cast<unsigned char>(byte), set, *m_url.query);
    }
    // 3. Set buffer to the empty string.
    m_buffer.clear();
    // 4. If c is U+0023 (#), then set url's fragment to the empty string and state to
    //    fragment state.
    if (ch == '#') {
      m_url.fragment.emplace();
      m_state = State::fragment;
    }
  }
  // 3. Otherwise, if c is not the EOF code point: invalid-URL-unit validation errors
  //    (skipped); append c to buffer.
  else {
    m_buffer.push_back(static_cast<char>(ch));
  }
  return true;
}

// https://url.whatwg.org/#fragment-state
bool BasicUrlParser::fragment_state() {
  // 1. If c is not the EOF code point: invalid-URL-unit validation errors (skipped);
  //    UTF-8 percent-encode c using the fragment percent-encode set and append the result
  //    to url's fragment.
  if (c() != kEof) {
    percent_encode_byte(static_cast<unsigned char>(c()), PercentEncodeSet::fragment,
                        *m_url.fragment);
  }
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool Url::is_special() const { return is_special_scheme(scheme); }

// https://url.whatwg.org/#default-port
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<Url> parse(std::string_view input, const Url* base) {
  return BasicUrlParser(input, base).run();
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

// https://url.whatwg.org/#url-path-serializer
std::string serialize_path(const Url& url) {
  // 1. If url has an opaque path, then return url's path.
  if (const auto* opaque = std::get_if<OpaquePath>(&url.path)) return *opaque;
  // 2. Let output be the empty string.
  // 3. For each segment of url's path: append U+002F (/) followed by segment to output.
  std::string output;
  for (const auto& segment : std::get<PathSegments>(url.path)) {
    output.push_back('/');
    output += segment;
  }
  // 4. Return output.
  return output;
}

// https://url.whatwg.org/#concept-url-serializer
std::string serialize(const Url& url, ExcludeFragment exclude_fragment) {
  // 1. Let output be url's scheme and U+003A (:) concatenated.
  std::string output = url.scheme + ":";
  // 2. If url's host is non-null:
  if (url.host) {
    // 1. Append "//" to output.
    output += "//";
    // 2. If url includes credentials, then: append url's username; if url's password is
    //    not the empty string, then append U+003A (:), followed by url's password; append
    //    U+0040 (@).
    if (url.includes_credentials()) {
      output += url.username;
      if (!url.password.empty()) {
        output.push_back(':');
        output += url.password;
      }
      output.push_back('@');
    }
    // 3. Append url's host, serialized, to output.
    output += serialize_host(*url.host);
    // 4. If url's port is non-null, append U+003A (:) followed by url's port, serialized.
    if (url.port) {
      output.push_back(':');
      output += std::to_string(*url.port);
    }
  }
  // 3. If url's host is null, url does not have an opaque path, url's path's size is
  //    greater than 1, and url's path[0] is the empty string, then append U+002F (/)
  //    followed by U+002E (.) to output.
  if (!url.host) {
    const auto* segments = std::get_if<PathSegments>(&url.path);
    if (segments != nullptr && segments->size() > 1 && (*segments)[0].empty()) output += "/.";
  }
  // 4. Append the result of URL path serializing url to output.
  output += serialize_path(url);
  // 5. If url's query is non-null, append U+003F (?), followed by url's query, to output.
  if (url.query) {
    output.push_back('?');
    output += *url.query;
  }
  // 6. If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
  //    followed by url's fragment, to output.
  if (exclude_fragment == ExcludeFragment::no && url.fragment) {
    output.push_back('#');
    output += *url.fragment;
  }
  // 7. Return output.
  return output;
}

// https://url.whatwg.org/#concept-url-origin
Origin origin(const Url& url) {
  // "blob":
  if (url.scheme == "blob") {
    // 1. If url's blob URL entry is non-null, then return url's blob URL entry's
    //    environment's origin. (There is no blob URL store here.)
    // 2. Let pathURL be the result of parsing the result of URL path serializing url.
    auto path_url = parse(serialize_path(url));
    // 3. If pathURL is failure, then return a new opaque origin.
    if (!path_url) return Origin{};
    // 4. If pathURL's scheme is "http", "https", or "file", then return pathURL's origin.
    if (path_url->scheme == "http" || path_url->scheme == "https" || path_url->scheme == "file") {
      return origin(*path_url);
    }
    // 5. Return a new opaque origin.
    return Origin{};
  }
  // "ftp", "http", "https", "ws", "wss": return the tuple origin (url's scheme, url's host,
  // url's port, null).
  if (url.scheme == "ftp" || url.scheme == "http" || url.scheme == "https" ||
      url.scheme == "ws" || url.scheme == "wss") {
    return Origin{TupleOrigin{url.scheme, url.host.value_or(Host{EmptyHost{}}), url.port}};
  }
  // "file": left to the implementation; "when in doubt, return a new opaque origin", which
  // is what happens here. Otherwise: return a new opaque origin.
  return Origin{};
}

// https://html.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Origin::ascii_serialization() const {
  // 1. If origin is an opaque origin, then return "null".
  if (!tuple) return "null";
  // 2. Let result be origin's scheme.
  // 3. Append "://" to result.
  // 4. Append origin's host, serialized, to result.
  std::string result = tuple->scheme + "://" + serialize_host(tuple->host);
  // 5. If origin's port is non-null, append a U+003A COLON character (:), and origin's
  //    port, serialized, to result.
  if (tuple->port) result += ":" + std::to_string(*tuple->port);
  // 6. Return result.
  return result;
}

bool same_origin(const Origin& a, const Origin& b) {
  return a.tuple && b.tuple && *a.tuple == *b.tuple;
}

namespace api {

std::string href(const Url& url) { return serialize(url); }
std::string origin(const Url& url) { return url::origin(url).ascii_serialization(); }
std::string protocol(const Url& url) { return url.scheme + ":"; }
std::string username(const Url& url) { return url.username; }
std::string password(const Url& url) { return url.password; }

std::string host(const Url& url) {
  // 1. Let url be this's URL.
  // 2. If url's host is null, then return the empty string.
  if (!url.host) return {};
  // 3. If url's port is null, return url's host, serialized.
  // 4. Return url's host, serialized, followed by U+003A (:) and url's port, serialized.
  std::string result = serialize_host(*url.host);
  if (url.port) result += ":" + std::to_string(*url.port);
  return result;
}

std::string hostname(const Url& url) {
  // 1. If this's URL's host is null, then return the empty string.
  // 2. Return this's URL's host, serialized.
  return url.host ? serialize_host(*url.host) : std::string{};
}

std::string port(const Url& url) {
  // 1. If this's URL's port is null, then return the empty string.
  // 2. Return this's URL's port, serialized.
  return url.port ? std::to_string(*url.port) : std::string{};
}

std::string pathname(const Url& url) { return serialize_path(url); }

std::string search(const Url& url) {
  // 1. If this's URL's query is either null or the empty string, then return the empty
  //    string.
  // 2. Return U+003F (?), followed by this's URL's query.
  if (!url.query || url.query->empty()) return {};
  return "?" + *url.query;
}

std::string hash(const Url& url) {
  // 1. If this's URL's fragment is either null or the empty string, then return the empty
  //    string.
  // 2. Return U+0023 (#), followed by this's URL's fragment.
  if (!url.fragment || url.fragment->empty()) return {};
  return "#" + *url.fragment;
}

}  // namespace api

}  // namespace velmora::url
