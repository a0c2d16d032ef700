// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/followed_service.h"

#include <ctime>
#include <utility>

#include "client/counts_client.h"
#include "client/service_client.h"
#include "ctl/messages.h"

namespace kestrand::ctl {

// The object lives on the heap because both subscriptions get its address as their userdata; it
// must not move afterwards. On an error return it is destroyed together with the slots it already
// holds.
std::expected<std::unique_ptr<FollowedService>, std::string> FollowedService::follow(sd_bus* bus) {
  std::unique_ptr<FollowedService> followed(new FollowedService(bus));
  auto owners = client::subscribe_owner_changes(bus, on_owner_changed, followed.get());
  if (!owners)
    return std::unexpected(fill(tr("cannot follow the service's name: {1}"), {owners.error()}));
  followed->owners_ = std::move(*owners);
  auto updates = client::subscribe_counts_updated(bus, on_counts_updated, followed.get());
  if (!updates)
    return std::unexpected(fill(tr("cannot subscribe to CountsUpdated: {1}"), {updates.error()}));
  followed->updates_ = std::move(*updates);
  auto owner = client::name_owner(bus);
  if (!owner) return std::unexpected(fill(tr("cannot ask the session bus: {1}"), {owner.error()}));
  // Two levels: the outer result says whether the bus answered, the inner one whether anybody owns
  // the name. Nobody owning it is no error here. `owner_is_new_` is not set, since an owner found
  // now was there before the following began.
  if (*owner) {
    followed->owner_ = std::move(**owner);
    followed->table_.owner_came(std::time(nullptr));
  }
  // What the two subscriptions brought before the answer is older than it.
  followed->read_due_ = false;
  return followed;
}

std::expected<bool, client::ServiceFailure> FollowedService::read(bool activate) {
  const bool had_owner = owner_.has_value();
  auto counts = client::call_get_counts(bus_, activate);
  if (!counts) {
    // Only `absent` means that the owner is gone. After other failures, such as a call without an
    // answer, the known owner and the table stay as they were.
    if (counts.error().problem == client::ServiceProblem::absent) owner_left();
    return std::unexpected(std::move(counts).error());
  }
  if (!had_owner) {
    // Answered with nobody owning the name before: the call started kestrand. Its owner is known
    // at once, so that its NameOwnerChanged, still queued, is not taken for another's coming.
    owner_is_new_ = true;
    // If this question fails, `owner_` stays empty and the queued NameOwnerChanged fills it
    // through owner_came(), at the price of one more read.
    if (auto owner = client::name_owner(bus_); owner && *owner) owner_ = std::move(**owner);
  }
  return table_.table_read(std::move(*counts), std::time(nullptr));
}

bool FollowedService::take_read_due() {
  return std::exchange(read_due_, false);
}

// Also handles a direct handover, say from ":1.5" to ":1.9", where no departure is reported in
// between.
void FollowedService::owner_came(std::string owner) {
  if (owner_ == owner) return;  // already known, from GetNameOwner
  owner_ = std::move(owner);
  owner_is_new_ = true;
  read_due_ = true;
  table_.owner_came(std::time(nullptr));
}

void FollowedService::owner_left() {
  owner_.reset();
  owner_is_new_ = false;
  // With nobody left to ask, a read that was due is dropped.
  read_due_ = false;
  table_.owner_left(std::time(nullptr));
}

int FollowedService::on_owner_changed(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FollowedService*>(userdata);
  auto owner = client::new_owner(message);
  if (!owner) return 0;
  if (owner->empty()) {
    // read() may have noticed the departure first; the signal that arrives later is then ignored,
    // so the table is not told twice.
    if (self->owner_) self->owner_left();
  } else {
    self->owner_came(std::move(*owner));
  }
  return 0;
}

int FollowedService::on_counts_updated(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* self = static_cast<FollowedService*>(userdata);
  const char* sender = sd_bus_message_get_sender(message);
  // The sender of a message is a unique name such as ":1.42", never the well-known one, so
  // `owner_` must hold the unique name for this to match. While no owner is known, every update is
  // dropped.
  if (sender == nullptr || !self->owner_ || *self->owner_ != sender) return 0;
  self->table_.counts_updated();
  // Only a flag, because read() blocks and does not belong in a callback. Several updates before
  // the next take_read_due() lead to one read.
  self->read_due_ = true;
  return 0;
}

int bus_poll_timeout(sd_bus* bus, std::optional<std::chrono::steady_clock::time_point> deadline) {
  // UINT64_MAX is also how sd-bus says that it has no timeout, so a call that fails and leaves the
  // value alone counts as none.
  std::uint64_t bus_deadline = UINT64_MAX;
  sd_bus_get_timeout(bus, &bus_deadline);
  std::optional<std::chrono::steady_clock::time_point> until = deadline;
  if (bus_deadline != UINT64_MAX) {
    // sd-bus's deadlines are on CLOCK_MONOTONIC, as steady_clock is on Linux.
    const std::chrono::steady_clock::time_point of_bus{std::chrono::microseconds(bus_deadline)};
    if (!until || of_bus < *until) until = of_bus;
  }
  if (!until) return -1;
  // Rounded up: with 0.4 ms left, rounding down would give 0 and the caller would spin through
  // poll until the deadline. A deadline already past gives 0, which makes poll return at once.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace kestrand::ctl
