// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed/page_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kestrand {
namespace {

constexpr std::size_t kMappingThreshold = PageBlock::kMappedFrom;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_to_pages(std::size_t size) {
  const std::size_t page = page_size();
  return (size + page - 1) / page * page;
}

// `size` is a multiple of kHugePage.
std::byte* map_pages(std::size_t size) {
  void* p =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::byte*>(p);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::size_t lead = (kHugePage - address % kHugePage) % kHugePage;
  if (lead != 0) munmap(start, lead);
  munmap(start + lead + size, kHugePage - lead);
  madvise(start + lead, size, MADV_HUGEPAGE);
  return start + lead;
}

}  // namespace

PageBlock::PageBlock(std::size_t capacity) {
  if (capacity == 0) return;
  if (capacity >= kMappingThreshold) {
    capacity_ = (capacity + kHugePage - 1) / kHugePage * kHugePage;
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
    madvise(data_, capacity_, MADV_HUGEPAGE);
    return;
  }
  if (capacity >= kMappingThreshold) {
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
  // At least one byte stays, so that even an empty block has an address.
  if (size == 0) size = 1;
  if (!mapped_) {
    if (size >= capacity_) return;
    if (void* p = std::realloc(data_, size)) {
      data_ = static_cast<std::byte*>(p);
      capacity_ = size;
    }  // else the old block is still there, only larger than needed
    return;
  }
  // The tail's pages go back where they lie: nothing is copied. The huge page that holds the end
  // is kept whole, as splitting one makes the next reads of the rest several times slower; a block
  // smaller than a huge page keeps only the small pages it uses.
  const std::size_t keep =
      size < kHugePage ? round_to_pages(size) : (size + kHugePage - 1) / kHugePage * kHugePage;
  if (keep >= capacity_) return;
  munmap(data_ + keep, capacity_ - keep);
  capacity_ = keep;
}

}  // namespace kestrand
