#include "fetch/response_head.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

TEST(ResponseHead, StatusLineGivesTheCode) {
  ResponseHead head;
  EXPECT_TRUE(head.start("HTTP/1.1 204 No Content\r\n"));
  EXPECT_EQ(head.status, 204);
  EXPECT_TRUE(head.start("HTTP/1.0 503\r\n"));
  EXPECT_EQ(head.status, 503);
  for (const char* bad : {"HTTP/1.1 2x0 OK\r\n", "HTTP/1.1\r\n", "ICY 200 OK\r\n"}) {
    EXPECT_FALSE(head.start(bad)) << bad;
    EXPECT_EQ(head.status, 0) << bad;
  }
}

TEST(ResponseHead, FieldGivesTheFirstValueIgnoringLetterCase) {
  ResponseHead head;
  head.start("HTTP/1.1 200 OK\r\n");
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
  head.start("HTTP/1.1 100 Continue\r\n");
  head.add_line("Content-Type: text/plain;\r\n");
  head.start("HTTP/1.1 200 OK\r\n");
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

}  // namespace
}  // namespace kestrand
