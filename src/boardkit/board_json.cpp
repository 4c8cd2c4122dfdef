/*
 * Parses a JSON text and fills a BoardDescription from it, refusing unknown fields, wrong types
 * and values that do not fit. ReadBoard goes through the top-level sections and hands each to its
 * own Read function, which checks the object's field names first and then reads the fields one by
 * one. They all share one Reader, which converts values and remembers the first error together
 * with its path. Absent optional fields leave the defaults in place, and the reading code runs
 * outside the try block, so values must have their type checked before they are taken out.
 */
#include "boardkit/board_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

#include "boardkit/flag_names.h"
#include "boardkit/json_text.h"
#include "host/date_time.h"
#include "host/file_record.h"
#include "host/make_wild_config.h"
#include "host/message_header.h"
#include "host/security_level.h"
#include "host/user_record.h"

namespace bf::boardkit {
namespace {

using Json = nlohmann::json;

constexpr std::pair<std::string_view, host::RatioHandling> kRatioHandlings[] = {
    {"none", host::RatioHandling::kNoAction},
    {"warn", host::RatioHandling::kAllowAndWarn},
    {"refuse", host::RatioHandling::kRefuse},
};

// The host's days: 1 January 1900 to 6 June 2079.
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2079;

// Item and Member build the path that an error names: Member("users[2]", "name") gives
// "users[2].name", and an empty parent path gives just the key.
std::string Item(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

std::string Member(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// A field name from the description as the error line shows it: as written
// when it is plain printable ASCII, else as a JSON string with every other
// character escaped, so that no control byte (a line end, ESC) reaches the
// terminal.
std::string ShownKey(const std::string& key) {
  // Bytes from 80h up fail this test whether char is signed or not: they are either negative or
  // above 7Eh. The dump below has no indentation and escapes everything outside ASCII, so the
  // result stays on one line.
  const bool plain = std::ranges::all_of(key, [](char c) { return c >= 0x20 && c < 0x7F; });
  return plain ? key : Json(key).dump(-1, ' ', true);
}

// "YYYY-MM-DD", optionally followed by " HH:MM" or " HH:MM:SS".
std::optional<platform::LocalDateTime> ParseStamp(std::string_view text, bool withTime) {
  // Reads a field of fixed width. The size is checked before the pointer is formed, and from_chars
  // must use up the whole width: the "3-" of "2024-3-05" stops after one character and is refused.
  const auto number = [&](std::size_t at, std::size_t digits, int& out) {
    if (at + digits > text.size()) return false;
    const char* first = text.data() + at;
    const auto [end, ec] = std::from_chars(first, first + digits, out);
    return ec == std::errc() && end == first + digits;
  };
  platform::LocalDateTime t;
  // The order of the tests matters: the size is known to be at least 10 before text[4] and text[7]
  // are looked at.
  if (!number(0, 4, t.year) || text.size() < 10 || text[4] != '-' || !number(5, 2, t.month) || text[7] != '-' ||
      !number(8, 2, t.day)) {
    return std::nullopt;
  }
  if (text.size() > 10) {
    // A time is refused outright where only a date is allowed. text[10] exists because the size is
    // above 10, and the size is tested against 16 before text[13] is read.
    if (!withTime || text[10] != ' ' || !number(11, 2, t.hour) || text.size() < 16 || text[13] != ':' ||
        !number(14, 2, t.minute)) {
      return std::nullopt;
    }
    // Only two lengths are left: 16 characters, which keeps the default seconds, or 19 with ":SS".
    // Anything trailing, such as "12:30:5", is refused.
    if (text.size() != 16 && (text.size() != 19 || text[16] != ':' || !number(17, 2, t.second))) return std::nullopt;
  }
  if (t.year < kFirstYear || t.year > kLastYear || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
      t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return t;
}

// Checks and converts JSON values for the Read functions and keeps the first failure. Once an
// error is set, Find returns nullptr and the value readers return nothing, so a Read function can
// list its fields without testing after each one. The outputs may be half filled by then, and only
// Failed tells whether they can be used.
class Reader {
 public:
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

  // Later calls change nothing, so the message names the place where things first went wrong and
  // not something that followed from it.
  void Fail(const std::string& path, std::string_view message) {
    if (!Failed()) error_ = (path.empty() ? std::string("the description") : path) + ": " + std::string(message);
  }

  // True when j is an object holding no key outside allowed.
  bool Object(const Json& j, const std::string& path, std::initializer_list<std::string_view> allowed) {
    if (Failed()) return false;
    if (!j.is_object()) {
      Fail(path, "expected an object");
      return false;
    }
    // The JSON type used here sorts its keys, so with several unknown fields the one named is the
    // first in sorted order, not the first in the text.
    for (const auto& [key, value] : j.items()) {
      if (std::ranges::find(allowed, std::string_view(key)) == allowed.end()) {
        Fail(Member(path, ShownKey(key)), "unknown field");
        return false;
      }
    }
    return true;
  }

  // The member, or nullptr when absent (or after a failure).
  const Json* Find(const Json& object, std::string_view key) {
    if (Failed()) return nullptr;
    const auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
  }

  // Returns nullptr both for a missing member, which it reports, and after an earlier failure,
  // which it leaves as it was.
  const Json* Require(const Json& object, const std::string& path, std::string_view key) {
    const Json* value = Find(object, key);
    if (!value && !Failed()) Fail(Member(path, key), "missing");
    return value;
  }

  // A string in CP437, at most capacity bytes.
  std::optional<std::string> Text(const Json& value, const std::string& path, std::size_t capacity) {
    if (Failed()) return std::nullopt;
    if (!value.is_string()) {
      Fail(path, "expected a string");
      return std::nullopt;
    }
    // The conversion comes before the length check because capacity counts CP437 bytes: "é" takes
    // two bytes in UTF-8 but one in the field.
    std::optional<std::string> bytes = Cp437FromUtf8(value.get_ref<const std::string&>());
    if (!bytes) {
      Fail(path, "holds a character code page 437 does not have");
      return std::nullopt;
    }
    if (bytes->size() > capacity) {
      Fail(path, std::to_string(bytes->size()) + " characters, but the field holds " + std::to_string(capacity));
      return std::nullopt;
    }
    return bytes;
  }

  void Text(const Json& object, const std::string& path, std::string_view key, std::string& out,
            std::size_t capacity = std::numeric_limits<std::size_t>::max()) {
    // When the member is absent or refused, out keeps what it had, which is how defaults survive.
    if (const Json* value = Find(object, key)) {
      if (std::optional<std::string> text = Text(*value, Member(path, key), capacity)) out = std::move(*text);
    }
  }

  void RequiredText(const Json& object, const std::string& path, std::string_view key, std::string& out,
                    std::size_t capacity) {
    // Require reports a missing member; Text then looks it up again and does the type and length
    // checks.
    if (Require(object, path, key)) Text(object, path, key, out, capacity);
  }

  template <class T>
  std::optional<T> Whole(const Json& value, const std::string& path, std::int64_t min = std::numeric_limits<T>::min(),
                         std::int64_t max = std::numeric_limits<T>::max()) {
    if (Failed()) return std::nullopt;
    // Numbers with a fraction or an exponent are stored as floating point and refused, even 1.0.
    // Large unsigned values have to be stopped before the conversion to a signed type below:
    // 18446744073709551615 would turn into -1 and could pass a range that allows negative numbers.
    if (!value.is_number_integer() ||
        (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t{1} << 62)) {
      Fail(path, "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return std::nullopt;
    }
    const auto n = value.get<std::int64_t>();
    // The range is compared in 64 bits, before the cast to T. Cast first, 65537 would become 1 in
    // a 16-bit field and pass.
    if (n < min || n > max) {
      Fail(path, "expected a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return std::nullopt;
    }
    return static_cast<T>(n);
  }

  template <class T>
  void Whole(const Json& object, const std::string& path, std::string_view key, T& out,
             std::int64_t min = std::numeric_limits<T>::min(), std::int64_t max = std::numeric_limits<T>::max()) {
    if (const Json* value = Find(object, key)) {
      if (std::optional<T> n = Whole<T>(*value, Member(path, key), min, max)) out = *n;
    }
  }

  // A whole number whose absence means something of its own: out is set
  // only when the field is given (to 0 when its value is refused).
  template <class T>
  void Whole(const Json& object, const std::string& path, std::string_view key, std::optional<T>& out,
             std::int64_t min = std::numeric_limits<T>::min(), std::int64_t max = std::numeric_limits<T>::max()) {
    // Asks for the member's presence directly, so that an absent field leaves out without a value,
    // which differs from a given 0.
    if (!object.contains(std::string(key))) return;
    T n{};
    Whole(object, path, key, n, min, max);
    out = n;
  }

  // Two fields that say the same thing in different ways: giving both is
  // a mistake, named at the second.
  void EitherOr(const Json& object, const std::string& path, std::string_view first, std::string_view second) {
    // Looks only at presence, not at the values, so an empty string or list counts as given too.
    if (object.contains(std::string(first)) && object.contains(std::string(second))) {
      Fail(Member(path, second), "give either " + std::string(first) + " or " + std::string(second) + ", not both");
    }
  }

  void Boolean(const Json& object, const std::string& path, std::string_view key, bool& out) {
    if (const Json* value = Find(object, key)) {
      if (value->is_boolean()) {
        out = value->get<bool>();
      } else {
        Fail(Member(path, key), "expected true or false");
      }
    }
  }

  // A list of whole numbers in min..max; out is replaced when the field is
  // given.
  void Numbers(const Json& object, const std::string& path, std::string_view key, std::vector<int>& out, int min,
               int max) {
    // Collected apart from out, so the numbers given replace the defaults and are not added to
    // them. An empty list clears out, while an absent field leaves it alone.
    std::vector<int> numbers;
    const auto readOne = [&](const Json& value, const std::string& at) {
      if (std::optional<int> n = Whole<int>(value, at, min, max)) numbers.push_back(*n);
    };
    if (List(object, path, key, readOne, "expected a list of numbers")) out = std::move(numbers);
  }

  // A list of strings; out is replaced when the field is given.
  void Texts(const Json& object, const std::string& path, std::string_view key, std::vector<std::string>& out,
             std::size_t capacity = std::numeric_limits<std::size_t>::max()) {
    std::vector<std::string> texts;
    const auto readOne = [&](const Json& value, const std::string& at) {
      if (std::optional<std::string> text = Text(value, at, capacity)) texts.push_back(std::move(*text));
    };
    // List also returns true when an element was refused. out is then a shortened list, which does
    // no harm as long as the caller looks at Failed.
    if (List(object, path, key, readOne, "expected a list of strings")) out = std::move(texts);
  }

  // A flag word: a number, or a list of the names in table.
  void Flags(const Json& object, const std::string& path, std::string_view key, std::uint16_t& out,
             std::span<const FlagName> table) {
    const Json* value = Find(object, key);
    if (!value) return;
    const std::string here = Member(path, key);
    // Any number takes this branch, fractions included; Whole then refuses what is not a whole
    // number from 0 to 65535.
    if (value->is_number()) {
      if (std::optional<std::uint16_t> n = Whole<std::uint16_t>(*value, here)) out = *n;
      return;
    }
    if (!value->is_array()) {
      Fail(here, "expected a list of flag names or a number");
      return;
    }
    std::uint16_t flags = 0;
    for (std::size_t i = 0; i < value->size(); ++i) {
      const Json& name = (*value)[i];
      // An element that is not a string equals none of the names, so it gets the same message as a
      // misspelt one.
      const auto known = std::ranges::find_if(table, [&](const FlagName& f) { return name == f.name; });
      if (known == table.end()) {
        std::string names;
        for (const FlagName& f : table) names += (names.empty() ? "" : ", ") + std::string(f.name);
        Fail(Item(here, i), "expected one of " + names);
        return;
      }
      // The bits are joined with OR, so the order of the names and a repeated name make no
      // difference.
      flags = static_cast<std::uint16_t>(flags | known->bit);
    }
    // Set only after all names are known. An empty list stores 0 and so clears any default flags.
    out = flags;
  }

  // A date: "YYYY-MM-DD", or the host's day number.
  void Date(const Json& object, const std::string& path, std::string_view key, std::uint16_t& out) {
    const Json* value = Find(object, key);
    if (!value) return;
    const std::string here = Member(path, key);
    if (value->is_number()) {
      if (std::optional<std::uint16_t> n = Whole<std::uint16_t>(*value, here)) out = *n;
      return;
    }
    // get_ref throws when the value is not a string, and nothing up the call chain catches that,
    // so is_string has to be asked first. A time after the date is refused here.
    const std::optional<platform::LocalDateTime> t =
        value->is_string() ? ParseStamp(value->get_ref<const std::string&>(), false) : std::nullopt;
    if (!t) {
      Fail(here, "expected a date \"YYYY-MM-DD\" (1900 to 2079) or a day number");
      return;
    }
    out = host::CurrentHostDateTime(*t).date;
  }

  // A date and time: "YYYY-MM-DD HH:MM[:SS]" (or a date alone, midnight), or
  // {"day": n, "seconds": s}.
  void Stamp(const Json& object, const std::string& path, std::string_view key, host::DateTime& out) {
    const Json* value = Find(object, key);
    if (!value) return;
    const std::string here = Member(path, key);
    if (value->is_object()) {
      if (!Object(*value, here, {"day", "seconds"})) return;
      host::DateTime stamp;
      // Either member may be left out and then keeps its value from a fresh DateTime. The seconds
      // end at 86399, one less than the 24 * 3600 of a day.
      Whole(*value, here, "day", stamp.date);
      Whole(*value, here, "seconds", stamp.time, 0, 86399);
      // Assigned as a whole, so a refused member does not leave out with a new day and an old
      // time.
      if (!Failed()) out = stamp;
      return;
    }
    const std::optional<platform::LocalDateTime> t =
        value->is_string() ? ParseStamp(value->get_ref<const std::string&>(), true) : std::nullopt;
    if (!t) {
      Fail(here, "expected \"YYYY-MM-DD HH:MM\" (1900 to 2079) or {\"day\": n, \"seconds\": s}");
      return;
    }
    out = host::CurrentHostDateTime(*t);
  }

  // Each element of the list at key, read by readOne(element, its path),
  // until a failure. False when the field is absent or is no list (which
  // fails with `expected`).
  template <class ReadOne>
  bool List(const Json& object, const std::string& path, std::string_view key, ReadOne readOne,
            std::string_view expected = "expected a list") {
    const Json* value = Find(object, key);
    if (!value) return false;
    const std::string here = Member(path, key);
    if (!value->is_array()) {
      Fail(here, expected);
      return false;
    }
    // Stops at the first failure. The result only says that the field was there and was a list, so
    // a caller that depends on the elements has to ask Failed as well.
    for (std::size_t i = 0; i < value->size() && !Failed(); ++i) readOne((*value)[i], Item(here, i));
    return true;
  }

 private:
  // Empty means that nothing has failed. Fail always adds a place and a colon, so even an empty
  // message would count as a failure.
  std::string error_;
};

void ReadHost(Reader& r, const Json& j, const std::string& path, HostConfigDescription& c) {
  using host::MakeWildConfig;
  if (!r.Object(j, path,
                {"version", "sysopFirstName", "sysopLastName", "boardName", "filesDirectory", "usersDirectory",
                 "nodeDirectory", "attachDirectory", "networkType", "crashProtection", "dateFormat", "timeFormat"})) {
    return;
  }
  // The limits are the capacities of the configuration record's own fields, so a text that is too
  // long is an error and is not cut.
  r.Text(j, path, "version", c.versionText, MakeWildConfig::kVersionTextCapacity);
  r.Text(j, path, "sysopFirstName", c.sysopFirstName, MakeWildConfig::kSysopFirstNameCapacity);
  r.Text(j, path, "sysopLastName", c.sysopLastName, MakeWildConfig::kSysopLastNameCapacity);
  r.Text(j, path, "boardName", c.boardName, MakeWildConfig::kBoardNameCapacity);
  // Directories are checked against their fields once placed below the root.
  r.Text(j, path, "filesDirectory", c.filesDirectory);
  r.Text(j, path, "usersDirectory", c.usersDirectory);
  r.Text(j, path, "nodeDirectory", c.nodeDirectory);
  r.Text(j, path, "attachDirectory", c.attachDirectory);
  // No range is given, so the limits are those of the description field's own type.
  r.Whole(j, path, "networkType", c.networkType);
  r.Whole(j, path, "crashProtection", c.crashProtection);
  r.Text(j, path, "dateFormat", c.dateFormat, MakeWildConfig::kDateFormatCapacity);
  r.Text(j, path, "timeFormat", c.timeFormat, MakeWildConfig::kTimeFormatCapacity);
}

void ReadTotals(Reader& r, const Json& j, const std::string& path, NodeTotalsDescription& t) {
  if (!r.Object(j, path, {"calls", "users", "files", "messages", "messageCounter"})) return;
  r.Whole(j, path, "calls", t.totalCalls);
  r.Whole(j, path, "users", t.totalUsers);
  r.Whole(j, path, "files", t.totalFiles);
  r.Whole(j, path, "messages", t.totalMessages);
  r.Whole(j, path, "messageCounter", t.messageCounter);
}

void ReadTomCat(Reader& r, const Json& j, const std::string& path, TomCatConfigDescription& t) {
  if (!r.Object(j, path, {"comments", "settings"})) return;
  r.Texts(j, path, "comments", t.comments);
  std::vector<std::string> settings;
  r.Texts(j, path, "settings", settings);
  // Without "settings" the default settings stay. When the list is given, even an empty one, it
  // takes their place, so they are cleared only after it has been read without error.
  if (r.Failed() || !j.contains("settings")) return;
  t.settings.clear();
  for (std::size_t i = 0; i < settings.size(); ++i) {
    // Split at the first "=", so "A=B=C" becomes the key "A" with the value "B=C", and "A=" has an
    // empty value.
    const std::size_t equals = settings[i].find('=');
    if (equals == std::string::npos) {
      r.Fail(Item(Member(path, "settings"), i), "expected \"KEY=value\"");
      return;
    }
    t.settings.push_back({settings[i].substr(0, equals), settings[i].substr(equals + 1)});
  }
}

void ReadAlias(Reader& r, const Json& j, const std::string& path, CrossReferenceDescription& x) {
  if (!r.Object(j, path, {"target", "word"})) return;
  AliasDescription alias;
  // The largest possible size stands for no limit: RequiredText has no default capacity, and an
  // alias is not measured here.
  r.RequiredText(j, path, "target", alias.targetName, std::numeric_limits<std::size_t>::max());
  r.RequiredText(j, path, "word", alias.aliasWord, std::numeric_limits<std::size_t>::max());
  x.aliases.push_back(std::move(alias));
}

void ReadProfile(Reader& r, const Json& j, const std::string& path, std::vector<SecurityProfileDescription>& out) {
  if (!r.Object(
          j, path,
          {"name", "conferences", "fileAreas", "ratioHandling", "downloadRatio", "dailyDownloads", "dailyKilobytes"})) {
    return;
  }
  SecurityProfileDescription p;
  r.RequiredText(j, path, "name", p.name, host::SecurityLevelRecord::kNameCapacity);
  // Both bounds are included. Numbers outside them are refused with the path of the element, such
  // as "profiles[0].conferences[2]".
  r.Numbers(j, path, "conferences", p.conferences, 0, 1000);
  // The highest area is the last bit of the record's bit field: a field of 4 bytes would allow 0
  // to 4 * 8 - 1 = 31.
  r.Numbers(j, path, "fileAreas", p.fileAreas, 0,
            static_cast<int>(host::SecurityLevelRecord::kFileAreaBitsSize * 8 - 1));
  if (const Json* handling = r.Find(j, "ratioHandling")) {
    // A value that is not a string matches no entry and ends in the same error as an unknown word.
    // An absent field keeps the default handling.
    const auto known = std::ranges::find_if(kRatioHandlings, [&](const auto& h) { return *handling == h.first; });
    if (known != std::end(kRatioHandlings)) {
      p.ratioHandling = static_cast<std::uint8_t>(known->second);
    } else {
      r.Fail(Member(path, "ratioHandling"), "expected \"none\", \"warn\" or \"refuse\"");
    }
  }
  r.Whole(j, path, "downloadRatio", p.downloadRatio);
  r.Whole(j, path, "dailyDownloads", p.dailyDownloads);
  r.Whole(j, path, "dailyKilobytes", p.dailyKilobytes);
  out.push_back(std::move(p));
}

void ReadMessage(Reader& r, const Json& j, const std::string& path, MessageBaseDescription& base) {
  using host::MessageHeader;
  if (!r.Object(j, path,
                {"number", "from", "to", "subject", "posted", "received", "flags", "attachedName",
                 "storedAttachmentName", "lines", "text"})) {
    return;
  }
  MessageDescription m;
  // 0 cannot be given as a message number; leaving the field out keeps the description's default.
  r.Whole(j, path, "number", m.number, 1, 65535);
  r.RequiredText(j, path, "from", m.from, MessageHeader::kNameCapacity);
  r.RequiredText(j, path, "to", m.to, MessageHeader::kNameCapacity);
  r.Text(j, path, "subject", m.subject, MessageHeader::kSubjectCapacity);
  r.Stamp(j, path, "posted", m.posted);
  r.Stamp(j, path, "received", m.received);
  r.Flags(j, path, "flags", m.flags, kMessageFlagNames);
  r.Text(j, path, "attachedName", m.attachedName, MessageHeader::kAttachmentNameCapacity);
  r.Text(j, path, "storedAttachmentName", m.storedAttachmentName, MessageHeader::kAttachmentNameCapacity);
  // "lines" get their CRs and the closing 1Ah added by MessageTextOfLines, while "text" is stored
  // as given, with nothing added. Both write to m.text, so only one of them may be present.
  r.EitherOr(j, path, "lines", "text");
  std::vector<std::string> lines;
  r.Texts(j, path, "lines", lines);
  if (j.contains("lines")) m.text = MessageTextOfLines(lines);
  r.Text(j, path, "text", m.text, host::kMaxMessageTextLength);
  // This check is for "lines", whose length is known only after joining: "AB" and "C" take 3
  // characters, 2 CRs and the end mark, 6 bytes in all. A "text" that is too long has already been
  // refused above.
  if (m.text.size() > host::kMaxMessageTextLength) {
    r.Fail(Member(path, "lines"),
           "the text is longer than a message holds (" + std::to_string(host::kMaxMessageTextLength) + " bytes)");
  }
  base.messages.push_back(std::move(m));
}

void ReadConference(Reader& r, const Json& j, const std::string& path, std::size_t conference,
                    BoardDescription& board) {
  if (!r.Object(j, path,
                {"messageDirectory", "maxMessages", "storedNumber", "highestGiven", "statusWord", "messages"})) {
    return;
  }
  ConferenceDescription c;
  r.Text(j, path, "messageDirectory", c.messageDirectory);
  r.Whole(j, path, "maxMessages", c.maxMessages);
  r.Whole(j, path, "storedNumber", c.storedNumber);
  MessageBaseDescription base;
  r.Whole(j, path, "highestGiven", base.highestGiven);
  r.Whole(j, path, "statusWord", base.hostWord);
  r.List(j, path, "messages", [&](const Json& m, const std::string& p) { ReadMessage(r, m, p, base); });
  // Messages need a directory to be written to. The test has to wait until the list has been read,
  // because only then is it known whether there are any.
  if (!base.messages.empty() && c.messageDirectory.empty()) {
    r.Fail(Member(path, "messageDirectory"), "missing, but the conference has messages");
  }
  // Added even when all its fields were left out, because the position in this vector is the
  // conference's number: an empty object in the middle keeps the later conferences at theirs.
  board.flat.conferences.push_back(std::move(c));
  // A base with nothing but defaults gets no entry in the map.
  if (!base.messages.empty() || base.highestGiven != 0 || base.hostWord != 0) {
    board.messageBases[static_cast<int>(conference)] = std::move(base);
  }
}

void ReadFileArea(Reader& r, const Json& j, const std::string& path, std::vector<FileAreaDescription>& areas) {
  if (!r.Object(j, path, {"directories"})) return;
  std::vector<std::string> fields;
  r.Texts(j, path, "directories", fields);
  // Must come before the move below, which writes to the area's fixed row of fields without a
  // bounds check of its own. With fewer fields given, the rest keep their defaults.
  if (fields.size() > host::FileAreaRecord::kDirectoryFields) {
    r.Fail(Member(path, "directories"), "an area has at most 4 directory fields");
    return;
  }
  FileAreaDescription area;
  std::ranges::move(fields, area.directoryFields.begin());
  areas.push_back(std::move(area));
}

void ReadUser(Reader& r, const Json& j, const std::string& path, std::vector<UserDescription>& users) {
  using host::UserRecord;
  if (!r.Object(j, path, {"name",
                          "from",
                          "phone",
                          "computer",
                          "securityProfile",
                          "secondName",
                          "lastCall",
                          "expiryDate",
                          "memoDate",
                          "firstCallDate",
                          "birthDate",
                          "uploads",
                          "downloads",
                          "calls",
                          "downloadsToday",
                          "kilobytesToday",
                          "kilobytesUploaded",
                          "kilobytesDownloaded",
                          "attachedFiles",
                          "newMail"})) {
    return;
  }
  UserDescription u;
  // The name is the only field a user must have; the others keep the defaults of UserDescription
  // when left out.
  r.RequiredText(j, path, "name", u.name, UserRecord::kNameCapacity);
  r.Text(j, path, "from", u.from, UserRecord::kFromCapacity);
  r.Text(j, path, "phone", u.phone, UserRecord::kPhoneCapacity);
  r.Text(j, path, "computer", u.computer, UserRecord::kComputerCapacity);
  r.Text(j, path, "securityProfile", u.securityProfile, UserRecord::kSecurityProfileCapacity);
  r.Text(j, path, "secondName", u.secondName, UserRecord::kSecondNameCapacity);
  r.Stamp(j, path, "lastCall", u.lastCall);
  r.Date(j, path, "expiryDate", u.expiryDate);
  r.Date(j, path, "memoDate", u.memoDate);
  r.Date(j, path, "firstCallDate", u.firstCallDate);
  r.Date(j, path, "birthDate", u.birthDate);
  r.Whole(j, path, "uploads", u.uploads);
  r.Whole(j, path, "downloads", u.downloads);
  r.Whole(j, path, "calls", u.calls);
  r.Whole(j, path, "downloadsToday", u.downloadsToday);
  r.Whole(j, path, "kilobytesToday", u.kilobytesToday);
  r.Whole(j, path, "kilobytesUploaded", u.kilobytesUploaded);
  r.Whole(j, path, "kilobytesDownloaded", u.kilobytesDownloaded);
  // The setting may be given as true or false, stored as 1 or 0, or as a number. Booleans have to
  // be sorted out first, because Whole refuses them.
  if (const Json* attached = r.Find(j, "attachedFiles")) {
    if (attached->is_boolean()) {
      u.attachedFiles = attached->get<bool>() ? 1 : 0;
    } else {
      r.Whole(j, path, "attachedFiles", u.attachedFiles);
    }
  }
  // Conferences are numbered from 0, so the last one with a new mail flag is one below the count.
  r.Numbers(j, path, "newMail", u.newMail, 0, host::UserRecord::kFlaggedConferences - 1);
  users.push_back(std::move(u));
}

// Filler contents of n bytes: numbered text lines naming the file.
std::string FillerContents(std::string_view name, std::size_t n) {
  std::string contents;
  // Whole lines are added until there are at least n bytes, and resize then cuts the last one. For
  // "A.TXT" and n = 20 the first line takes 14 bytes, the second brings it to 28, and the cut
  // leaves "A.TXT " of it. n = 0 gives an empty text.
  for (int line = 1; contents.size() < n; ++line) {
    contents += std::string(name) + " line " + std::to_string(line) + "\r\n";
  }
  contents.resize(n);
  return contents;
}

void ReadFile(Reader& r, const Json& j, const std::string& path, std::vector<FileDescription>& files) {
  using host::FileRecord;
  if (!r.Object(j, path,
                {"name", "area", "description", "password", "flags", "downloads", "size", "contents", "contentsSize",
                 "directory", "onDisk"})) {
    return;
  }
  FileDescription f;
  r.RequiredText(j, path, "name", f.name, FileRecord::kNameCapacity);
  r.Whole(j, path, "area", f.area);
  r.Text(j, path, "description", f.description, FileRecord::kDescriptionCapacity);
  r.Text(j, path, "password", f.password, FileRecord::kPasswordCapacity);
  r.Flags(j, path, "flags", f.flags, kFileFlagNames);
  r.Whole(j, path, "downloads", f.downloads);
  r.Whole(j, path, "size", f.recordedSize);
  r.EitherOr(j, path, "contents", "contentsSize");
  r.Text(j, path, "contents", f.contents);
  // The filler lines carry the file's name, so "name" has to be read before this. A refused size
  // leaves 0 and so produces no filler. The limit of 64 MiB bounds the memory that one short field
  // can ask for.
  if (j.contains("contentsSize")) {
    std::int32_t size = 0;
    r.Whole(j, path, "contentsSize", size, 0, 64 * 1024 * 1024);
    f.contents = FillerContents(f.name, static_cast<std::size_t>(size));
  }
  r.Text(j, path, "directory", f.directory);
  r.Boolean(j, path, "onDisk", f.onDisk);
  files.push_back(std::move(f));
}

void ReadBoard(Reader& r, const Json& j, BoardDescription& board) {
  // The empty path marks the top level, so errors there read "home" or "users[0].name" without a
  // prefix.
  if (!r.Object(j, "",
                {"home", "host", "totals", "tomcat", "aliases", "profiles", "conferences", "fileAreas",
                 "fileRecordLength", "users", "files"})) {
    return;
  }
  // The sections are read in the order of these calls, whatever their order in the text, so with
  // mistakes in several of them the one reported belongs to the section read first here.
  r.Text(j, "", "home", board.homeDirectory);
  if (const Json* host = r.Find(j, "host")) ReadHost(r, *host, "host", board.flat.config);
  if (const Json* totals = r.Find(j, "totals")) ReadTotals(r, *totals, "totals", board.flat.totals);
  if (const Json* tomCat = r.Find(j, "tomcat")) ReadTomCat(r, *tomCat, "tomcat", board.tomCat);
  r.List(j, "", "aliases", [&](const Json& a, const std::string& p) { ReadAlias(r, a, p, board.crossReference); });
  r.List(j, "", "profiles", [&](const Json& p, const std::string& at) { ReadProfile(r, p, at, board.flat.profiles); });
  // Counts along with the list and is passed on before it is raised, so each conference's message
  // base is filed under the same number as its place in the list.
  std::size_t conference = 0;
  r.List(j, "", "conferences",
         [&](const Json& c, const std::string& p) { ReadConference(r, c, p, conference++, board); });
  r.List(j, "", "fileAreas", [&](const Json& a, const std::string& p) { ReadFileArea(r, a, p, board.fileAreas); });
  // A record must be at least long enough for the fields of a FileRecord; 65520 is the longest
  // accepted.
  r.Whole(j, "", "fileRecordLength", board.fileRecordLength, static_cast<std::int64_t>(host::FileRecord::kFieldsSize),
          65520);
  r.List(j, "", "users", [&](const Json& u, const std::string& p) { ReadUser(r, u, p, board.users); });
  r.List(j, "", "files", [&](const Json& f, const std::string& p) { ReadFile(r, f, p, board.files); });
}

}  // namespace

bool ReadBoardDescription(std::string_view text, BoardDescription& description, std::string& error) {
  Json j;
  // The library reports a syntax error, and a number beyond what a double
  // holds (1e999), as an exception; it ends here.
  try {
    // A syntax error returns before description is touched, so the caller's old contents are still
    // there in that case.
    j = Json::parse(text);
  } catch (const Json::exception& e) {
    error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  // What the description leaves out keeps the defaults of a new board
  // (TOMCAT.CFG with an ID; no conference, profile, user or file).
  description = BoardDescription{};
  Reader reader;
  // When this fails part of the way, description holds what was read up to then, so it may be used
  // only if the function returns true. On success error is set to an empty string.
  ReadBoard(reader, j, description);
  error = reader.Error();
  return !reader.Failed();
}

}  // namespace bf::boardkit
