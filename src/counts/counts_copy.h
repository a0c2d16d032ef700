// SPDX-License-Identifier: GPL-3.0-or-later
// CountsCopy: a whole table of counts copied into one block of memory, for a reader that walks it
// once the lock is released. It keeps the table's order, and each candidate is followed by a NUL
// byte, so it can go to C interfaces as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "counts/counts_map.h"

namespace kestrand {

class CountsCopy {
 public:
  /// Candidate (pointing into the block, NUL-terminated) and its count.
  using value_type = std::pair<std::string_view, std::uint32_t>;

  CountsCopy() = default;
  /// Copies every entry of `counts`, in its order, with one allocation. Throws std::bad_alloc.
  explicit CountsCopy(const CountsMap& counts);

  const value_type* begin() const { return entries(); }
  const value_type* end() const { return entries() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  const value_type* entries() const { return reinterpret_cast<const value_type*>(block_.get()); }

  std::unique_ptr<std::byte[]> block_;  // the entries, then the candidates' bytes
  std::size_t size_ = 0;
};

}  // namespace kestrand
