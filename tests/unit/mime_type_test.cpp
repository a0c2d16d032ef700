// SPDX-License-Identifier: GPL-3.0-or-later
// MIME type parsing by the WHATWG rules and the charset that a content-type declares.
#include "http/mime_type.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

// The first charset with a usable value wins: "charset=; charset=big5" gives big5, while
// charset="" is kept as a declared empty value. Inside quotes a backslash is dropped and the
// character after it kept, an unclosed quote runs to the end of the text, and what follows a
// closing quote is skipped up to the next semicolon. The value keeps its case.
TEST(CharsetParameter, FromContentTypeValues) {
  const struct {
    std::string_view content_type;
    // Empty optional and empty string are different answers here: charset="" yields "", a header
    // with no usable charset yields nullopt.
    std::optional<std::string> charset;
  } cases[] = {
      {"application/json; charset=utf-8", "utf-8"},
      {"application/json;charset=windows-1252", "windows-1252"},
      {"Text/HTML; CharSet=ISO-8859-1", "ISO-8859-1"},
      {" application/json ; charset=latin1 \t", "latin1"},
      {"application/json; charset=\"windows-1252\"", "windows-1252"},
      {"application/json; charset=\"win\\dows-1252\"", "windows-1252"},
      {"application/json; charset=\"shift_jis\" junk; x=y", "shift_jis"},
      {"application/json; charset=\"unterminated", "unterminated"},
      {"application/json; charset=\"ends with backslash\\", "ends with backslash\\"},
      {"application/json; charset=\"\"", ""},
      {"application/json; format=flowed; charset=gbk", "gbk"},
      {"application/json; charset=gbk; charset=utf-8", "gbk"},
      {"application/json; charset=; charset=big5", "big5"},
      {"application/json; charset; charset=big5", "big5"},
      {"application/json; charset=\"a;b\"; charset=big5", "a;b"},
      {"application/json; char set=x; charset=euc-kr", "euc-kr"},
      {"application/json; charset=utf-8;", "utf-8"},
      {"application/json;;;charset=koi8-r", "koi8-r"},
      {"application/json", std::nullopt},
      {"application/json; charset", std::nullopt},
      {"application/json; charset=", std::nullopt},
      {"application/json; charset=  ", std::nullopt},
      {"application/json; char\"set=utf-8", std::nullopt},
      {"", std::nullopt},
      {"application; charset=utf-8", std::nullopt},
      {"/json; charset=utf-8", std::nullopt},
      {"application/; charset=utf-8", std::nullopt},
      {"appli cation/json; charset=utf-8", std::nullopt},
      {"application/js(on; charset=utf-8", std::nullopt},
      {"application/json\x01; charset=windows-1252", std::nullopt},
      {"application/json; charset=windows-1252\x7F", std::nullopt},
      {"application/json; charset=\"windows-1252\xE9\"", std::nullopt},
      {"application/json;\ncharset=windows-1252", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(charset_parameter(c.content_type), c.charset) << c.content_type;
  }
}

// Line breaks and blanks at both ends are trimmed, and the type, subtype and parameter names are
// lowercased while values keep their case. FORMAT=x therefore repeats format, and the first value,
// Flowed, stays.
TEST(ParseMimeType, TypeSubtypeAndParametersInOrder) {
  const auto mime = parse_mime_type("\r\n Text/Plain;Format=Flowed;q=\"a\\\"b\";FORMAT=x \t");
  ASSERT_TRUE(mime);
  EXPECT_EQ(mime->type, "text");
  EXPECT_EQ(mime->subtype, "plain");
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(mime->parameters, (Parameters{{"format", "Flowed"}, {"q", "a\"b"}}));
}

// A bad parameter name costs only that parameter, not the whole type: é and @ are not token
// characters, so those two are skipped and ok=3 is still read.
TEST(ParseMimeType, ParametersWithNonTokenNamesAreDropped) {
  const auto mime = parse_mime_type("a/b; ké=1; x@y=2; ok=3");
  ASSERT_TRUE(mime);
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(mime->parameters, (Parameters{{"ok", "3"}}));
}

}  // namespace
}  // namespace kestrand
