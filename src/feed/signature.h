// One sponsorship record and the ordered list of them that one read of the feed produces.
// A list owns one buffer holding the text of all its fields; the records' views point into it.
#pragma once

#include <cstddef>
#include <string_view>

#include "feed/page_block.h"

namespace kestrand {

/// One sponsorship, as published; the fields are views into the owning RecordList's text buffer.
struct Signature {
  std::string_view Civilite, Nom, Prenom, Mandat, Circonscription, Departement, Candidat,
      DatePublication;
};

/// The records of one feed, in document order. Move-only; the views stay valid when the list is
/// moved, because the buffers they point into are heap blocks that move with it.
class RecordList {
 public:
  RecordList() = default;
  RecordList(RecordList&&) noexcept = default;
  RecordList& operator=(RecordList&&) noexcept = default;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Signature* begin() const { return records(); }
  const Signature* end() const { return records() + count_; }
  const Signature& operator[](std::size_t i) const { return records()[i]; }

  /// The bytes of field text that the records' views point into (all of them lie inside).
  std::string_view text() const {
    return {reinterpret_cast<const char*>(text_.data()), text_size_};
  }
  /// Bytes held for this list: the text buffer and the record array, as allocated.
  std::size_t allocated_bytes() const { return text_.capacity() + records_.capacity(); }

 private:
  friend class RecordListBuilder;

  const Signature* records() const { return reinterpret_cast<const Signature*>(records_.data()); }

  PageBlock text_;
  std::size_t text_size_ = 0;
  PageBlock records_;
  std::size_t count_ = 0;
};

}  // namespace kestrand
