// SPDX-License-Identifier: GPL-3.0-or-later
#include "soak/chaos_feed.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand::soak {
namespace {

// Pieces of names: every one in the first list has a windows-1252 byte (some only in its
// 0x80-0x9F block), none in the second has one.
constexpr std::array<std::string_view, 36> kLatinPieces = {
    "Ma", "ri", "ne", "Jé", "rô",  "me",  "Fa", "bi",    "en",  "Va", "lé", "rie",
    "Zo", "ë",  "Çé", "li", "Œu",  "vre", "Bé", "ka",    "ert", "Hi", "go", "Mé",
    "lu", "Pé", "cr", "Ÿs", "l’Î", "le",  "€o", "—Nord", "à",   "ïn", "Üb", "ñe"};
constexpr std::array<std::string_view, 5> kOtherPieces = {"𝄞", "中", "Ło", "ő", "☃"};

// Spreads nearby inputs over the whole 64-bit range, so that consecutive cycles get unrelated
// generator seeds. The unsigned arithmetic wraps on purpose.
std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Expects well-formed UTF-8 and does not validate it. The lead byte gives the length and the top
// bits: for é, C3 A9, the length is 2, the mask 0x1F leaves 3, and (3 << 6) | 0x29 is 0xE9.
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    points.push_back(point);
    i += length;
  }
  return points;
}

// ASCII and 0xA0 to 0xFF keep their value as the byte. The table covers the characters from the
// 0x80-0x9F block that the name pieces use, so a new piece with another such character needs an
// entry here. Anything else throws instead of being replaced silently.
char windows_1252_byte(char32_t point) {
  static constexpr std::array<std::pair<char32_t, unsigned char>, 6> upper = {{
      {U'€', 0x80},
      {U'’', 0x92},
      {U'—', 0x97},
      {U'Œ', 0x8C},
      {U'œ', 0x9C},
      {U'Ÿ', 0x9F},
  }};
  if (point < 0x80 || (point >= 0xA0 && point <= 0xFF)) return static_cast<char>(point);
  for (const auto& [from, to] : upper)
    if (from == point) return static_cast<char>(to);
  throw std::logic_error("no windows-1252 byte for a character of the feed");
}

// Writes no byte order mark; encode_feed adds one where it is wanted. Characters above U+FFFF
// become two units: U+1D11E less 0x10000 is 0xD11E, which gives D834 and DD1E.
std::string utf16(std::string_view utf8, bool little_endian) {
  std::string out;
  auto unit = [&](char16_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    out += little_endian ? low : high;
    out += little_endian ? high : low;
  };
  for (char32_t point : code_points(utf8)) {
    if (point < 0x10000) {
      unit(static_cast<char16_t>(point));
    } else {
      point -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (point >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    }
  }
  return out;
}

// A JSON string; non-ASCII characters become \u escapes now and then.
std::string json_string(std::string_view text, Rng& rng) {
  // Four strings in five are copied as they are. Neither path escapes quotes, backslashes or
  // control characters, so `text` must contain none.
  if (!one_in(rng, 5)) return std::string("\"").append(text).append("\"");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  auto escape = [&](char32_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
  };
  for (char32_t point : code_points(text)) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x10000) {
      escape(point);
    } else {
      escape(0xD800 + ((point - 0x10000) >> 10));
      escape(0xDC00 + ((point - 0x10000) & 0x3FF));
    }
  }
  return out + "\"";
}

std::string piece(Rng& rng) {
  return std::string(kLatinPieces[pick(rng, 0, kLatinPieces.size() - 1)]);
}

// The order matters: kFields[i] names values[i] in record_text, and the array form has no keys,
// only positions.
constexpr std::array<std::string_view, 8> kFields = {
    "Civilite",        "Nom",         "Prenom",   "Mandat",
    "Circonscription", "Departement", "Candidat", "DatePublication"};

// One record naming `candidate`, in object or array form.
std::string record_text(const std::string& candidate, Rng& rng) {
  std::array<std::string, 8> values = {one_in(rng, 2) ? "M." : "Mme",
                                       piece(rng) + piece(rng),
                                       piece(rng) + piece(rng),
                                       "Maire",
                                       "Circonscription " + piece(rng),
                                       "Aisne",
                                       candidate,
                                       "2022-02-01"};
  // One record in six is an array, with its values always in the order of kFields.
  if (one_in(rng, 6)) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
      text += (i ? ", " : "") + json_string(values[i], rng);
    return text + "]";
  }
  std::array<std::size_t, 8> order = {0, 1, 2, 3, 4, 5, 6, 7};
  // One object in four has its keys shuffled; the others keep the order of kFields.
  if (one_in(rng, 4))
    for (std::size_t i = order.size() - 1; i > 0; --i) std::swap(order[i], order[pick(rng, 0, i)]);
  std::vector<std::string> members;
  for (std::size_t i : order)
    members.push_back(
        std::string("\"").append(kFields[i]).append("\": ").append(json_string(values[i], rng)));
  // The unknown key can land anywhere, the end included. Its nested arrays, objects and escaped
  // quotes mean that a parser cannot skip it by looking for the next comma or brace.
  if (one_in(rng, 8))
    members.insert(members.begin() + pick(rng, 0, members.size()),
                   R"("Extra": {"a": [1, 2.5e3, {"b": null, "c": [true, "\"x\""]}]})");
  std::string text = "{";
  for (std::size_t i = 0; i < members.size(); ++i) text += (i ? ", " : "") + members[i];
  return text + "}";
}

