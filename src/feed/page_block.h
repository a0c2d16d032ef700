// A raw, growable block of bytes for trivially copyable data. Big blocks come straight from mmap,
// so growing them never copies, and the largest take transparent huge pages, so filling them
// costs few faults.
#pragma once

#include <cstddef>

namespace kestrand {

class PageBlock {
 public:
  /// Blocks from this size on are mapped, on huge-page boundaries: they grow and shrink where they
  /// lie.
  static constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
  /// The first touch of a fresh 4 KiB page is what costs most when a large feed is read. Blocks
  /// from this size on take transparent huge pages, one fault per 2 MiB instead of 512. Not
  /// smaller ones: a huge page that the kernel must first find or clear can take milliseconds
  /// (measured: 7 ms for one in about half the downloads of a busy machine), more than the small
  /// pages of a few MB cost, and a partly used one is held whole.
  static constexpr std::size_t kHugeFrom = std::size_t{16} << 20;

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
