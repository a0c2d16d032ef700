// SPDX-License-Identifier: GPL-3.0-or-later
#include "counts/shared_counts.h"

#include <mutex>
#include <optional>

namespace kestrand {

SharedCounts::SharedCounts() : state_(std::make_shared<State>()) {}

void SharedCounts::replace(const RecordList& records) {
  // Lives outside the locked block: after the swap it holds the old table, whose many strings are
  // then freed without keeping readers waiting for the lock.
  std::optional<CountsMap> previous;
  {
    std::unique_lock lock(state_->mutex);
    previous.emplace(build_counts(records));
    previous->swap(state_->counts);
  }
}

CountsCopy SharedCounts::copy() const {
  std::shared_lock lock(state_->mutex);
  return CountsCopy(state_->counts);
}

}  // namespace kestrand