// Writes each candidate as many times as its count, so counting the records gives the table back.
// The form is drawn for each record separately.
std::vector<std::string> record_texts(const Table& table, Rng& rng) {
  std::vector<std::string> records;
  for (const auto& [candidate, count] : table)
    for (std::uint32_t i = 0; i < count; ++i) records.push_back(record_text(candidate, rng));
  // Needs at least one record, because size() - 1 wraps round on an empty vector.
  for (std::size_t i = records.size() - 1; i > 0; --i)
    std::swap(records[i], records[pick(rng, 0, i)]);
  return records;
}

std::string join(const std::vector<std::string>& elements, bool trailing_comma) {
  std::string text = "[\n";
  for (std::size_t i = 0; i < elements.size(); ++i)
    text += "  " + elements[i] + (i + 1 < elements.size() || trailing_comma ? ",\n" : "\n");
  return text + "]";
}

template <std::size_t N>
std::string any_of(Rng& rng, const std::array<std::string_view, N>& choices) {
  return std::string(choices[pick(rng, 0, N - 1)]);
}

}  // namespace

// Needs lo <= hi, and a range short of all 64 bits, or the divisor wraps to 0. The plain remainder
// is used because the standard fixes the output of mt19937_64 but not that of its distributions.
std::uint64_t pick(Rng& rng, std::uint64_t lo, std::uint64_t hi) {
  return lo + rng() % (hi - lo + 1);
}

bool one_in(Rng& rng, std::uint64_t n) {
  return rng() % n == 0;
}

CycleTable table_for(std::uint64_t seed, std::uint64_t cycle) {
  // The cycle is mixed before it meets the seed. A bare seed ^ cycle would give seed 1 on cycle 2
  // the same table as seed 2 on cycle 1.
  Rng rng(mix(seed ^ mix(cycle)));
  CycleTable result;
  result.fits_windows_1252 = !one_in(rng, 4);
  // Now and then as many candidates as a real feed has and more, so that replacing the table
  // takes a while.
  const bool large = one_in(rng, 16);
  // A large table has at most 200 candidates with 1 or 2 records each, a small one at most 8 with
  // up to 12 each, so a feed stays within 400 records.
  const auto candidates = large ? pick(rng, 100, 200) : pick(rng, 1, 8);
  for (std::uint64_t k = 0; k < candidates; ++k) {
    // A name looks like "17 Mari Zolu #0". The space ends the number that claimed_cycle reads, and
    // the index at the end keeps names distinct, so emplace never drops one.
    std::string name = std::to_string(cycle) + " " + piece(rng) + piece(rng) + " ";
    // Giving the first name such a piece guarantees that a table marked as not fitting really does
    // not fit.
    if (!result.fits_windows_1252 && k == 0)
      name += kOtherPieces[pick(rng, 0, kOtherPieces.size() - 1)];
    name += piece(rng) + piece(rng) + " #" + std::to_string(k);
    result.table.emplace(std::move(name), static_cast<std::uint32_t>(pick(rng, 1, large ? 2 : 12)));
  }
  return result;
}

std::optional<std::uint64_t> claimed_cycle(const Table& table) {
  if (table.empty()) return std::nullopt;
  const std::string& name = table.begin()->first;
  // All names of one feed share the prefix, so the first is enough. No digits, or nothing after
  // them, means no claim. The limit of 18 digits keeps stoull within 64 bits.
  const std::size_t digits = name.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos || digits > 18) return std::nullopt;
  return std::stoull(name.substr(0, digits));
}

std::string feed_json(const Table& table, Rng& rng) {
  return join(record_texts(table, rng), false);
}

