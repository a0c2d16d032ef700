// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/service_state.h"

#include <systemd/sd-journal.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "bus/bus_handles.h"
#include "bus/counts_interface.h"
#include "client/messages.h"
#include "client/service_client.h"
#include "client/service_reply.h"
#include "fetch/feed_source.h"

namespace kestrand::client {
namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kManagerService = "org.freedesktop.systemd1";
constexpr const char* kUnitsPath = "/org/freedesktop/systemd1/unit";
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;
// How far back the journal is read for the two lines, at most.
constexpr std::size_t kMostEntriesRead = 100'000;
// What a journal line may keep: a service line is short; anything longer is cut.
constexpr std::size_t kMostLineBytes = 512;
// The user manager's priority for a failure.
constexpr int kWarningPriority = 4;

// A failed call: the D-Bus error's name (empty for a local failure) and its description.
struct CallError {
  std::string name;
  std::string description;

  // Nobody owns the destination, and the bus will not start one, or what it started failed.
  bool nobody_there() const { return says_absent(name) || is_spawn_failure(name); }
};

CallError call_error(int r, const BusError& error) {
  return {error.is_set() ? error.get()->name : "", bus_error_description(r, error.get())};
}

// A method call that never starts a service by D-Bus activation: looking must not start anything.
std::expected<BusMessagePtr, CallError> call(sd_bus* bus, const char* destination, const char* path,
                                             const char* interface, const char* member,
                                             const char* argument = nullptr,
                                             const char* second = nullptr) {
  sd_bus_message* raw = nullptr;
  BusError error;
  int r = sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member);
  const BusMessagePtr message(raw);
  if (r >= 0) r = sd_bus_message_set_auto_start(message.get(), 0);
  if (r >= 0 && argument != nullptr) r = sd_bus_message_append(message.get(), "s", argument);
  if (r >= 0 && second != nullptr) r = sd_bus_message_append(message.get(), "s", second);
  sd_bus_message* reply = nullptr;
  if (r >= 0) r = sd_bus_call(bus, message.get(), kCallTimeoutUsec, error.get(), &reply);
  if (r < 0) return std::unexpected(call_error(r, error));
  return BusMessagePtr(reply);
}

// Reads the property `name` of `interface` at `path` of the user manager (Properties.Get, which
// starts nothing) into `value`, whose D-Bus type is `type` ('s', 'u' or 't'). A value of another
// type is left as it was. Error: the failed call.
std::expected<void, CallError> read_property(sd_bus* bus, const char* path, const char* interface,
                                             const char* name, char type, void* value) {
  const auto reply =
      call(bus, kManagerService, path, "org.freedesktop.DBus.Properties", "Get", interface, name);
  if (!reply) return std::unexpected(reply.error());
  const char contents[] = {type, '\0'};
  if (sd_bus_message_enter_container(reply->get(), 'v', contents) <= 0) return {};
  if (type == 's') {
    const char* text = nullptr;
    if (sd_bus_message_read_basic(reply->get(), 's', &text) > 0)
      *static_cast<std::string*>(value) = text;
  } else {
    sd_bus_message_read_basic(reply->get(), type, value);
  }
  return {};
}

// When process `pid` started, from /proc (its start in clock ticks after the boot).
std::optional<std::time_t> process_start(std::uint32_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  const std::size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::string field;
  // After the name: state (3), then fields 4 to 21, then starttime (22).
  for (int i = 3; i < 22 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  std::ifstream system_stat("/proc/stat");
  for (std::string line; std::getline(system_stat, line);) {
    unsigned long long boot = 0;
    if (std::sscanf(line.c_str(), "btime %llu", &boot) == 1)
      return static_cast<std::time_t>(boot + ticks / sysconf(_SC_CLK_TCK));
  }
  return std::nullopt;
}

std::optional<std::time_t> from_usec(std::uint64_t usec) {
  if (usec == 0) return std::nullopt;
  return static_cast<std::time_t>(usec / 1'000'000);
}

struct JournalDeleter {
  void operator()(sd_journal* journal) const { sd_journal_close(journal); }
};

// The field `name` of the journal's current entry, cut to kMostLineBytes.
std::optional<std::string> field(sd_journal* journal, const char* name) {
  const void* data = nullptr;
  std::size_t length = 0;
  if (sd_journal_get_data(journal, name, &data, &length) < 0) return std::nullopt;
  const std::string_view entry(static_cast<const char*>(data), length);
  const std::size_t prefix = std::strlen(name) + 1;  // "NAME="
  if (entry.size() < prefix) return std::nullopt;
  return std::string(entry.substr(prefix, kMostLineBytes));
}

// Whether this machine keeps any journal file, this user's or not (the system's journal folders,
// one folder per machine ID); true where a folder cannot be listed, since files may lie there.
bool any_journal_file() {
  for (const char* folder : {"/run/log/journal", "/var/log/journal"}) {
    std::error_code error;
    std::filesystem::directory_iterator machines(folder, error);
    if (error) {
      if (error != std::errc::no_such_file_or_directory) return true;
      continue;
    }
    for (const auto& machine : machines) {
      std::filesystem::directory_iterator files(machine.path(), error);
      if (error) return true;
      for (const auto& file : files)
        if (file.path().extension() == ".journal") return true;
    }
  }
  return false;
}

}  // namespace

