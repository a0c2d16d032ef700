// SPDX-License-Identifier: GPL-3.0-or-later
// The ordered list of records that one read of the feed produces, and the builder that fills it
// while the feed is read. A list owns one buffer holding the text of all its fields and, per
// record, where its fields lie in it: about 40 bytes a record beside its text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "feed/page_block.h"
#include "feed/signature.h"

namespace kestrand {

/// The records of one feed, in document order. Move-only. Records are handed out by value, made
/// from the list's compact form on each access.
class RecordList {
 public:
  RecordList() = default;
  RecordList(RecordList&&) noexcept = default;
  RecordList& operator=(RecordList&&) noexcept = default;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Signature;
    using difference_type = std::ptrdiff_t;
    using reference = Signature;

    Iterator() = default;
    Signature operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    friend class RecordList;
    Iterator(const RecordList* list, std::size_t index) : list_(list), index_(index) {}
    const RecordList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, count_}; }
  Signature operator[](std::size_t i) const;

  /// The bytes of field text that the records' views point into (all of them lie inside).
  std::string_view text() const {
    return {reinterpret_cast<const char*>(text_.data()), text_size_};
  }
  /// Bytes held for this list: the text buffer and the record array, as allocated.
  std::size_t allocated_bytes() const { return text_.capacity() + records_.capacity(); }

 private:
  friend class RecordListBuilder;

  // Where one record's fields lie: one after another from `start`, in declaration order.
  struct Packed {
    std::uint64_t start;
    std::uint32_t length[8];
  };
  const Packed* packed() const { return reinterpret_cast<const Packed*>(records_.data()); }

  PageBlock text_;
  std::size_t text_size_ = 0;
  PageBlock records_;
  std::size_t count_ = 0;
};

inline Signature RecordList::operator[](std::size_t i) const {
  const Packed& record = packed()[i];
  const char* at = reinterpret_cast<const char*>(text_.data()) + record.start;
  std::string_view fields[8];
  for (int k = 0; k < 8; ++k) {
    fields[k] = {at, record.length[k]};
    at += record.length[k];
  }
  return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
}

/// Fills a RecordList while the feed is read. A field is never longer than its JSON form, so the
/// size of the input read so far bounds all field text: the reader makes room for a piece before
/// it reads it, and the text does not move while a record is read. A record's fields are written
/// one after another as they come; at its end they are put in declaration order if they came in
/// another, so that the record needs only where it starts and how long each field is. Throws
/// std::bad_alloc when memory is exhausted.
class RecordListBuilder {
 public:
  /// For an input of about `input_size` bytes: a text buffer of `text_capacity` bytes, and room for
  /// the records that such an input usually holds.
  RecordListBuilder(std::size_t input_size, std::size_t text_capacity);

  /// Where the field text goes.
  char* text() const { return reinterpret_cast<char*>(list_.text_.data()); }
  /// Makes room for `text_capacity` bytes of field text, keeping what was written. Between records
  /// only: the text may move, so text() is to be taken again.
  void reserve_text(std::size_t text_capacity) {
    const std::size_t capacity = list_.text_.capacity();
    if (text_capacity > capacity) list_.text_.grow(std::max(text_capacity, 2 * capacity));
  }

  /// A record begins; its fields will be written from `at`.
  void begin(char* at) {
    start_ = at;
    fields_ = 0;
  }
  /// The field `index` of the record was just written, `length` bytes.
  void field(int index, std::size_t length) {
    if (length > UINT32_MAX) throw std::bad_alloc();  // no feed holds a 4 GiB text
    order_[fields_++] = index;
    record_.length[index] = static_cast<std::uint32_t>(length);
  }
  /// The record is complete: all eight fields were written, ending at `end`.
  void commit(char* end) {
    if (std::memcmp(order_, kDeclarationOrder, sizeof order_) != 0) put_in_order(end);
    if (count_ == capacity_) grow();
    record_.start = static_cast<std::uint64_t>(start_ - text());
    reinterpret_cast<Packed*>(list_.records_.data())[count_++] = record_;
  }

  /// The list of the committed records, whose text ends at `text_end`; the buffers shrink to fit.
  RecordList finish(const char* text_end) &&;

 private:
  using Packed = RecordList::Packed;
  static constexpr int kDeclarationOrder[8] = {0, 1, 2, 3, 4, 5, 6, 7};

  void put_in_order(char* end);
  void grow();

  RecordList list_;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
  char* start_ = nullptr;
  Packed record_{};
  int order_[8] = {};
  int fields_ = 0;
  std::string scratch_;
};

}  // namespace kestrand
