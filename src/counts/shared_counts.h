// SPDX-License-Identifier: GPL-3.0-or-later
// SharedCounts: the one shared place where the current table of counts lives. Every reader sees a
// whole table, the one before a replacement or the one after it, never a mixture.
#pragma once

#include <memory>
#include <shared_mutex>

#include "counts/counts_copy.h"
#include "counts/counts_map.h"
#include "feed/record_list.h"

namespace kestrand {

/// A copyable, reference-counted handle: all copies share one CountsMap under one reader-writer
/// lock. Safe to use from any thread. Nobody holds the lock across a wait, and no member takes it
/// twice, so neither operation can deadlock or fail.
class SharedCounts {
 public:
  /// Holds an empty CountsMap.
  SharedCounts();

  /// Builds the counts of `records` and installs them in place of the current table. Takes the
  /// write lock only around build_counts and the swap; the old table is destroyed after the lock
  /// is released. Called by the watch loop only.
  void replace(const RecordList& records);

  /// A copy of the current table, in its order, in one block. Takes the read lock only around
  /// the copy.
  CountsCopy copy() const;

 private:
  struct State {
    mutable std::shared_mutex mutex;
    CountsMap counts;
  };
  std::shared_ptr<State> state_;
};

}  // namespace kestrand
