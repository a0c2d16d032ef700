// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/search_text.h"

#include <locale.h>
#include <wctype.h>
#include <set>
#include <vector>

#include "client/ranking.h"
#include "client/utf8_locale.h"
#include "text/utf8.h"

namespace kestrand::client {
namespace {

// U+00C0 to U+017F folded: generated once from Python's unicodedata (NFKD, combining marks
// dropped, lower case), the letters without a decomposition spelled as their base letters.
constexpr char32_t kTableStart = 0xC0;
// Indexed by code point minus kTableStart: É is U+00C9, so entry 9, "e"; Œ is U+0152, so entry
// 146, "oe".
constexpr const char* kLatinFolds[] = {
    "a", "a", "a",  "a",  "a", "a", "ae", "c",  "e",  "e", "e", "e", "i",  "i",  "i", "i", "d", "n",
    "o", "o", "o",  "o",  "o", "×", "o",  "u",  "u",  "u", "u", "y", "th", "ss", "a", "a", "a", "a",
    "a", "a", "ae", "c",  "e", "e", "e",  "e",  "i",  "i", "i", "i", "d",  "n",  "o", "o", "o", "o",
    "o", "÷", "o",  "u",  "u", "u", "u",  "y",  "th", "y", "a", "a", "a",  "a",  "a", "a", "c", "c",
    "c", "c", "c",  "c",  "c", "c", "d",  "d",  "d",  "d", "e", "e", "e",  "e",  "e", "e", "e", "e",
    "e", "e", "g",  "g",  "g", "g", "g",  "g",  "g",  "g", "h", "h", "h",  "h",  "i", "i", "i", "i",
    "i", "i", "i",  "i",  "i", "i", "ij", "ij", "j",  "j", "k", "k", "k",  "l",  "l", "l", "l", "l",
    "l", "l", "l",  "l",  "l", "n", "n",  "n",  "n",  "n", "n", "n", "n",  "n",  "o", "o", "o", "o",
    "o", "o", "oe", "oe", "r", "r", "r",  "r",  "r",  "r", "s", "s", "s",  "s",  "s", "s", "s", "s",
    "t", "t", "t",  "t",  "t", "t", "u",  "u",  "u",  "u", "u", "u", "u",  "u",  "u", "u", "u", "u",
    "w", "w", "y",  "y",  "y", "z", "z",  "z",  "z",  "z", "z", "s",
};
// One entry too few or too many would shift the folds of all the letters after it; the range holds
// 192.
static_assert(std::size(kLatinFolds) == 0x180 - kTableStart);

// Dropping these makes a letter followed by a separate accent fold like the single accented
// character: "e" then U+0301 gives "e", as é does.
bool is_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

char32_t lower(char32_t c) {
  // ASCII is lowered without any locale, so plain names still fold when utf8_ctype has none to
  // give; other characters then keep their case.
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  const locale_t locale = utf8_ctype();
  if (locale == locale_t{}) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

void append_code_point(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode_utf8(c, bytes));
}

// Splits and folds a query, so that its words can be compared directly with a folded name. Runs of
// white space yield empty pieces, which are skipped.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(" \t\n\r\f\v", start);
    const std::string_view word = text.substr(start, end - start);
    if (!word.empty()) found.push_back(folded_for_search(word));
    // npos + 1 wraps to 0, so going on after the last word would start the text again and never
    // end.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return found;
}

}  // namespace

// Consumes one character, or one invalid byte, per turn, so the loop always ends.
std::string folded_for_search(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    if (p[0] < 0x80) {
      out += static_cast<char>(lower(p[0]));
      utf8.remove_prefix(1);
      continue;
    }
    const std::size_t length = utf8_lead(p[0]).needed + 1;
    // Covers a byte that cannot start a sequence, one cut off by the end of the text and one with
    // wrong continuation bytes. Only one byte is consumed, so a valid character right after it is
    // still decoded.
    if (length == 1 || utf8.size() < length ||
        valid_utf8_prefix(utf8.substr(0, length)) != length) {
      out += utf8[0];
      utf8.remove_prefix(1);
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // É is C3 89: 0xC3 & 0x1F is 3, and (3 << 6) | 0x09 is 0xC9.
    char32_t c = p[0] & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
    utf8.remove_prefix(length);
    if (is_combining_mark(c)) continue;
    if (c >= kTableStart && c < kTableStart + std::size(kLatinFolds)) {
      out += kLatinFolds[c - kTableStart];
      continue;
    }
    append_code_point(out, lower(c));
  }
  return out;
}

bool matches_search(std::string_view candidate, std::string_view query) {
  const std::vector<std::string> wanted = words(query);
  if (wanted.empty()) return true;
  const std::string name = folded_for_search(candidate);
  // The search is for substrings, not whole words: "jean lenc" matches "MÉLENCHON Jean-Luc".
  for (const std::string& word : wanted)
    if (name.find(word) == std::string::npos) return false;
  return true;
}

std::vector<std::string> matching_candidates(const CountsMap& counts, std::string_view query,
                                             const std::vector<std::string>* among) {
  std::vector<std::string> found;
  // Needed because matches_search accepts every name when the query has no words.
  if (words(query).empty()) return found;
  // A null `among` means no restriction, while an empty one allows nobody. The views point into
  // `among`, which outlives this set.
  std::set<std::string_view> allowed;
  if (among != nullptr) allowed.insert(among->begin(), among->end());
  for (const TableRow& row : table_rows(counts)) {
    if (among != nullptr && !allowed.contains(row.candidate)) continue;
    if (matches_search(row.candidate, query)) found.emplace_back(row.candidate);
  }
  return found;
}

}  // namespace kestrand::client
