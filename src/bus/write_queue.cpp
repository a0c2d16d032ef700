// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/write_queue.h"

namespace kestrand {

void WriteQueue::queued(std::size_t bytes) {
  if (bytes == 0) return;
  sizes_.push_back(bytes);
  bytes_ += bytes;
  ++messages_;
}

void WriteQueue::written_down_to(std::uint64_t messages) {
  // sd-bus may hold a few messages of its own that were never counted here.
  while (sizes_.size() > messages) {
    bytes_ -= sizes_.front();
    sizes_.pop_front();
  }
  messages_ = messages;
}

}  // namespace kestrand
