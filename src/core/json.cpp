/*
 * Parses JSON through nlohmann's SAX interface so that duplicate member names and nesting beyond
 * kMaxDepth are refused, and reads members and values with checked types and ranges. parse_strict
 * refuses NUL bytes first, then runs sax_parse over two TrackingIterators that share one cursor
 * pointer with StrictBuilder. The builder reads that cursor whenever it refuses something, so its
 * errors carry a byte offset even though SAX callbacks get none. The require_* readers go through
 * with_member, which checks for an object and for the member before handing the value to the
 * matching as_* reader.
 */
#include "core/json.hpp"

#include <iterator>
#include <limits>
#include <vector>

#include "core/utf8.hpp"

namespace velmora::json {
namespace {

// "<description> at byte <position>", the position counted from 0.
Error parse_error_at(std::string_view description, std::size_t position) {
  return Error{std::string(description) + " at byte " + std::to_string(position)};
}

// A byte iterator that publishes how far the parser has read, so that errors found in
// SAX callbacks (which carry no position) can still say where they are.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Both iterators of a range and the builder share `cursor`; each advance writes the new position
  // through it.
  TrackingIterator(const char* at, const char** cursor) : m_at(at), m_cursor(cursor) {}
  reference operator*() const { return *m_at; }
  // The cursor always equals the iterator advanced last.
  TrackingIterator& operator++() {
    *m_cursor = ++m_at;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  // Only positions are compared, so `first` equals `last` once the input is used up.
  bool operator==(const TrackingIterator& other) const { return m_at == other.m_at; }

 private:
  const char* m_at;
  const char** m_cursor;
};

// Builds the value while refusing what nlohmann's own DOM parser would silently accept:
// a member name given twice (it keeps the last one) and unbounded nesting.
class StrictBuilder final : public nlohmann::json_sax<Value> {
 public:
  // Refusal offsets are `*cursor - begin`.
  StrictBuilder(const char* begin, const char** cursor) : m_begin(begin), m_cursor(cursor) {}

  bool null() override { return add(Value(nullptr)); }
  bool boolean(bool value) override { return add(Value(value)); }
  bool number_integer(number_integer_t value) override { return add(Value(value)); }
  bool number_unsigned(number_unsigned_t value) override { return add(Value(value)); }
  bool number_float(number_float_t value, const string_t&) override {
    return add(Value(value));
  }
  bool string(string_t& value) override { return add(Value(std::move(value))); }
  bool binary(binary_t&) override { return refuse("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Value::object()); }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    // key() comes only inside an object, so the stack's top is the object being filled; for
    // {"a":1,"a":2} the second "a" is refused.
    if (m_stack.back()->contains(name)) {
      return refuse("duplicate member \"" + name + "\"");
    }
    // Held until the member's value arrives in add() or open().
    m_key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // nlohmann counts the byte it stopped on from 1; report offsets from 0.
    m_error = parse_error_at(strip_prefix(error.what()), position == 0 ? 0 : position - 1);
    // Returning false stops the parse, and result() then yields m_error.
    return false;
  }

  // Consumes the builder; an error takes precedence over whatever was built.
  Result<Value> result() && {
    if (m_error) return std::unexpected(std::move(*m_error));
    return std::move(m_root);
  }

 private:
  bool add(Value value) {
    // No open container: the value is the whole document.
    if (m_stack.empty()) {
      m_root = std::move(value);
      return true;
    }
    Value& container = *m_stack.back();
    if (container.is_object()) {
      // m_key comes from the key() call just before this value.
      container[m_key] = std::move(value);
    } else {
      container.push_back(std::move(value));
    }
    return true;
  }

  bool open(Value container) {
    // The stack holds one entry per open container, so 512 nested '[' are accepted and the 513th
    // is refused.
    if (m_stack.size() >= kMaxDepth) return refuse("nesting deeper than 512 levels");
    // Only the newest child of each open container is on the stack, so a later push_back into the
    // parent never affects a pointer that is still in use.
    Value* slot = nullptr;
    if (m_stack.empty()) {
      m_root = std::move(container);
      slot = &m_root;
    } else if (Value& parent = *m_stack.back(); parent.is_object()) {
      slot = &(parent[m_key] = std::move(container));
    } else {
      parent.push_back(std::move(container));
      slot = &parent.back();
    }
    m_stack.push_back(slot);
    return true;
  }

  bool close() {
    // The library ends only containers it started, so the stack is never empty here.
    m_stack.pop_back();
    return true;
  }

  bool refuse(std::string description) {
    // The offset is wherever the reader stood when the refusal was made, for a duplicate key just
    // after that key.
    m_error = parse_error_at(description, static_cast<std::size_t>(*m_cursor - m_begin));
    return false;
  }

  // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
  // keeps only what follows the library's own prefix.
  static std::string strip_prefix(std::string_view what) {
    // Without "] " in the message the text is kept whole.
    if (auto at = what.find("] "); at != std::string_view::npos) what.remove_prefix(at + 2);
    return std::string(what);
  }

  const char* m_begin;
  const char** m_cursor;
  Value m_root;
  std::vector<Value*> m_stack;
  std::string m_key;
  std::optional<Error> m_error;
};

// The float test comes first because is_number is also true for floats; signed and unsigned
// integers both read "an integer", anything else is "a " plus the library's type name, such as "a
// string".
std::string type_name(const Value& value) {
  if (value.is_number_float()) return "a number with a fraction or exponent";
  if (value.is_number()) return "an integer";
  return std::string("a ") + value.type_name();
}

Error type_error(std::string_view what, std::string_view expected, const Value& value) {
  return Error{"invalid type for `" + std::string(what) + "`: expected " + std::string(expected) +
               ", found " + type_name(value)};
}

// Quotes the value's own JSON text, e.g. "found 4294967296".
Error range_error(std::string_view what, std::string_view expected, const Value& value) {
  return Error{"invalid value for `" + std::string(what) + "`: expected " +
               std::string(expected) + ", found " + value.dump()};
}

// The return type follows `read`, so one helper serves all four require_* readers; read is called
// only when `object` is an object holding `member`.
template <class Read>
auto with_member(const Value& object, std::string_view member, Read read)
    -> decltype(read(object, member)) {
  if (!object.is_object()) return fail("expected a JSON object");
  const Value* value = find_member(object, member);
  if (value == nullptr) return fail("missing field `" + std::string(member) + "`");
  return read(*value, member);
}

}  // namespace

Result<Value> parse_strict(std::string_view text) {
  // The library takes a NUL byte for the end of input and would accept "1\0garbage". A raw
  // NUL is never valid JSON (not even inside a string), so it is refused up front.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail(parse_error_at("NUL byte in JSON text", nul));
  }
  const char* cursor = text.data();
  // Builder and iterators share `cursor`, which starts at the first byte so an error before any
  // advance reports byte 0.
  StrictBuilder builder(text.data(), &cursor);
  TrackingIterator first(text.data(), &cursor);
  TrackingIterator last(text.data() + text.size(), &cursor);
  try {
    // The final `true` makes the parse strict, so anything but whitespace after the value is an
    // error.
    Value::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& error) {
    // Anything thrown during the parse is reported at the cursor's last position.
    return fail(parse_error_at(error.what(), static_cast<std::size_t>(cursor - text.data())));
  }
  return std::move(builder).result();
}

std::optional<std::string> string_literal(std::string_view text) {
  // The library's dump() throws on invalid UTF-8 under its default handler, so the text is checked
  // first.
  if (!utf8::is_valid(text)) return std::nullopt;
  // dump() adds the quotes and escapes quotes, backslashes and control characters.
  return Value(std::string(text)).dump();
}

const Value* find_member(const Value& object, std::string_view member) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(member);
  return found == object.end() ? nullptr : &*found;
}

