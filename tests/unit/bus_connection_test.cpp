// SPDX-License-Identifier: GPL-3.0-or-later
// The bring-up on a private bus: name ownership and its failures, the address fallbacks on a real
// connection, CountsUpdated as peers receive it, and a lost connection coming to light.
#include "bus/bus_connection.h"

#include <gtest/gtest.h>

#include "main/fatal_stop.h"
#include "support/bus_client.h"
#include "support/private_bus.h"

namespace kestrand {
namespace {

using Table = std::map<std::string, std::uint32_t>;

const BusLost ignore_lost = [](const BusFailure&) {};

// Asks the bus daemon itself, so the answer does not depend on what the service believes. A failed
// call, such as for a name without an owner, gives an empty string. The owner's text lives inside
// the reply and is copied into the returned string before the reply is released.
std::string name_owner(sd_bus* client) {
  BusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "GetNameOwner", error.get(), &raw, "s",
                         "org.brevink.Quorvell") < 0)
    return "";
  BusMessagePtr reply(raw);
  const char* owner = nullptr;
  sd_bus_message_read(reply.get(), "s", &owner);
  return owner;
}

TEST(BusConnection, OwnsTheNameAndAnswersAtOnce) {
  test::PrivateBus bus;
  // Declared after the bus and before the client: locals are destroyed in reverse, so both
  // connections close before the daemon is killed.
  test::RunningService service(bus);
  const BusPtr client = bus.connect();
  EXPECT_EQ(name_owner(client.get()), service.connection->unique_name());
  EXPECT_EQ(test::get_counts(client.get()), Table{});
}

TEST(BusConnection, SecondInstanceFailsWithNameTakenAndTheFirstKeepsServing) {
  test::PrivateBus bus;
  test::RunningService first(bus);
  // Gives the first instance a table that differs from the second's empty one, so the GetCounts
  // reply at the end also tells which instance answered.
  first.counts.replace(test::records_of({"A"}));

  test::Workers workers;
  const auto second =
      BusConnection::bring_up(workers.io(), SharedCounts(), bus.environment(), ignore_lost);
  ASSERT_FALSE(second);
  EXPECT_EQ(fatal_message(second.error().condition), "Error occured on dbus, terminating");
  // The fatal message is the same as for a missing socket; the description is what tells the two
  // apart.
  EXPECT_EQ(second.error().description, "NameTaken");

  const BusPtr client = bus.connect();
  EXPECT_EQ(name_owner(client.get()), first.connection->unique_name());
  EXPECT_EQ(test::get_counts(client.get()), (Table{{"A", 1}}));
}

// D-Bus hands over an owned name only if its holder allowed replacement and the newcomer asks to
// replace. The holder here allows it with flag 1; a running service does not, which is why a
// second instance gets NameTaken.
TEST(BusConnection, TakesOverANameHeldWithAllowReplacement) {
  test::PrivateBus bus;
  const BusPtr holder = bus.connect();
  BusError error;
  sd_bus_message* raw = nullptr;
  ASSERT_GE(sd_bus_call_method(holder.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "RequestName", error.get(), &raw, "su",
                               "org.brevink.Quorvell", 1u),
            0);
  sd_bus_message_unref(raw);

  test::RunningService service(bus);
  // The holder is still connected and asks the question itself, so the name moved by replacement
  // and not because its owner left.
  EXPECT_EQ(name_owner(holder.get()), service.connection->unique_name());
}

// No daemon is started, as these addresses must fail before any connection is tried. The message
// differs from that of a well-formed address whose socket cannot be reached.
TEST(BusConnection, RefusesAMalformedAddressWithoutConnecting) {
  test::Workers workers;
  for (const char* address : {"unix:path", "", "nonsense", "unix:path=/tmp/x%zz"}) {
    const auto result = BusConnection::bring_up(workers.io(), SharedCounts(),
                                                {address, std::nullopt, getuid()}, ignore_lost);
    ASSERT_FALSE(result) << address;
    EXPECT_EQ(fatal_message(result.error().condition),
              "Failed to connect to dbus session bus, aborting")
        << address;
  }
}

TEST(BusConnection, MissingSocketIsABusError) {
  test::Workers workers;
  const auto result = BusConnection::bring_up(
      workers.io(), SharedCounts(), {"unix:path=/nonexistent/kestrand/bus", std::nullopt, getuid()},
      ignore_lost);
  ASSERT_FALSE(result);
  EXPECT_EQ(fatal_message(result.error().condition), "Error occured on dbus, terminating");
  EXPECT_EQ(result.error().description, "No such file or directory");
}