std::string bad_feed_json(const Table& table, Rng& rng) {
  std::vector<std::string> records = record_texts(table, rng);
  // Six of the eight fields, ending in a comma; the cases below add what makes the record bad.
  const std::string fields = R"("Civilite": "M.", "Nom": "N", "Prenom": "P", "Mandat": "Maire", )"
                             R"("Circonscription": "C", "Departement": "D", )";
  // The bad record may come first, last or in between, so good records can precede the failure.
  auto insert = [&](std::string bad) {
    records.insert(records.begin() + pick(rng, 0, records.size()), std::move(bad));
    return join(records, false);
  };
  switch (pick(rng, 0, 7)) {
    case 0: {
      // Cut between two characters: a cut inside one would leave text that no encoding holds.
      const std::string whole = join(records, false);
      // The cut is at most size - 1, so the closing bracket is always lost, and a cut at 0 gives
      // an empty text. Stepping back over continuation bytes ends at the latest on the opening
      // bracket.
      std::size_t cut = pick(rng, 0, whole.size() - 1);
      while ((static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
      return whole.substr(0, cut);
    }
    // Candidat is missing.
    case 1:
      return insert("{" + fields + R"("DatePublication": "2022-02-01"})");
    case 2:
      // Nom appears twice, though no field is missing.
      return insert("{" + fields + R"("Nom": "again", "Candidat": "X", "DatePublication": "d"})");
    case 3:
      return insert("{" + fields + R"("Candidat": 12, "DatePublication": "2022-02-01"})");
    case 4:
      return join(records, true);
    case 5:
      return join(records, false) + " x";
    case 6:
      // An array one value short: DatePublication is missing.
      return insert(R"(["M.", "N", "P", "Maire", "C", "D", "X"])");
    default:
      // Valid JSON, but the element is neither an object nor an array.
      return insert(one_in(rng, 2) ? "null" : R"("a record")");
  }
}

FeedBody encode_feed(const std::string& json, Encoding encoding, Rng& rng) {
  // A content-type with a byte that is not text counts as none.
  static constexpr std::array<std::string_view, 7> utf8_types = {
      "",
      "application/json",
      "application/json; charset=utf-8",
      "application/json;charset=UTF-8",
      "text/plain; charset=\"utf-8\"",
      "application/json; charset=x-no-such-label",
      "application/json; charset=windows-1252; \xC3\xA9t\xC3\xA9"};
  // A byte order mark decides whatever the content-type says.
  static constexpr std::array<std::string_view, 4> marked_types = {
      "", "application/json", "application/json; charset=windows-1252",
      "application/json; charset=utf-16be"};
  // By the WHATWG Encoding Standard all of these labels mean windows-1252, even latin1 and
  // us-ascii.
  static constexpr std::array<std::string_view, 6> windows_1252_labels = {
      "windows-1252", "latin1", "ISO-8859-1", "cp1252", "us-ascii", "x-cp1252"};
  switch (encoding) {
    case Encoding::utf8:
      return {json, any_of(rng, utf8_types)};
    case Encoding::utf8_bom:
      return {"\xEF\xBB\xBF" + json, any_of(rng, marked_types)};
    case Encoding::windows_1252: {
      std::string bytes;
      // Throws for a character without a windows-1252 byte, hence the flag that any_encoding
      // takes.
      for (char32_t point : code_points(json)) bytes += windows_1252_byte(point);
      return {bytes, "application/json; charset=" + any_of(rng, windows_1252_labels)};
    }
    case Encoding::utf16le_bom:
      return {"\xFF\xFE" + utf16(json, true), any_of(rng, marked_types)};
    case Encoding::utf16be_bom:
      return {"\xFE\xFF" + utf16(json, false), any_of(rng, marked_types)};
    case Encoding::utf16le_label:
      // Without a mark, the charset alone tells the byte order. The plain label utf-16 means
      // little-endian in the Encoding Standard.
      return {utf16(json, true),
              one_in(rng, 2) ? "application/json; charset=utf-16le" : "text/json; charset=utf-16"};
    case Encoding::utf16be_label:
      return {utf16(json, false), "application/json; charset=UTF-16BE"};
  }
  throw std::logic_error("unknown encoding");
}

Encoding any_encoding(Rng& rng, bool fits_windows_1252) {
  // Mostly UTF-8, as the real server sends.
  switch (pick(rng, 0, 11)) {
    // When the table does not fit, the two windows-1252 draws fall back to UTF-8, once without and
    // once with a mark. UTF-8 then gets eight draws of twelve instead of six.
    case 0:
      return fits_windows_1252 ? Encoding::windows_1252 : Encoding::utf8;
    case 1:
      return fits_windows_1252 ? Encoding::windows_1252 : Encoding::utf8_bom;
    case 2:
      return Encoding::utf16le_bom;
    case 3:
      return Encoding::utf16be_bom;
    case 4:
      return Encoding::utf16le_label;
    case 5:
      return Encoding::utf16be_label;
    case 6:
    case 7:
    case 8:
      return Encoding::utf8_bom;
    default:
      return Encoding::utf8;
  }
}

}  // namespace kestrand::soak
