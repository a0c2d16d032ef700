// What a peer sees of the exported object and the dispatcher in front of it, on a private bus.
#include "bus/signature_counts.h"

#include <gtest/gtest.h>

#include "support/bus_client.h"
#include "support/private_bus.h"

namespace kestrand {
namespace {

using test::call;
using test::get_counts;
using test::read_table;
using Table = std::map<std::string, std::uint32_t>;

class SignatureCountsTest : public ::testing::Test {
 protected:
  test::PrivateBus bus;
  test::RunningService service{bus};
  BusPtr client = bus.connect();
};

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

TEST_F(SignatureCountsTest, RefusesCallsWithTheExactErrors) {
  struct Case {
    const char* path;
    const char* interface;
    const char* member;
    std::function<void(sd_bus_message*)> arguments;
    const char* error_name;
    const char* error_message;
  };
  const auto properties = [](const char* interface, const char* property) {
    return [=](sd_bus_message* m) { sd_bus_message_append(m, "ss", interface, property); };
  };
  const Case cases[] = {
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
      {"/org/brevink/Quorvell",
       "org.brevink.Other",
       "GetCounts",
       {},
       "org.freedesktop.DBus.Error.UnknownInterface",
       "Unknown interface 'org.brevink.Other'"},
      {"/org/brevink/Quorvell",
       nullptr,
       "GetCounts",
       {},
       "org.freedesktop.DBus.Error.Failed",
       "Missing interface"},
      {"/org/brevink/Other",
       "org.brevink.Quorvell",
       "GetCounts",
       {},
       "org.freedesktop.DBus.Error.UnknownObject",
       "Unknown object '/org/brevink/Other'"},
      {"/org/brevink/QuorvellX",
       "org.brevink.Quorvell",
       "GetCounts",
       {},
       "org.freedesktop.DBus.Error.UnknownObject",
       "Unknown object '/org/brevink/QuorvellX'"},
      {"/org/brevink/Quorvell/x",
       "org.brevink.Quorvell",
       "GetCounts",
       {},
       "org.freedesktop.DBus.Error.UnknownObject",
       "Unknown object '/org/brevink/Quorvell/x'"},
      {"/org/brevink",
       "org.brevink.Quorvell",
       "GetCounts",
       {},
       "org.freedesktop.DBus.Error.UnknownInterface",
       "Unknown interface 'org.brevink.Quorvell'"},
      {"/org/brevink/Quorvell", "org.freedesktop.DBus.Properties", "Get",
       properties("org.brevink.Quorvell", "Total"), "org.freedesktop.DBus.Error.UnknownProperty",
       "Unknown property 'Total'"},
      {"/org/brevink/Quorvell", "org.freedesktop.DBus.Properties", "Set",
       [](sd_bus_message* m) {
         sd_bus_message_append(m, "ssv", "org.brevink.Quorvell", "counts", "u", 1u);
       },
       "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property 'counts'"},
      {"/org/brevink/Quorvell",
       "org.freedesktop.DBus.Introspectable",
       "introspect",
       {},
       "org.freedesktop.DBus.Error.UnknownMethod",
       "Unknown method 'introspect'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.interface ? c.interface : "(none)") + " " +
                 c.member);
    const auto result = call(client.get(), c.path, c.interface, c.member, c.arguments);
    EXPECT_EQ(result.error_name, c.error_name);
    EXPECT_EQ(result.error_message, c.error_message);
  }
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

TEST_F(SignatureCountsTest, PeerInterfaceAnswers) {
  EXPECT_EQ(
      call(client.get(), "/org/brevink/Quorvell", "org.freedesktop.DBus.Peer", "Ping").error_name,
      "");
}

constexpr std::string_view kStandardInterfaces =
    R"(  <interface name="org.freedesktop.DBus.Peer">
    <method name="Ping">
    </method>
    <method name="GetMachineId">
      <arg name="machine_uuid" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect">
      <arg name="xml_data" type="s" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="props" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface_name" type="s" direction="in"/>
      <arg name="property_name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface_name" type="s"/>
      <arg name="changed_properties" type="a{sv}"/>
      <arg name="invalidated_properties" type="as"/>
    </signal>
  </interface>
)";

constexpr std::string_view kDocumentHead =
    "\n<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";

std::string introspect(sd_bus* client, const char* path) {
  const auto result = call(client, path, "org.freedesktop.DBus.Introspectable", "Introspect");
  if (!result.error_name.empty()) return "error " + result.error_name;
  const char* xml = nullptr;
  sd_bus_message_read(result.reply.get(), "s", &xml);
  return xml;
}

TEST_F(SignatureCountsTest, IntrospectsTheObjectByteForByte) {
  const std::string expected = std::string(kDocumentHead) +
                               "  <interface name=\"org.brevink.Quorvell\">\n"
                               "    <method name=\"GetCounts\">\n"
                               "      <arg type=\"a{su}\" direction=\"out\"/>\n"
                               "    </method>\n"
                               "    <signal name=\"CountsUpdated\">\n"
                               "    </signal>\n"
                               "  </interface>\n" +
                               std::string(kStandardInterfaces) + "</node>\n";
  EXPECT_EQ(introspect(client.get(), "/org/brevink/Quorvell"), expected);
}

TEST_F(SignatureCountsTest, IntrospectsEveryAncestorAsANodeWithItsChild) {
  const std::pair<const char*, const char*> nodes[] = {
      {"/", "org"}, {"/org", "brevink"}, {"/org/brevink", "Quorvell"}};
  for (const auto& [path, child] : nodes) {
    const std::string expected = std::string(kDocumentHead) + std::string(kStandardInterfaces) +
                                 "  <node name=\"" + child + "\"/>\n</node>\n";
    EXPECT_EQ(introspect(client.get(), path), expected) << path;
  }
  EXPECT_EQ(introspect(client.get(), "/com"), "error org.freedesktop.DBus.Error.UnknownObject");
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
