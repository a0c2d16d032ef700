// SPDX-License-Identifier: GPL-3.0-or-later
// A raw, growable block of bytes for trivially copyable data. Big blocks come straight from mmap
// with transparent huge pages, so growing them never copies and filling them costs few faults.
#pragma once

#include <cstddef>

namespace kestrand {

class PageBlock {
 public:
  /// The first touch of a fresh 4 KiB page is what costs most when a feed is read (the allocator
  /// hands big blocks out as fresh mappings too). Blocks from this size on are mapped on huge-page
  /// boundaries with transparent huge pages, which take one fault per 2 MiB instead of 512; they
  /// grow and shrink where they lie.
  static constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

  PageBlock() = default;
  /// Allocates `capacity` bytes, uninitialised. Throws std::bad_alloc when memory is exhausted.
  explicit PageBlock(std::size_t capacity);
  PageBlock(PageBlock&& other) noexcept;
  PageBlock& operator=(PageBlock&& other) noexcept;
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  ~PageBlock();

  std::byte* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

  /// Makes room for `capacity` bytes, keeping the contents; the block may move.
  /// Throws std::bad_alloc when memory is exhausted.
  void grow(std::size_t capacity);
  /// Gives back what lies beyond the first `size` bytes, keeping the contents in place: never
  /// copies, never moves a mapped block.
  void shrink(std::size_t size) noexcept;

 private:
  void release() noexcept;

  std::byte* data_ = nullptr;
  std::size_t capacity_ = 0;
  bool mapped_ = false;
};

}  // namespace kestrand