TEST(BusConnection, ConnectsThroughXdgRuntimeDirHoldingAddressSpecialCharacters) {
  // The directory name holds a literal `%2c`. Its percent sign must be escaped too, giving
  // `%252c`; otherwise it would decode to a comma and the path would name another directory.
  test::PrivateBus bus("run,user;1%2c000 x");
  test::Workers workers;
  const auto result =
      BusConnection::bring_up(workers.io(), SharedCounts(),
                              {std::nullopt, bus.directory().string(), getuid()}, ignore_lost);
  ASSERT_TRUE(result) << result.error().description;
  const BusPtr client = bus.connect();
  EXPECT_EQ(name_owner(client.get()), (*result)->unique_name());
}

struct Received {
  bool seen = false;
  std::string sender, path, interface, member, signature;
  // Starts as true, so that the check for a broadcast can pass only if the handler has cleared it.
  bool has_destination = true;
  Table table;
};

// Runs inside sd_bus_process on the client's connection, and copies each string because the signal
// owns the originals.
int on_counts_updated(sd_bus_message* signal, void* userdata, sd_bus_error*) {
  auto& received = *static_cast<Received*>(userdata);
  received.seen = true;
  received.sender = sd_bus_message_get_sender(signal);
  received.has_destination = sd_bus_message_get_destination(signal) != nullptr;
  received.path = sd_bus_message_get_path(signal);
  received.interface = sd_bus_message_get_interface(signal);
  received.member = sd_bus_message_get_member(signal);
  received.signature = sd_bus_message_get_signature(signal, 1);
  // Fetches the table while the signal is still being handled, as a real listener would. This
  // holds the service to its order: counts are replaced first and announced afterwards.
  received.table = test::get_counts(sd_bus_message_get_bus(signal));
  return 0;
}

TEST(BusConnection, CountsUpdatedReachesListenersAndAnnouncesTheNewTable) {
  test::PrivateBus bus;
  test::RunningService service(bus);
  const BusPtr client = bus.connect();
  Received received;
  // The match must be in place before the update, since the bus does not keep signals for later
  // listeners. Sender and path are left open here so that the expectations below really test them.
  ASSERT_GE(sd_bus_match_signal(client.get(), nullptr, nullptr, nullptr, "org.brevink.Quorvell",
                                "CountsUpdated", on_counts_updated, &received),
            0);

  ASSERT_TRUE(service.update({"X", "Y", "X"}));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!received.seen && std::chrono::steady_clock::now() < deadline) {
    // Waits only when nothing was left to process, so queued messages are handled without delay.
    // Each wait lasts at most 100 ms, which lets the loop look at its 10 s deadline again.
    if (sd_bus_process(client.get(), nullptr) == 0) sd_bus_wait(client.get(), 100'000);
  }
  ASSERT_TRUE(received.seen);
  EXPECT_EQ(received.sender, service.connection->unique_name());
  EXPECT_FALSE(received.has_destination);
  EXPECT_EQ(received.path, "/org/brevink/Quorvell");
  EXPECT_EQ(received.interface, "org.brevink.Quorvell");
  EXPECT_EQ(received.member, "CountsUpdated");
  EXPECT_EQ(received.signature, "");
  EXPECT_EQ(received.table, (Table{{"X", 2}, {"Y", 1}}));
}

TEST(BusConnection, PublishFailsOnceTheBusIsGone) {
  test::PrivateBus bus;
  test::RunningService service(bus);
  // Shows that publishing works first, so the later failure comes from the killed daemon.
  // kill_daemon also reaps the process, so the update starts with the bus already gone.
  ASSERT_TRUE(service.publish());
  bus.kill_daemon();
  const auto published = service.update({"X"});
  ASSERT_FALSE(published);
  EXPECT_FALSE(published.error().empty());
  // Read without waiting: the loss must have been reported by the time the failed publish returns.
  ASSERT_TRUE(service.lost());
  EXPECT_EQ(fatal_message(service.lost()->condition), "Error occured on dbus, terminating");
}

TEST(BusConnection, ALostConnectionIsReportedAtOnceWithoutAnyEmission) {
  test::PrivateBus bus;
  test::RunningService service(bus);
  bus.kill_daemon();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Nothing is sent here, so the connection has to notice the loss by itself. The report comes
  // from a worker thread, hence the polling through lost(), which takes the mutex.
  while (!service.lost() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(service.lost());
  EXPECT_EQ(fatal_message(service.lost()->condition), "Error occured on dbus, terminating");
  EXPECT_FALSE(service.lost()->description.empty());
}

}  // namespace
}  // namespace kestrand
