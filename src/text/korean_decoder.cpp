// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/decoders.h"

#include "text/encoding_tables.h"

namespace kestrand::decoders {

namespace tables = encoding_tables;

// Decodes EUC-KR by giving decode_pairs one rule for bytes that stand alone and one that turns a
// lead and a trail into an index pointer.
std::size_t decode_euc_kr(std::string& out, std::string_view s, bool last) {
  const auto single = [](std::string& out, unsigned b) {
    if (in(b, 0x81, 0xFE)) return false;
    put(out, b < 0x80 ? b : kReplacementCharacter);
    return true;
  };
  const auto pair = [](std::string&, unsigned l, unsigned b) -> char32_t {
    if (!in(b, 0x41, 0xFE)) return 0;
    // Rows have 190 cells: 0xB0 0xA1 gives 47 * 190 + 96 = 9026.
    return index_code_point(tables::kEucKr, (l - 0x81) * 190 + (b - 0x41));
  };
  return decode_pairs(out, s, last, single, pair);
}

}  // namespace kestrand::decoders
