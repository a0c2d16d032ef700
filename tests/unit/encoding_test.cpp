// SPDX-License-Identifier: GPL-3.0-or-later
// Label lookup: every form the standard allows, and what it refuses.
#include "text/encoding.h"

#include <gtest/gtest.h>

#include "text/encoding_tables.h"

namespace kestrand {
namespace {

// Checks encoding_for_label from both sides: a table of labels that must map to a given encoding,
// and a list of near misses that must give nullopt. The last two tests tie the lookup to the rest
// of the code: each encoding's own name must lead back to it, and the label table must be in
// strict order.
TEST(EncodingForLabel, KnownLabelsIgnoringCaseAndAsciiWhitespace) {
  const struct {
    std::string_view label;
    Encoding encoding;
  } cases[] = {
      {"utf-8", Encoding::utf_8},
      {"UTF8", Encoding::utf_8},
      {"unicode-1-1-utf-8", Encoding::utf_8},
      {" \t\n\f\rutf-8\r\n ", Encoding::utf_8},
      {"latin1", Encoding::windows_1252},
      {"ISO-8859-1", Encoding::windows_1252},
      {"us-ascii", Encoding::windows_1252},
      {"windows-1252", Encoding::windows_1252},
      {"iso-8859-9", Encoding::windows_1254},
      {"iso-8859-11", Encoding::windows_874},
      {"iso_8859-8:1988", Encoding::iso_8859_8},
      {"logical", Encoding::iso_8859_8_i},
      {"koi8-ru", Encoding::koi8_u},
      {"x-mac-ukrainian", Encoding::x_mac_cyrillic},
      {"gb2312", Encoding::gbk},
      {"GB18030", Encoding::gb18030},
      {"big5-hkscs", Encoding::big5},
      {"x-euc-jp", Encoding::euc_jp},
      {"csiso2022jp", Encoding::iso_2022_jp},
      {"windows-31j", Encoding::shift_jis},
      {"ks_c_5601-1987", Encoding::euc_kr},
      {"iso-2022-kr", Encoding::replacement},
      {"hz-gb-2312", Encoding::replacement},
      {"replacement", Encoding::replacement},
      {"utf-16", Encoding::utf_16le},
      {"unicodefffe", Encoding::utf_16be},
      {"x-user-defined", Encoding::x_user_defined},
  };
  for (const auto& c : cases) EXPECT_EQ(encoding_for_label(c.label), c.encoding) << c.label;
}

TEST(EncodingForLabel, UnknownLabels) {
  // Only ASCII whitespace is trimmed, so a vertical tab or the byte 0xA0 beside "utf-8" spoils the
  // label. Nor is a known label matched as a prefix: "iso-8859-1x" is refused though "ISO-8859-1"
  // is accepted.
  for (std::string_view label :
       {"", " ", "utf-7", "u\xC3\xA9", "utf-8\v", "\xA0utf-8", "latin-1", "iso-8859-1x", "cp1252x",
        "a-label-that-is-far-longer-than-any-label-of-the-standard", "utf-32", "x-mac-roman-",
        "ucs-4"}) {
    EXPECT_EQ(encoding_for_label(label), std::nullopt) << label;
  }
}

TEST(EncodingForLabel, EveryNameIsItsOwnLabel) {
  for (int i = 0; i < kEncodingCount; ++i) {
    // The cast relies on the encodings being numbered from 0 to kEncodingCount - 1 without gaps.
    const auto encoding = static_cast<Encoding>(i);
    EXPECT_EQ(encoding_for_label(encoding_name(encoding)), encoding) << encoding_name(encoding);
  }
}

TEST(EncodingForLabel, TableIsSortedAndComplete) {
  // The array's type fixes its size: an entry missing from the generated list would be left
  // empty, and so out of order.
  const auto& labels = encoding_tables::kLabels;
  // Strictly less, so a duplicate label fails as well as a misplaced one.
  for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_LT(labels[i - 1].label, labels[i].label);
}

}  // namespace
}  // namespace kestrand
