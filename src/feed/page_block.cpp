#include "feed/page_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kestrand {
namespace {

// Below this size the allocator's own pools serve better than fresh mappings.
constexpr std::size_t mapping_threshold = std::size_t{256} << 10;
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_to_pages(std::size_t size) {
  const std::size_t page = page_size();
  return (size + page - 1) / page * page;
}

std::byte* map_pages(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // The first touch of every page is what costs most when a big feed is read; huge pages cut
  // the number of faults by 512.
  if (size >= huge_page) madvise(p, size, MADV_HUGEPAGE);
  return static_cast<std::byte*>(p);
}

}  // namespace

PageBlock::PageBlock(std::size_t capacity) {
  if (capacity == 0) return;
  if (capacity >= mapping_threshold) {
    capacity_ = round_to_pages(capacity);
    data_ = map_pages(capacity_);
    mapped_ = true;
  } else {
    data_ = static_cast<std::byte*>(std::malloc(capacity));
    if (data_ == nullptr) throw std::bad_alloc();
    capacity_ = capacity;
  }
}

PageBlock::PageBlock(PageBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

PageBlock::~PageBlock() {
  release();
}

void PageBlock::release() noexcept {
  if (data_ == nullptr) return;
  if (mapped_) {
    munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  capacity_ = 0;
  mapped_ = false;
}

void PageBlock::grow(std::size_t capacity) {
  if (capacity <= capacity_) return;
  if (mapped_) {
    const std::size_t size = round_to_pages(capacity);
    void* p = mremap(data_, capacity_, size, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(p);
    capacity_ = size;
    return;
  }
  if (capacity >= mapping_threshold) {
    PageBlock bigger(capacity);
    if (data_ != nullptr) std::memcpy(bigger.data_, data_, capacity_);
    *this = std::move(bigger);
    return;
  }
  void* p = std::realloc(data_, capacity);
  if (p == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::byte*>(p);
  capacity_ = capacity;
}

void PageBlock::shrink(std::size_t size) noexcept {
  // Only mappings can give back a tail without moving; a small heap block stays as it is.
  if (!mapped_) return;
  // At least one page stays, so that even empty views keep pointing into the block.
  const std::size_t keep = round_to_pages(size == 0 ? 1 : size);
  if (keep >= capacity_) return;
  munmap(data_ + keep, capacity_ - keep);
  capacity_ = keep;
}

}  // namespace kestrand
