/*
 * Reads an update manifest and decides whether it offers an update for this build.
 * evaluate_manifest parses the running version first, then calls parse_update_manifest. That reads
 * version, notes and pub_date, then either the platforms object or the top-level url and
 * signature. Only when the offered version is newer does choose_platform_entry pick an entry by
 * the keys from platform_keys. AvailableUpdate then hands its fields on to the signature check and
 * the installer. Each step returns the first error it meets through TRY, so later fields are not
 * examined.
 */
#include "core/update_manifest.hpp"

#include "core/ascii.hpp"
#include "core/json.hpp"
#include "core/url.hpp"

namespace velmora::update {
namespace {

constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
constexpr std::string_view kSignatureNotSet =
    "the `signature` field was not set on the updater response";

// A member that may be absent or null; otherwise it must be a string.
Result<std::optional<std::string>> optional_string(const json::Value& object, std::string_view name) {
  // Absent and null both give nullopt; any other non-string is an error from as_string.
  const json::Value* value = json::find_member(object, name);
  if (!value || value->is_null()) return std::nullopt;
  return std::optional<std::string>(TRY(json::as_string(*value, name)));
}

Result<std::string> absolute_url(std::string_view text, std::string_view what) {
  auto parsed = url::parse(text);
  if (!parsed) return fail("invalid value for `" + std::string(what) + "`: not an absolute URL: " + std::string(text));
  // Parsing and serializing again stores the URL in its normalized form rather than as written.
  return url::serialize(*parsed);
}

// `url` and `signature` of a platform entry or of the single shape; `url_name` names the
// url member in errors.
Result<PlatformEntry> read_entry(const json::Value& object, std::string_view url_name) {
  // url is read before signature, so when both are missing the error names url.
  auto url_text = TRY(json::require_string(object, "url"));
  auto signature = TRY(json::require_string(object, "signature"));
  return PlatformEntry{.url = TRY(absolute_url(url_text, url_name)), .signature = std::move(signature)};
}

// The single shape names its two missing members itself, `url` before `signature`; a null
// member counts as not set.
Result<PlatformEntry> read_single_entry(const json::Value& document) {
  auto is_set = [&](std::string_view name) {
    const json::Value* value = json::find_member(document, name);
    return value && !value->is_null();
  };
  // Checked before read_entry so that these two fixed messages are given instead of the general
  // ones from require_string.
  if (!is_set("url")) return fail(std::string(kUrlNotSet));
  if (!is_set("signature")) return fail(std::string(kSignatureNotSet));
  return read_entry(document, "url");
}

Result<semver::Version> read_version(const json::Value& document) {
  const bool has_version = json::find_member(document, "version") != nullptr;
  const bool has_name = json::find_member(document, "name") != nullptr;
  // `name` is another spelling of `version`, so both at once is a field given twice.
  if (has_version && has_name) return fail("duplicate field `version`");
  // With neither member present, this reports the missing version.
  const std::string text = TRY(json::require_string(document, has_name ? "name" : "version"));
  std::string_view version = text;
  while (version.starts_with('v')) version.remove_prefix(1);
  auto parsed = semver::parse(version);
  if (!parsed) return fail("invalid value for `version`: " + parsed.error().message);
  return parsed;
}

// RFC 3339 section 5.6 parsing, one component at a time.
class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : m_text(text) {}

  Result<void> read() {
    int year, month, day, hour, minute, second;
    // Each step advances only on success, so `||` stops at the first mismatch with m_at at the
    // start of the part that failed, which error() reports.
    if (!digits(4, year) || !literal("-") || !digits(2, month) || !literal("-") || !digits(2, day)) {
      return error();
    }
    // Month is checked before day, so days_in_month never indexes outside its table.
    if (month < 1 || month > 12) return fail("month out of range");
    if (day < 1 || day > days_in_month(year, month)) return fail("day out of range");
    // "T" or "t"; a space is what RFC 3339 allows for readability.
    if (!literal("T") && !literal("t") && !literal(" ")) return error();
    if (!digits(2, hour) || !literal(":") || !digits(2, minute) || !literal(":") || !digits(2, second)) {
      return error();
    }
    if (hour > 23) return fail("hour out of range");
    if (minute > 59) return fail("minute out of range");
    if (second > 60) return fail("second out of range");  // 60: a leap second
    // A fraction needs at least one digit; the rest are skipped without a limit.
    if (literal(".")) {
      int ignored;
      if (!digits(1, ignored)) return error();
      while (m_at < m_text.size() && ascii::is_digit(m_text[m_at])) ++m_at;
    }
    // Without Z or z, an offset is required: a sign, two digits, a colon and two digits.
    if (!literal("Z") && !literal("z")) {
      int offset_hour, offset_minute;
      if (!(literal("+") || literal("-")) || !digits(2, offset_hour) || !literal(":") ||
          !digits(2, offset_minute)) {
        return error();
      }
      if (offset_hour > 23 || offset_minute > 59) return fail("offset out of range");
    }
    if (m_at != m_text.size()) return fail("trailing input at byte " + std::to_string(m_at));
    return {};
  }

