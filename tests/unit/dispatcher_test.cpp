// SPDX-License-Identifier: GPL-3.0-or-later
// What the dispatcher in front of the exported object answers on a private bus: the header's
// checks, the object tree and its ancestors, and the standard interfaces.
#include "bus/dispatcher.h"

#include <gtest/gtest.h>

#include "support/bus_client.h"
#include "support/bus_expectations.h"

namespace kestrand {
namespace {

using test::call;

// Adds nothing to the shared fixture, which supplies `client`; the subclass gives these tests
// their own suite name.
class DispatcherTest : public test::ServiceOnPrivateBus {};

// Error name and message are both compared, as peers may see either one.
TEST_F(DispatcherTest, RefusesCallsWithTheExactErrors) {
  // Paths match whole: neither a longer last element nor a child of the object is the object
  // itself. /org/brevink differs, since it exists as an ancestor: the call gets past the path
  // check and fails on the interface instead. D-Bus lets a caller omit the interface, but here
  // that is refused. Member names are case-sensitive, so "introspect" is unknown.
  const test::Refusal refusals[] = {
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
      {"/org/brevink/Quorvell",
       "org.freedesktop.DBus.Introspectable",
       "introspect",
       {},
       "org.freedesktop.DBus.Error.UnknownMethod",
       "Unknown method 'introspect'"},
  };
  test::expect_refused(client.get(), refusals);
}

// An empty error name means that the call succeeded.
TEST_F(DispatcherTest, PeerInterfaceAnswers) {
  EXPECT_EQ(
      call(client.get(), "/org/brevink/Quorvell", "org.freedesktop.DBus.Peer", "Ping").error_name,
      "");
}

// An ancestor offers only the standard interfaces and names the next element of the path, so that
// a tool can walk down from "/" to the object.
TEST_F(DispatcherTest, IntrospectsEveryAncestorAsANodeWithItsChild) {
  const std::pair<const char*, const char*> nodes[] = {
      {"/", "org"}, {"/org", "brevink"}, {"/org/brevink", "Quorvell"}};
  for (const auto& [path, child] : nodes) {
    const std::string expected = std::string(test::kDocumentHead) +
                                 std::string(test::kStandardInterfaces) + "  <node name=\"" +
                                 child + "\"/>\n</node>\n";
    // The whole document is compared, so a change in spacing or in the order of interfaces fails
    // as well.
    EXPECT_EQ(test::introspect(client.get(), path), expected) << path;
  }
  // /com lies on no path to the object, so it is an unknown object and not an empty node.
  EXPECT_EQ(test::introspect(client.get(), "/com"),
            "error org.freedesktop.DBus.Error.UnknownObject");
}

}  // namespace
}  // namespace kestrand
