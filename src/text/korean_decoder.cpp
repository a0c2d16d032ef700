#include "text/decoders.h"

#include "text/encoding_tables.h"

namespace kestrand::decoders {

namespace tables = encoding_tables;

void decode_euc_kr(std::string& out, std::string_view s) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned lead = 0;
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (in(b, 0x41, 0xFE)) cp = index_code_point(tables::kEucKr, (l - 0x81) * 190 + (b - 0x41));
      if (cp) {
        put(out, cp);
        ++i;
      } else {
        put(out, kReplacementCharacter);
        if (b >= 0x80) ++i;
      }
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      put(out, kReplacementCharacter);
    }
  }
  if (lead) put(out, kReplacementCharacter);
}

}  // namespace kestrand::decoders