 private:
  static int days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // A year divisible by 100 but not by 400 is not a leap year, so its February has 28 days.
    return month == 2 && leap ? 29 : kDays[month - 1];
  }
  bool digits(size_t count, int& value) {
    value = 0;
    // The length is checked first so the loop never reads past the end; a failure leaves m_at
    // where it was.
    if (m_text.size() - m_at < count) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!ascii::is_digit(m_text[m_at + i])) return false;
      value = value * 10 + (m_text[m_at + i] - '0');
    }
    m_at += count;
    return true;
  }
  bool literal(std::string_view expected) {
    // m_at never exceeds the text size, so substr here cannot throw.
    if (!m_text.substr(m_at).starts_with(expected)) return false;
    m_at += expected.size();
    return true;
  }
  std::unexpected<Error> error() const {
    // An error at the end of input says the input ended early; otherwise it gives the byte
    // position.
    if (m_at >= m_text.size()) return fail("premature end of input");
    return fail("invalid character at byte " + std::to_string(m_at));
  }

  std::string_view m_text;
  size_t m_at = 0;
};

std::string join_keys(const std::vector<std::string>& keys) {
  std::string list = "[";
  // Example: keys a and b give ["a", "b"].
  for (size_t i = 0; i < keys.size(); ++i) list += (i ? ", \"" : "\"") + keys[i] + "\"";
  return list + "]";
}

}  // namespace

Result<void> check_rfc3339(std::string_view text) { return DateTimeReader(text).read(); }

Result<UpdateManifest> parse_update_manifest(std::string_view json_text) {
  auto document = TRY(json::parse_strict(json_text));
  if (!document.is_object()) return fail("invalid type: expected the manifest to be a JSON object");

  UpdateManifest manifest;
  manifest.version = TRY(read_version(document));
  manifest.notes = TRY(optional_string(document, "notes"));
  manifest.pub_date = TRY(optional_string(document, "pub_date"));
  // pub_date, when given, must be a valid RFC 3339 time; it is kept as the original text.
  if (manifest.pub_date) {
    if (auto valid = check_rfc3339(*manifest.pub_date); !valid) {
      return fail(std::move(valid.error()).with_context("invalid value for `pub_date`"));
    }
  }

  const json::Value* platforms = json::find_member(document, "platforms");
  if (platforms && !platforms->is_null()) {
    // The per-platform shape: top-level url and signature are ignored.
    if (!platforms->is_object()) return fail("invalid type for `platforms`: expected an object");
    // The map is created before the loop, so an empty platforms object still selects the
    // per-platform shape and later fails in choose_platform_entry.
    manifest.platforms.emplace();
    for (const auto& [key, value] : platforms->items()) {
      if (!value.is_object()) return fail("invalid type for `platforms." + key + "`: expected an object");
      manifest.platforms->emplace(key, TRY(read_entry(value, "platforms." + key + ".url")));
    }
  } else {
    // Reached when platforms is absent or null, so single is set whenever platforms is not.
    manifest.single = TRY(read_single_entry(document));
  }
  return manifest;
}

bool is_newer(const semver::Version& offered, const semver::Version& current) {
  // Only strictly greater counts: an equal version offers no update.
  return semver::compare_with_build(offered, current) == std::strong_ordering::greater;
}

Result<PlatformEntry> choose_platform_entry(const UpdateManifest& manifest,
                                            const PlatformIdentity& platform) {
  // parse_update_manifest sets single whenever it leaves platforms unset, so this dereference
  // holds for manifests it produced.
  if (!manifest.platforms) return *manifest.single;
  const auto keys = platform_keys(platform);
  // Keys are tried most specific first, so an entry with the installer kind wins over the plain
  // target-arch one.
  for (const auto& key : keys) {
    if (auto found = manifest.platforms->find(key); found != manifest.platforms->end()) {
      return found->second;
    }
  }
  return fail("None of the fallback platforms `" + join_keys(keys) +
              "` were found in the response `platforms` object");
}

UpdateSignatureInput AvailableUpdate::signature_input() const {
  return UpdateSignatureInput{.announced_version = version,
                              .signature_text = signature,
                              .public_key_text = settings.public_key,
                              .require_signed_version = settings.require_signed_version};
}

installer::InstallSettings AvailableUpdate::install_settings() const {
  // Relaunch is always yes here, and the version is the manifest's, not the running one.
  return installer::InstallSettings{.product_name = std::string(identity::kProductName),
                                    .version = version,
                                    .install_mode = settings.install_mode,
                                    .installer_args = settings.installer_args,
                                    .program_args = settings.program_args,
                                    .relaunch = installer::Relaunch::yes};
}

Result<std::optional<AvailableUpdate>> evaluate_manifest(std::string_view json_text,
                                                         const UpdateSettings& settings) {
  // The running version is checked first, so a bad one fails before the manifest is read.
  auto current = semver::parse(settings.current_version);
  if (!current) {
    return fail(std::move(current.error()).with_context("the running version is not a SemVer version"));
  }
  auto manifest = TRY(parse_update_manifest(json_text));
  // Returning before an entry is chosen means a manifest lacking this platform is an error only
  // when it offers a newer version.
  if (!is_newer(manifest.version, *current)) return std::nullopt;
  auto entry = TRY(choose_platform_entry(manifest, settings.platform));
  return AvailableUpdate{.current_version = settings.current_version,
                         .version = manifest.version.to_string(),
                         .notes = std::move(manifest.notes),
                         .pub_date = std::move(manifest.pub_date),
                         .download_url = std::move(entry.url),
                         .signature = std::move(entry.signature),
                         .settings = settings};
}

}  // namespace velmora::update
