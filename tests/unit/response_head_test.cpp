// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/response_head.h"

#include <vector>

#include <gtest/gtest.h>

namespace kestrand {
namespace {

TEST(ResponseHead, FieldGivesTheFirstValueIgnoringLetterCase) {
  ResponseHead head;
  head.start(200);
  head.add_line("Last-Modified:  Mon, 07 Mar 2022 10:00:00 GMT \t\r\n");
  head.add_line("last-modified: Tue, 08 Mar 2022 10:00:00 GMT\r\n");
  head.add_line("Content-Type:text/plain\n");
  head.add_line("X-Empty:\r\n");
  EXPECT_EQ(head.field("LAST-MODIFIED"), "Mon, 07 Mar 2022 10:00:00 GMT");
  EXPECT_EQ(head.field("content-type"), "text/plain");
  EXPECT_EQ(head.field("x-empty"), "");
  EXPECT_EQ(head.field("location"), std::nullopt);
}

TEST(ResponseHead, FoldedLinesContinueTheValueAndAStatusLineStartsAfresh) {
  ResponseHead head;
  head.start(100);
  head.add_line("Content-Type: text/plain;\r\n");
  head.start(200);
  EXPECT_EQ(head.field("content-type"), std::nullopt);
  head.add_line("Content-Type: text/plain;\r\n");
  head.add_line("\t charset=windows-1252\r\n");
  head.add_line("no colon here\r\n");
  EXPECT_EQ(head.field("content-type"), "text/plain; charset=windows-1252");
  EXPECT_EQ(head.fields.size(), 1u);
}

TEST(ResponseHead, FieldTextIsPrintableAsciiOrTab) {
  EXPECT_TRUE(is_field_text("Mon, 07 Mar 2022\t10:00:00 GMT"));
  EXPECT_TRUE(is_field_text(""));
  EXPECT_FALSE(is_field_text("Mon, 07 Mar 2022 10:00:00 GMT\x7f"));
  EXPECT_FALSE(is_field_text("Lun, 07 f\xc3\xa9v 2022"));
  EXPECT_FALSE(is_field_text(std::string_view("a\0b", 3)));
}

TEST(ResponseHead, DisagreeingContentLengthsAreConflicting) {
  struct Case {
    std::vector<const char*> lines;
    bool conflicting;
  };
  const Case cases[] = {
      {{}, false},
      {{"Content-Length: 5\r\n"}, false},
      {{"Content-Length: 5\r\n", "content-length: 5\r\n"}, false},
      {{"Content-Length: 5, 5\r\n"}, false},
      {{"Content-Length: 5\r\n", "Content-Length: 2\r\n"}, true},
      {{"Content-Length: 5, 2\r\n"}, true},
      // Chunked framing overrides the lengths.
      {{"Content-Length: 5\r\n", "Content-Length: 2\r\n", "Transfer-Encoding: chunked\r\n"}, false},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    head.start(200);
    for (const char* line : c.lines) head.add_line(line);
    EXPECT_EQ(head.has_conflicting_length(), c.conflicting) << testing::PrintToString(c.lines);
  }
}

TEST(ResponseHead, AnnouncedLengthIsContentLengthUnlessTransferEncodingFramesTheBody) {
  struct Case {
    std::vector<const char*> lines;
    std::optional<std::size_t> length;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"Content-Length: 3520703\r\n"}, 3520703},
      {{"Content-Length: 0\r\n"}, 0},
      {{"Content-Length: 99999999999999999999999\r\n"}, SIZE_MAX},
      {{"Content-Length: 12x\r\n"}, std::nullopt},
      {{"Content-Length: -1\r\n"}, std::nullopt},
      {{"Content-Length: 1073741824\r\n", "Transfer-Encoding: chunked\r\n"}, std::nullopt},
  };
  for (const Case& c : cases) {
    ResponseHead head;
    head.start(200);
    for (const char* line : c.lines) head.add_line(line);
    EXPECT_EQ(head.announced_length(), c.length) << testing::PrintToString(c.lines);
  }
}

}  // namespace
}  // namespace kestrand
