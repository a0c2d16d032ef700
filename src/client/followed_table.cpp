// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/followed_table.h"

#include <utility>

#include "client/service_reply.h"

namespace kestrand::client {

// Departures, arrivals and table reads move the presence and its two times together. Each change
// of owner clears updated_by_owner_, so that an update sent by one owner cannot vouch for an empty
// table read from the next.
void FollowedTable::owner_left(std::time_t now) {
  updated_by_owner_ = false;
  if (presence_ == Presence::away) return;
  presence_ = Presence::away;
  away_since_ = now;
  back_since_.reset();
}

void FollowedTable::owner_came(std::time_t now) {
  updated_by_owner_ = false;
  if (!current_) {
    presence_ = Presence::waiting;
    away_since_.reset();
    back_since_.reset();
    return;
  }
  // An earlier departure keeps its time: left at 100 and back at 130, away_since_ stays 100.
  if (!away_since_) away_since_ = now;
  presence_ = Presence::back;
  back_since_ = now;
}

void FollowedTable::counts_updated() {
  updated_by_owner_ = true;
}

bool FollowedTable::table_read(CountsMap counts, std::time_t now) {
  if (table_state(counts, updated_by_owner_) == TableState::first_download_pending) return false;
  // A table read at all says kestrand answers, whatever was seen of its name before.
  previous_ = std::exchange(current_, std::move(counts));
  read_at_ = now;
  presence_ = Presence::live;
  away_since_.reset();
  back_since_.reset();
  return true;
}

}  // namespace kestrand::client
