// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/counts_wait.h"

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "client/service_reply.h"
#include "client/service_state.h"
#include "client/time_text.h"
#include "ctl/messages.h"
#include "ctl/reporting.h"

namespace kestrand::ctl {

std::expected<const CountsMap*, NoTable> first_table(FollowedService& followed,
                                                     std::chrono::milliseconds wait,
                                                     const std::function<void(bool)>& waiting,
                                                     std::time_t (*clock)(std::time_t*)) {
  using Clock = std::chrono::steady_clock;
  // Held by reference, so that presence() and current() below show the outcome of each later read.
  const client::FollowedTable& table = followed.table();
  if (auto read = followed.read(true); !read)
    return std::unexpected(NoTable{kExitFailed, client::failure_text(read.error())});
  if (table.presence() == client::Presence::live) return &*table.current();

  sd_bus* bus = followed.bus();
  // A kestrand that ran before this call without a table has had time for its first download
  // since it started: only the rest of that time is waited for.
  std::chrono::milliseconds left = wait;
  // A new owner, a null clock, or a start time that cannot be read leaves the full wait in place.
  if (!followed.owner_is_new() && clock != nullptr) {
    if (const auto name = client::read_name_state(bus); name && name->since) {
      const std::time_t now = clock(nullptr);
      // With a wait of 30 s, a start 12 s ago leaves 18 s, and one 50 s ago gives -20 s, clamped
      // to 0, which ends the call here. A wall clock set back can put the start in the future; the
      // upper bound then keeps the wait at 30 s.
      left = std::clamp<std::chrono::milliseconds>(wait - std::chrono::seconds(now - *name->since),
                                                   std::chrono::milliseconds(0), wait);
      if (left.count() == 0)
        return std::unexpected(NoTable{
            kExitNoTable,
            fill(tr("kestrand has no table yet: none since it started {1}; 'kestrandctl watch' "
                    "shows the table when it comes, 'kestrandctl status' what kestrand did last"),
                 {client::spoken_moment(*name->since, now)})});
    }
  }
  // Comes after the early returns, so the caller announces a wait only when one really begins.
  waiting(followed.owner_is_new());
  const Clock::time_point deadline = Clock::now() + left;
  for (;;) {
    int r;
    // Drains the bus before polling: messages sd-bus has already queued do not make the descriptor
    // readable again, so poll could sleep while one is pending.
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
      if (followed.take_read_due()) {
        const auto read = followed.read(false);
        // An absent service does not end the wait here; the presence checks below decide whether
        // it has gone.
        if (!read && read.error().problem != client::ServiceProblem::absent)
          return std::unexpected(NoTable{kExitFailed, client::failure_text(read.error())});
      }
      if (table.presence() == client::Presence::live) return &*table.current();
      if (table.presence() == client::Presence::away)
        return std::unexpected(
            NoTable{kExitFailed, tr("kestrand left the session bus before its first table")});
    }
    if (r < 0)
      return std::unexpected(
          NoTable{kExitFailed, fill(tr("lost the session bus: {1}"), {bus_error_description(r)})});
    // Tested only after the drain, so a table whose update is already queued still wins over an
    // expired deadline.
    if (Clock::now() >= deadline)
      return std::unexpected(NoTable{
          kExitNoTable,
          fill(tr("kestrand has no table yet: its first download of the feed has not come in {1} "
                  "seconds; 'kestrandctl watch' shows the table when it comes, 'kestrandctl "
                  "status' what kestrand did last"),
               {std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count())})});
    const int events = sd_bus_get_events(bus);
    pollfd fd{sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events), 0};
    // A signal just starts another round; the deadline is a fixed point on the steady clock, so
    // interruptions do not lengthen the wait.
    if (poll(&fd, 1, bus_poll_timeout(bus, deadline)) < 0 && errno != EINTR)
      return std::unexpected(NoTable{kExitFailed, std::string("poll: ") + std::strerror(errno)});
  }
}

}  // namespace kestrand::ctl
