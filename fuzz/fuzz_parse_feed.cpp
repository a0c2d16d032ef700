// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary text to parse_feed and checks what any outcome promises, and that FeedReader
// gives the same outcome whatever the pieces the text comes in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <numeric>
#include <string_view>

#include "counts/counts_map.h"
#include "feed/parse_feed.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Compares contents in record order, not addresses: each list's fields point into that list's own
// text.
bool same(const kestrand::RecordList& a, const kestrand::RecordList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const kestrand::Signature x = a[i], y = b[i];
    if (x.Civilite != y.Civilite || x.Nom != y.Nom || x.Prenom != y.Prenom ||
        x.Mandat != y.Mandat || x.Circonscription != y.Circonscription ||
        x.Departement != y.Departement || x.Candidat != y.Candidat ||
        x.DatePublication != y.DatePublication)
      return false;
  }
  return true;
}

// The text read in pieces of `size` bytes gives what the whole text gave.
void check_pieces(std::string_view text, std::size_t size,
                  const std::expected<kestrand::RecordList, kestrand::ReadError>& whole) {
  kestrand::FeedReader reader;
  // `size` must not be 0, or `at` would never advance. substr clips the last piece, and an empty
  // text goes straight to finish() without any take().
  for (std::size_t at = 0; at < text.size(); at += size) reader.take(text.substr(at, size));
  const auto pieces = std::move(reader).finish();
  check(pieces.has_value() == whole.has_value());
  if (whole) {
    check(same(*pieces, *whole));
  } else {
    check(pieces.error() == whole.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto list = kestrand::parse_feed(text);
  // Lets the input pick a piece size from 1 to 64: a first byte of 130 gives 1 + 130 % 64 = 3.
  // data[0] exists only when size is not 0.
  const std::size_t drawn = size == 0 ? 1 : 1 + data[0] % 64;
  // Size 1 puts a break between every two bytes; 16 << 10 passes any text of up to 16384 bytes in
  // one piece.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, drawn, std::size_t{16} << 10})
    check_pieces(text, piece, list);
  if (!list) {
    const kestrand::ReadError& error = list.error();
    check(!error.message.empty());
    const std::size_t lines =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    check(error.line >= 1 && error.line <= lines);
    std::size_t line_start = 0;
    // Steps over error.line - 1 line feeds. The check of error.line above guarantees that each
    // find succeeds; a failed one would return npos, and npos + 1 wraps to 0.
    for (std::size_t line = 1; line < error.line; ++line)
      line_start = text.find('\n', line_start) + 1;
    const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    // At, or just after, a byte of that line (a line feed counts as the end of its line).
    check(error.column <= line_end - line_start + 1);
    return 0;
  }
  const std::string_view buffer = list->text();
  check(buffer.size() <= text.size());
  for (const kestrand::Signature& record : *list) {
    for (std::string_view field :
         {record.Civilite, record.Nom, record.Prenom, record.Mandat, record.Circonscription,
          record.Departement, record.Candidat, record.DatePublication}) {
      // An empty view may hold any pointer, even null, so only fields with bytes must lie inside
      // the list's own text.
      check(field.empty() || (field.data() >= buffer.data() &&
                              field.data() + field.size() <= buffer.data() + buffer.size()));
    }
  }
  const kestrand::CountsMap counts = kestrand::build_counts(*list);
  // The uint64_t start value sets the type of the sum. Each record must be counted exactly once,
  // so the counts add up to the number of records.
  const std::uint64_t total =
      std::accumulate(counts.begin(), counts.end(), std::uint64_t{0},
                      [](std::uint64_t sum, const auto& entry) { return sum + entry.second; });
  check(total == list->size());
  check(counts.size() <= list->size());
  return 0;
}
