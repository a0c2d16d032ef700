// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed/record_list.h"

#include <algorithm>
#include <utility>

namespace kestrand {

RecordListBuilder::RecordListBuilder(std::size_t input_size, std::size_t text_capacity) {
  list_.text_ = PageBlock(text_capacity);
  // A pretty-printed record takes about 260 bytes of input; the array grows as needed. The array
  // of a large feed starts in huge pages, as its text does.
  capacity_ = input_size / 256 + 16;
  if (text_capacity >= PageBlock::kMappedFrom)
    capacity_ = std::max(capacity_, PageBlock::kMappedFrom / sizeof(Packed));
  list_.records_ = PageBlock(capacity_ * sizeof(Packed));
}

RecordList RecordListBuilder::finish(const char* text_end) && {
  // Measured before the shrinks, which may move the blocks and leave text_end dangling.
  list_.text_size_ = static_cast<std::size_t>(text_end - text());
  list_.count_ = count_;
  list_.records_.shrink(count_ * sizeof(Packed));
  list_.text_.shrink(list_.text_size_);
  return std::move(list_);
}

void RecordListBuilder::put_in_order(char* end) {
  char* start = start_;
  // Source and target overlap, hence the copy. If field 1 (5 bytes) came before field 0, from[1]
  // is 0 and from[0] is 5.
  scratch_.assign(start, end);
  std::size_t from[8];
  std::size_t at = 0;
  for (int k : order_) {
    from[k] = at;
    at += record_.length[k];
  }
  for (int k = 0; k < 8; ++k) {
    std::memcpy(start, scratch_.data() + from[k], record_.length[k]);
    start += record_.length[k];
  }
}

void RecordListBuilder::grow() {
  capacity_ *= 2;
  list_.records_.grow(capacity_ * sizeof(Packed));
}

}  // namespace kestrand
