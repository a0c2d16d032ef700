// SPDX-License-Identifier: GPL-3.0-or-later
// The one reader of a UTF-8 code point: what it reads, and every way in which bytes fail to be a
// sequence (the validity of a whole text, built on it, is tested with the decoder).
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrand {
namespace {

using namespace std::string_literals;

TEST(Utf8, ReadsTheCodePointAtTheStartOrNothingWhereTheBytesAreNoSequence) {
  struct Case {
    std::string bytes;
    char32_t value;
    std::size_t length;
  };
  const Case cases[] = {
      {"A", 0x41, 1},
      {"\0"s, 0, 1},
      {"\xc3\xa9rest", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xc0\x80", 0, 0},          // overlong
      {"\xe0\x9f\xbf", 0, 0},      // overlong
      {"\xf0\x8f\xbf\xbf", 0, 0},  // overlong
      {"\xed\xa0\x80", 0, 0},      // a surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},  // a byte that never leads
      {"\xe2\x82", 0, 0},          // cut short
      {"\xe2\x82\x41", 0, 0},      // the third byte ('A') is no continuation
      {"\xf0\x9f\x98\x41", 0, 0},  // nor the fourth
  };
  for (const Case& c : cases) {
    const CodePoint cp = next_code_point(c.bytes);
    EXPECT_EQ(cp.length, c.length) << testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(cp.value, c.value) << testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
}  // namespace kestrand
