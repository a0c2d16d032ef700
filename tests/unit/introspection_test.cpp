// SPDX-License-Identifier: GPL-3.0-or-later
// The introspection element written from an interface's table: arguments split into their complete
// types, each on its line with its direction, and the members with no arguments as two tags.
#include "bus/introspection.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

TEST(Introspection, SplitsASignatureIntoItsCompleteTypes) {
  struct Case {
    std::string_view signature;
    std::vector<std::string_view> types;
  };
  const Case cases[] = {
      {"", {}},
      {"s", {"s"}},
      {"a{su}", {"a{su}"}},
      {"sa{sv}(ii)as", {"s", "a{sv}", "(ii)", "as"}},
      {"aa(s(iu))v", {"aa(s(iu))", "v"}},
      // What is not a complete type ends the list.
      {"sa", {"s"}},
      {"(ii", {}},
      {"u)s", {"u"}},
  };
  for (const Case& c : cases) EXPECT_EQ(complete_types(c.signature), c.types) << c.signature;
}

TEST(Introspection, WritesAnInterfaceFromItsTable) {
  constexpr BusMethod kMethods[] = {
      {.name = "Find",
       .in = "sa{sv}",
       .out = "(ii)",
       .handler = &SignatureCounts::get_counts,
       .long_reply = false},
      {.name = "Reset",
       .in = "",
       .out = "",
       .handler = &SignatureCounts::get_counts,
       .long_reply = false},
  };
  constexpr BusSignal kSignals[] = {{.name = "Found", .arguments = "su"},
                                    {.name = "Cleared", .arguments = ""}};
  std::string out = "[";
  write_interface(out, "org.example.Finder", kMethods, kSignals, 4);
  EXPECT_EQ(out,
            "[    <interface name=\"org.example.Finder\">\n"
            "      <method name=\"Find\">\n"
            "        <arg type=\"s\" direction=\"in\"/>\n"
            "        <arg type=\"a{sv}\" direction=\"in\"/>\n"
            "        <arg type=\"(ii)\" direction=\"out\"/>\n"
            "      </method>\n"
            "      <method name=\"Reset\">\n"
            "      </method>\n"
            "      <signal name=\"Found\">\n"
            "        <arg type=\"s\"/>\n"
            "        <arg type=\"u\"/>\n"
            "      </signal>\n"
            "      <signal name=\"Cleared\">\n"
            "      </signal>\n"
            "    </interface>\n");
}

}  // namespace
}  // namespace kestrand
