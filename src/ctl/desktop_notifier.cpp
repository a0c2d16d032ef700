// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/desktop_notifier.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "client/desktop_entry.h"
#include "client/service_reply.h"
#include "client/shown_text.h"
#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

// One name serves twice: as the bus name the calls go to and, below, as the interface they call.
// The warning about an absent server shows it too.
constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
constexpr std::uint64_t kCapabilitiesTimeoutUsec = 5'000'000;
// The icon installed under share/icons/hicolor, by its name in the icon theme.
constexpr const char* kIcon = "kestrand";

}  // namespace

// Each early return leaves `markup_` false, so a server that could not be asked counts as one that
// reads bodies as plain text. A failed call is recorded by fail(); a reply without the expected
// array of strings only ends the reading.
DesktopNotifier::DesktopNotifier(sd_bus* bus) : bus_(bus) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &raw, kServerName, kServerPath, kServerInterface,
                                         "GetCapabilities");
  if (r < 0) {
    fail(r, nullptr);
    return;
  }
  const BusMessagePtr call(raw);
  BusError error;
  sd_bus_message* reply_raw = nullptr;
  r = sd_bus_call(bus_, call.get(), kCapabilitiesTimeoutUsec, error.get(), &reply_raw);
  if (r < 0) {
    fail(r, error.get());
    return;
  }
  const BusMessagePtr reply(reply_raw);
  if (sd_bus_message_enter_container(reply.get(), 'a', "s") < 0) return;
  // Points into `reply` and is valid only while that message lives, hence the comparison inside
  // the loop. The read returns 0 at the end of the array, which ends it.
  const char* capability = nullptr;
  while (sd_bus_message_read(reply.get(), "s", &capability) > 0)
    markup_ = markup_ || std::string_view(capability) == "body-markup";
}

void DesktopNotifier::notify(const client::Notification& notification) {
  // on_reply only notes which slots are done; they are dropped here, outside the callback that
  // runs on them. `answered_` has to be emptied in the same step: a later call may get a slot at
  // the same address, and a stale entry would then cancel it in flight.
  std::erase_if(pending_,
                [this](const BusSlotPtr& slot) { return answered_.contains(slot.get()); });
  answered_.clear();

  const bool gains = notification.kind == client::Notification::Kind::gains;
  sd_bus_slot* slot = nullptr;
  // The arguments follow the signature: replaces_id 0 asks for a new notification, the 0 after the
  // body is the length of the empty actions array, the 1 is the number of hints, each a key, a
  // variant's type and its value.
  const int r = sd_bus_call_method_async(bus_, &slot, kServerName, kServerPath, kServerInterface,
                                         "Notify", on_reply, this, "susssasa{sv}i",
                                         client::kApplicationName, gains ? gains_id_ : 0u, kIcon,
                                         notification.summary.c_str(), notification.body.c_str(), 0,
                                         1, "desktop-entry", "s", client::kApplicationId, -1);
  if (r < 0) {
    fail(r, nullptr);
    return;
  }
  pending_.emplace_back(slot);
  // Marks the call, so that on_reply knows whose id to keep.
  if (gains) gains_calls_.insert(slot);
}

// Also runs when the call ends in an error, a timeout included. It returns 0 in either case: a
// failed notification is no failure of the bus loop.
int DesktopNotifier::on_reply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* self = static_cast<DesktopNotifier*>(userdata);
  sd_bus_slot* slot = sd_bus_get_current_slot(sd_bus_message_get_bus(reply));
  self->answered_.insert(slot);
  const bool gains = self->gains_calls_.erase(slot) > 0;
  if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
    self->fail(-EIO, error);
    return 0;
  }
  std::uint32_t id = 0;
  // Until this reply is in, the next `gains` call still carries the previous id. Ids of other
  // kinds are not kept, so those notifications are not replaced.
  if (gains && sd_bus_message_read(reply, "u", &id) > 0) self->gains_id_ = id;
  return 0;
}

void DesktopNotifier::fail(int negative_errno, const sd_bus_error* error) {
  // `failed_` stays set after take_warning() has emptied `warning_`, so later failures produce no
  // second warning.
  if (failed_) return;
  failed_ = true;
  const bool remote = error != nullptr && sd_bus_error_is_set(error);
  const std::string detail = client::shown_text(bus_error_description(negative_errno, error)).text;
  // What the failure means, by the error's name as for kestrand's own (client/service_reply.h);
  // the server's or the bus's text, from outside, only after it.
  std::string why;
  switch (client::problem_of_error(remote ? error->name : "")) {
    case client::ServiceProblem::absent:
      why = fill(tr("no notification server ({1}) on the session bus"), {kServerName});
      break;
    case client::ServiceProblem::failed_to_start:
      why = fill(tr("the notification server could not be started: {1}"), {detail});
      break;
    case client::ServiceProblem::no_answer:
      why = fill(tr("the notification server did not answer: {1}"), {detail});
      break;
    case client::ServiceProblem::call_failed:
    case client::ServiceProblem::no_session_bus:
      why = fill(tr("the call to the notification server failed: {1}"), {detail});
      break;
    case client::ServiceProblem::wrong_reply:
    case client::ServiceProblem::refused:
      why = fill(tr("the notification server refused: {1}"), {detail});
      break;
  }
  warning_ = fill(tr("no desktop notifications: {1}"), {why});
}

std::optional<std::string> DesktopNotifier::take_warning() {
  return std::exchange(warning_, {});
}

}  // namespace kestrand::ctl
