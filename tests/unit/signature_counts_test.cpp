// SPDX-License-Identifier: GPL-3.0-or-later
// What a peer sees of the exported object on a private bus: GetCounts, the interface's unknown
// members and properties, and its introspection element.
#include "bus/signature_counts.h"

#include <gtest/gtest.h>

#include "support/bus_client.h"
#include "support/bus_expectations.h"

namespace kestrand {
namespace {

using test::call;
using test::get_counts;
using test::read_table;
using Table = std::map<std::string, std::uint32_t>;

class SignatureCountsTest : public test::ServiceOnPrivateBus {};

TEST_F(SignatureCountsTest, ServesAnEmptyTableBeforeTheFirstUpdate) {
  EXPECT_EQ(get_counts(client.get()), Table{});
}

TEST_F(SignatureCountsTest, ServesTheCurrentTableAndIgnoresArguments) {
  service.counts.replace(test::records_of({"B", "A", "B", "A\\u0027", "B"}));
  auto result = call(client.get(), "/org/brevink/Quorvell", "org.brevink.Quorvell", "GetCounts",
                     [](sd_bus_message* m) { sd_bus_message_append(m, "su", "ignored", 7u); });
  ASSERT_EQ(result.error_name, "");
  EXPECT_EQ(read_table(result.reply.get()), (Table{{"B", 3}, {"A", 1}, {"A'", 1}}));
}

TEST_F(SignatureCountsTest, RefusesUnknownMembersAndPropertiesWithTheExactErrors) {
  const test::Refusal refusals[] = {
      {"/org/brevink/Quorvell",
       "org.brevink.Quorvell",
       "getcounts",
       {},
       "org.freedesktop.DBus.Error.UnknownMethod",
       "Unknown method 'getcounts'"},
      {"/org/brevink/Quorvell",
       "org.brevink.Quorvell",
       "GetCountsNow",
       {},
       "org.freedesktop.DBus.Error.UnknownMethod",
       "Unknown method 'GetCountsNow'"},
      {"/org/brevink/Quorvell", "org.freedesktop.DBus.Properties", "Get",
       test::property_of("org.brevink.Quorvell", "Total"),
       "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property 'Total'"},
      {"/org/brevink/Quorvell", "org.freedesktop.DBus.Properties", "Set",
       [](sd_bus_message* m) {
         sd_bus_message_append(m, "ssv", "org.brevink.Quorvell", "counts", "u", 1u);
       },
       "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property 'counts'"},
  };
  test::expect_refused(client.get(), refusals);
}

TEST_F(SignatureCountsTest, GetAllPropertiesIsEmpty) {
  const std::pair<const char*, const char*> targets[] = {
      {"/org/brevink/Quorvell", "org.brevink.Quorvell"}, {"/", "org.freedesktop.DBus.Peer"}};
  for (const auto& [path, interface] : targets) {
    const auto result = call(client.get(), path, "org.freedesktop.DBus.Properties", "GetAll",
                             [&](sd_bus_message* m) { sd_bus_message_append(m, "s", interface); });
    ASSERT_EQ(result.error_name, "") << path;
    EXPECT_STREQ(sd_bus_message_get_signature(result.reply.get(), 1), "a{sv}");
    ASSERT_GE(sd_bus_message_enter_container(result.reply.get(), 'a', "{sv}"), 0);
    EXPECT_EQ(sd_bus_message_at_end(result.reply.get(), 0), 1);
  }
}

TEST_F(SignatureCountsTest, IntrospectsTheObjectByteForByte) {
  const std::string expected = std::string(test::kDocumentHead) +
                               "  <interface name=\"org.brevink.Quorvell\">\n"
                               "    <method name=\"GetCounts\">\n"
                               "      <arg type=\"a{su}\" direction=\"out\"/>\n"
                               "    </method>\n"
                               "    <signal name=\"CountsUpdated\">\n"
                               "    </signal>\n"
                               "  </interface>\n" +
                               std::string(test::kStandardInterfaces) + "</node>\n";
  EXPECT_EQ(test::introspect(client.get(), "/org/brevink/Quorvell"), expected);
}

TEST_F(SignatureCountsTest, AnswersFailedForATableThatDBusCannotCarry) {
  const std::pair<const char*, const char*> names[] = {
      {"B\\u0000C", "The table cannot be sent: a candidate name holds a NUL character"},
      {"B\\ufffe", "The table cannot be sent: a candidate name holds the noncharacter U+FFFE"},
  };
  for (const auto& [name, message] : names) {
    service.counts.replace(test::records_of({"A", name}));
    const auto result =
        call(client.get(), "/org/brevink/Quorvell", "org.brevink.Quorvell", "GetCounts");
    EXPECT_EQ(result.error_name, "org.freedesktop.DBus.Error.Failed") << name;
    EXPECT_EQ(result.error_message, message);
  }

  service.counts.replace(test::records_of({"A"}));
  EXPECT_EQ(get_counts(client.get()), (Table{{"A", 1}}));
}

}  // namespace
}  // namespace kestrand
