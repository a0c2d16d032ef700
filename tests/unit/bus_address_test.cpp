// SPDX-License-Identifier: GPL-3.0-or-later
// Our parse of D-Bus server addresses and the session bus address's fallbacks.
#include "bus/bus_address.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

// Splitting must come before decoding: in the first entry `%2c` and `%3B` stand for a comma and a
// semicolon inside the path, so decoding first would cut it into further pairs and entries. Hex
// digits count in either case, and `%25` becomes a plain `%` that is not decoded again.
TEST(BusAddress, ParsesTransportsAndDecodesValues) {
  const auto entries = parse_bus_address(
      "unix:path=/a%2cb%3Bc%25d%20e,guid=0123;tcp:host=127.0.0.1,port=4711;autolaunch:");
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].transport, "unix");
  EXPECT_EQ((*entries)[0].get("path"), "/a,b;c%d e");
  EXPECT_EQ((*entries)[0].get("guid"), "0123");
  EXPECT_EQ((*entries)[1].get("port"), "4711");
  // Parsing judges the form alone: an autolaunch entry is accepted here, though
  // resolve_session_bus_address drops it.
  EXPECT_EQ((*entries)[2].transport, "autolaunch");
  EXPECT_TRUE((*entries)[2].parameters.empty());
}

// Separators alone give no entry, so they fail like the empty text. The rest lack a colon, a
// transport, an equals sign or a key, repeat a key, or hold an escape that is cut short, not
// hexadecimal, or decodes to NUL.
TEST(BusAddress, RejectsMalformedAddresses) {
  for (const char* text :
       {"", ";", ";;", "unix", ":path=/x", "unix:path", "unix:=/x", "unix:path=/x,path=/y",
        "unix:path=/x%2", "unix:path=/x%zz", "unix:path=/x%00y"}) {
    EXPECT_FALSE(parse_bus_address(text)) << text;
  }
  using namespace std::string_view_literals;
  // The sv literal carries its length past the NUL. As a plain C string the text would end at `/x`
  // and be a valid address.
  EXPECT_FALSE(parse_bus_address("unix:path=/x\0y"sv));
}

// libdbus and sd-bus both connect through an address that ends in ';' or ',': what every other
// program of the session accepts, we accept too.
TEST(BusAddress, EmptyEntriesAndEmptyPairsAreSkipped) {
  const struct {
    const char* address;
    const char* resolved;
  } cases[] = {
      {"unix:path=/x;", "unix:path=/x"},
      {"unix:path=/x,", "unix:path=/x"},
      {"unix:path=/x,;", "unix:path=/x"},
      {";unix:path=/x;;tcp:host=h,port=1;", "unix:path=/x;tcp:host=h,port=1"},
      {"unix:,path=/x,,guid=0123456789abcdef0123456789abcdef",
       "unix:path=/x,guid=0123456789abcdef0123456789abcdef"},
  };
  for (const auto& c : cases) {
    // The result is address text put together again without the empty parts, so a comparison of
    // strings shows what was skipped.
    const auto resolved = resolve_session_bus_address({c.address, std::nullopt, 1000});
    ASSERT_TRUE(resolved) << c.address << ": " << resolved.error();
    EXPECT_EQ(*resolved, c.resolved) << c.address;
  }
}

TEST(BusAddress, KeepsOnlyTransportsThatCanBeUsed) {
  struct Case {
    const char* address;
    const char* resolved;  // nullptr: unusable
  };
  // A guid needs 32 hexadecimal digits, so `ab` and the one ending in `g` fail. A unix entry needs
  // either a path or an abstract name, not both and not empty; a tcp entry needs a port, and 65536
  // is one too high. Escapes stay escaped in the result, as `%2c` shows.
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
      {"unix:abstract=/tmp/dbus-1,guid=0123456789abcdefABCDEF0123456789",
       "unix:abstract=/tmp/dbus-1,guid=0123456789abcdefABCDEF0123456789"},
      {"unix:path=/x,guid=ab", nullptr},
      {"unix:path=/x,guid=0123456789abcdef0123456789abcdeg", nullptr},
      {"unix:path=/a%2cb", "unix:path=/a%2cb"},
      {"autolaunch:;unix:path=/x", "unix:path=/x"},
      {"tcp:host=127.0.0.1,port=4711,family=ipv4", "tcp:host=127.0.0.1,port=4711,family=ipv4"},
      {"unix:", nullptr},
      {"unix:path=/x,abstract=/y", nullptr},
      {"unix:path=", nullptr},
      {"unix:tmpdir=/tmp", nullptr},
      {"tcp:host=127.0.0.1", nullptr},
      {"tcp:host=127.0.0.1,port=65536", nullptr},
      {"tcp:host=127.0.0.1,port=1,family=ipx", nullptr},
      {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", nullptr},
      {"unix:path", nullptr},
  };
  for (const Case& c : cases) {
    const auto resolved = resolve_session_bus_address({c.address, std::nullopt, 1000});
    if (c.resolved) {
      ASSERT_TRUE(resolved) << c.address << ": " << resolved.error();
      EXPECT_EQ(*resolved, c.resolved);
    } else {
      // The streamed part is evaluated only when the expectation fails, which is exactly when
      // there is a value to dereference.
      EXPECT_FALSE(resolved) << c.address << " -> " << *resolved;
    }
  }
}

TEST(BusAddress, FallsBackToTheRuntimeDirectoryThenTheUserId) {
  struct Case {
    BusEnvironment env;
    const char* text;
    const char* socket;
  };
  const Case cases[] = {
      {{"unix:path=/given", "/run/user/1000", 1000}, "unix:path=/given", "/given"},
      {{std::nullopt, "/run/user/1000", 1000},
       "unix:path=/run/user/1000/bus",
       "/run/user/1000/bus"},
      {{std::nullopt, "/tmp/a,b;c%d e", 1000},
       "unix:path=/tmp/a%2cb%3bc%25d%20e/bus",
       "/tmp/a,b;c%d e/bus"},
      {{std::nullopt, std::nullopt, 1234}, "unix:path=/run/user/1234/bus", "/run/user/1234/bus"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_bus_address_text(c.env), c.text);
    // Parsing the text back proves the escaping: the directory `/tmp/a,b;c%d e` must return as one
    // path, with `/bus` added.
    const auto entries = parse_bus_address(session_bus_address_text(c.env));
    ASSERT_TRUE(entries);
    EXPECT_EQ((*entries)[0].get("path"), c.socket);
  }
}

// Only an unset variable falls back; an empty one fails even though a usable runtime directory is
// given.
TEST(BusAddress, AnEmptyButSetVariableIsMalformed) {
  EXPECT_FALSE(resolve_session_bus_address({"", "/run/user/1000", 1000}));
}

}  // namespace
}  // namespace kestrand