Result<std::string> as_string(const Value& value, std::string_view what) {
  if (!value.is_string()) return fail(type_error(what, "a string", value));
  return value.get<std::string>();
}

Result<bool> as_bool(const Value& value, std::string_view what) {
  if (!value.is_boolean()) return fail(type_error(what, "a boolean", value));
  return value.get<bool>();
}

Result<std::int32_t> as_i32(const Value& value, std::string_view what) {
  constexpr std::string_view kExpected = "an integer from -2147483648 to 2147483647";
  // is_number_integer is false for `7.0` and `7e0`: the reader keeps the notation's kind.
  if (!value.is_number_integer()) return fail(type_error(what, kExpected, value));
  // Non-negative integers arrive as unsigned: 2147483648 lands here and is out of range.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      return fail(range_error(what, kExpected, value));
    }
    return static_cast<std::int32_t>(number);
  }
  // Only negatives remain; -2147483649 is below the minimum and refused.
  auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return fail(range_error(what, kExpected, value));
  }
  return static_cast<std::int32_t>(number);
}

Result<std::uint32_t> as_u32(const Value& value, std::string_view what) {
  constexpr std::string_view kExpected = "an integer from 0 to 4294967295";
  // Example: -1 is a signed integer and fails the range check with "found -1"; 4294967296 fails it
  // too.
  if (!value.is_number_integer()) return fail(type_error(what, kExpected, value));
  // Non-negative integers parse as unsigned; a signed integer here is always negative.
  if (!value.is_number_unsigned() ||
      value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(range_error(what, kExpected, value));
  }
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// Each require_* pairs with_member with the as_* reader of the same type.
Result<std::string> require_string(const Value& object, std::string_view member) {
  return with_member(object, member, as_string);
}
Result<bool> require_bool(const Value& object, std::string_view member) {
  return with_member(object, member, as_bool);
}
Result<std::int32_t> require_i32(const Value& object, std::string_view member) {
  return with_member(object, member, as_i32);
}
Result<std::uint32_t> require_u32(const Value& object, std::string_view member) {
  return with_member(object, member, as_u32);
}

}  // namespace velmora::json
