// SPDX-License-Identifier: GPL-3.0-or-later
// The interface's table against what else tells peers of it: the interface file that we install
// (data/org.brevink.Quorvell.xml), and the replies that its methods send.
#include "bus/counts_interface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bus/introspection.h"
#include "support/bus_client.h"
#include "support/private_bus.h"

namespace kestrand {
namespace {

// `xml` without its comments and the lines that they leave blank.
std::string without_comments(std::string xml) {
  for (std::size_t at; (at = xml.find("<!--")) != std::string::npos;) {
    const std::size_t end = xml.find("-->", at);
    xml.erase(at, end == std::string::npos ? end : end + 3 - at);
  }
  std::istringstream lines(xml);
  std::string kept;
  for (std::string line; std::getline(lines, line);)
    if (line.find_first_not_of(' ') != std::string::npos) kept += line + '\n';
  return kept;
}

TEST(CountsInterface, TheInstalledInterfaceFileDescribesTheTable) {
  std::ifstream file(KESTRAND_SOURCE_DIR "/data/org.brevink.Quorvell.xml");
  ASSERT_TRUE(file);
  const std::string xml{std::istreambuf_iterator<char>(file), {}};

  std::string expected(introspection_head().substr(1));  // the file starts with its DOCTYPE
  write_interface(expected, kCountsInterface, kCountsMethods, kCountsSignals, 2);
  expected += introspection_tail();
  EXPECT_EQ(without_comments(xml), expected);
}

TEST(CountsInterface, EachMethodRepliesWithTheTypesOfTheTable) {
  test::PrivateBus bus;
  test::RunningService service(bus);
  service.counts.replace(test::records_of({"A", "B", "A"}));
  const BusPtr client = bus.connect();
  for (const BusMethod& method : kCountsMethods) {
    SCOPED_TRACE(method.name);
    // A method that takes arguments is called by the tests of its own.
    if (*method.in != '\0') continue;
    const auto result = test::call(client.get(), kObjectPath, kCountsInterface, method.name);
    ASSERT_EQ(result.error_name, "") << result.error_message;
    EXPECT_STREQ(sd_bus_message_get_signature(result.reply.get(), 1), method.out);
  }
}

}  // namespace
}  // namespace kestrand
