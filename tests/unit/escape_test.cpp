// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/escape.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

constexpr EscapeForm kEveryControl =
    escape_form({{'"', "\\\""}, {'\0', "\\0"}}, {.format = "\\u{%x}", .del = true, .c1 = true});
constexpr EscapeForm kC0Only = escape_form({{'\\', "\\\\"}}, {.format = "\\x%02x"});
constexpr EscapeForm kNamedOnly = escape_form({{'&', "&amp;"}});
constexpr EscapeForm kWide =
    escape_form({{'<', "&lt;"}}, {.format = "\\x%02x", .c1 = true},
                {.invalid = "<%02x>",
                 .escaped = [](char32_t c) { return c == 0x2028 || c == 0x1F600; },
                 .format = "<U+%04X>"});

TEST(AppendEscaped, WritesNamedEscapesThenTheFormsControlsAndKeepsTheRest) {
  struct Case {
    const EscapeForm* form;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {&kEveryControl, "", ""},
      {&kEveryControl, "plain Éric", "plain Éric"},
      // A named escape wins over the control rule.
      {&kEveryControl, std::string("a\0b\"", 4), "a\\0b\\\""},
      {&kEveryControl, "\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
      // C1 controls are two bytes in UTF-8; U+00A0 and a lead byte alone are not controls.
      {&kEveryControl, "\xc2\x80\xc2\x9f\xc2\xa0", "\\u{80}\\u{9f}\xc2\xa0"},
      {&kEveryControl, "end\xc2", "end\xc2"},
      {&kC0Only, "\x01\\\x7f\xc2\x85", "\\x01\\\\\x7f\xc2\x85"},
      {&kNamedOnly, "a&b\x01", "a&amp;b\x01"},
      // Beyond ASCII: each byte outside a sequence alone, then the C1 controls, then the form's
      // own choice of characters, each whole; the rest goes as it is.
      {&kWide, "<\xff\xe2\x82\xc2\x85\xc3\xa9", "&lt;<ff><e2><82>\\x85\xc3\xa9"},
      {&kWide,
       "a\xe2\x80\xa8"
       "b\xf0\x9f\x98\x80\xe2\x80\xa9",
       "a<U+2028>b<U+1F600>\xe2\x80\xa9"},
  };
  for (const Case& c : cases) {
    std::string out = "[";
    append_escaped(out, c.text, *c.form);
    EXPECT_EQ(out, "[" + c.expected) << c.text;
  }
}

}  // namespace
}  // namespace kestrand