std::expected<NameState, std::string> read_name_state(sd_bus* bus) {
  NameState state;
  const auto owner = name_owner(bus, kCallTimeoutUsec);
  if (!owner) return std::unexpected(owner.error());
  if (*owner) {
    state.owned = true;
    const auto pid = call(bus, kBusService, kBusPath, "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", kBusName);
    std::uint32_t number = 0;
    if (pid && sd_bus_message_read(pid->get(), "u", &number) > 0) {
      state.pid = number;
      state.since = process_start(number);
    }
  }
  if (const auto names =
          call(bus, kBusService, kBusPath, "org.freedesktop.DBus", "ListActivatableNames")) {
    char** list = nullptr;
    if (sd_bus_message_read_strv(names->get(), &list) >= 0 && list != nullptr) {
      for (char** name = list; *name != nullptr; ++name) {
        state.activatable = state.activatable || std::string_view(*name) == kBusName;
        std::free(*name);
      }
      std::free(list);
    }
  }
  return state;
}

std::expected<UnitState, std::string> read_unit_state(sd_bus* bus) {
  char* encoded = nullptr;
  if (sd_bus_path_encode(kUnitsPath, kServiceUnit, &encoded) < 0)
    return std::unexpected(std::strerror(ENOMEM));
  const std::unique_ptr<char, decltype(&std::free)> path(encoded, &std::free);

  UnitState state;
  std::uint64_t active_enter = 0, active_exit = 0, inactive_enter = 0, inactive_exit = 0;
  struct Property {
    const char* interface;
    const char* name;
    char type;
    void* value;
  };
  const Property properties[] = {
      {"org.freedesktop.systemd1.Unit", "LoadState", 's', &state.load_state},
      {"org.freedesktop.systemd1.Unit", "ActiveState", 's', &state.active_state},
      {"org.freedesktop.systemd1.Unit", "SubState", 's', &state.sub_state},
      {"org.freedesktop.systemd1.Service", "Result", 's', &state.result},
      {"org.freedesktop.systemd1.Service", "MainPID", 'u', &state.main_pid},
      {"org.freedesktop.systemd1.Unit", "ActiveEnterTimestamp", 't', &active_enter},
      {"org.freedesktop.systemd1.Unit", "ActiveExitTimestamp", 't', &active_exit},
      {"org.freedesktop.systemd1.Unit", "InactiveEnterTimestamp", 't', &inactive_enter},
      {"org.freedesktop.systemd1.Unit", "InactiveExitTimestamp", 't', &inactive_exit},
  };
  for (const Property& property : properties) {
    const auto read = read_property(bus, path.get(), property.interface, property.name,
                                    property.type, property.value);
    if (read) continue;
    const CallError& failure = read.error();
    if (failure.nobody_there())
      return std::unexpected(tr("no systemd user manager on the session bus"));
    // A unit that is not found has no Service interface: what it would say stays unknown.
    if (std::string_view(property.interface) == "org.freedesktop.systemd1.Service") continue;
    if (problem_of_error(failure.name) == ServiceProblem::no_answer || failure.name.empty())
      return std::unexpected(
          fill(tr("the systemd user manager did not answer: {1}"), {failure.description}));
    return std::unexpected(
        fill(tr("the systemd user manager refused: {1}"), {failure.description}));
  }
  // The moment systemctl status gives for each state.
  const std::string& active = state.active_state;
  if (active == "active" || active == "reloading") {
    state.since = from_usec(active_enter);
  } else if (active == "inactive" || active == "failed") {
    state.since = from_usec(inactive_enter);
  } else if (active == "activating") {
    state.since = from_usec(inactive_exit);
  } else {
    state.since = from_usec(active_exit);
  }
  return state;
}

std::expected<JournalState, std::string> read_journal_state() {
  sd_journal* raw = nullptr;
  const int opened = sd_journal_open(&raw, SD_JOURNAL_LOCAL_ONLY);
  const std::unique_ptr<sd_journal, JournalDeleter> journal(opened >= 0 ? raw : nullptr);
  if (opened < 0 ||
      (sd_journal_has_runtime_files(raw) <= 0 && sd_journal_has_persistent_files(raw) <= 0)) {
    // Nothing opened: either there is nothing to open, or this user may not open it.
    return std::unexpected(any_journal_file() ? tr("no journal that this user may read")
                                              : tr("no journal on this machine"));
  }

  // The service's own lines, and the user manager's about the unit: this user's only.
  const std::string uid = "_UID=" + std::to_string(getuid());
  const std::string own = std::string("_SYSTEMD_USER_UNIT=") + kServiceUnit;
  const std::string about = std::string("USER_UNIT=") + kServiceUnit;
  if (sd_journal_add_match(raw, own.data(), own.size()) < 0 ||
      sd_journal_add_match(raw, uid.data(), uid.size()) < 0 ||
      sd_journal_add_disjunction(raw) < 0 ||
      sd_journal_add_match(raw, about.data(), about.size()) < 0 ||
      sd_journal_add_match(raw, uid.data(), uid.size()) < 0)
    return std::unexpected(std::strerror(ENOMEM));

  JournalState state;
  sd_journal_seek_tail(raw);
  for (std::size_t read = 0; read < kMostEntriesRead && sd_journal_previous(raw) > 0; ++read) {
    std::uint64_t usec = 0;
    const auto message = field(raw, "MESSAGE");
    if (!message || sd_journal_get_realtime_usec(raw, &usec) < 0) continue;
    const JournalLine line{static_cast<std::time_t>(usec / 1'000'000), *message};
    if (field(raw, "_SYSTEMD_USER_UNIT") == kServiceUnit) {
      if (*message == kUpdatedLine) {
        if (!state.last_update) state.last_update = line;
      } else if (!state.last_failure) {
        state.last_failure = line;
      }
    } else if (!state.last_failure) {
      const auto priority = field(raw, "PRIORITY");
      if (priority && !priority->empty() && (*priority)[0] - '0' <= kWarningPriority)
        state.last_failure = line;
    }
    if (state.last_update && state.last_failure) break;
  }
  return state;
}

}  // namespace kestrand::client
