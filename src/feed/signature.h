// One sponsorship record and the ordered list of them that one read of the feed produces.
// A list owns one buffer holding the text of all its fields and, per record, where its fields lie
// in it: about 40 bytes a record beside its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "feed/page_block.h"

namespace kestrand {

/// One sponsorship, as published; the fields are views into the owning RecordList's text buffer,
/// valid as long as the list (moving the list keeps them valid).
struct Signature {
  std::string_view Civilite, Nom, Prenom, Mandat, Circonscription, Departement, Candidat,
      DatePublication;
};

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

}  // namespace kestrand
