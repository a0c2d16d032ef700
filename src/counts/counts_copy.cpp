// SPDX-License-Identifier: GPL-3.0-or-later
#include "counts/counts_copy.h"

#include <cstring>
#include <new>

namespace kestrand {

// Measures the table first, then fills one block in a second pass: entries in front, text behind.
CountsCopy::CountsCopy(const CountsMap& counts) : size_(counts.size()) {
  std::size_t text_size = 0;
  // One extra byte per candidate holds its NUL: "ab" and "c" need 3 + 2 = 5 bytes.
  for (const auto& entry : counts) text_size += entry.first.size() + 1;
  const std::size_t entries_size = size_ * sizeof(value_type);
  block_ = std::make_unique_for_overwrite<std::byte[]>(entries_size + text_size);
  auto* entry = reinterpret_cast<value_type*>(block_.get());
  char* text = reinterpret_cast<char*>(block_.get() + entries_size);
  for (const auto& [candidate, count] : counts) {
    std::memcpy(text, candidate.data(), candidate.size());
    text[candidate.size()] = '\0';
    // The view's length leaves the NUL out.
    new (entry++) value_type(std::string_view(text, candidate.size()), count);
    text += candidate.size() + 1;
  }
}

}  // namespace kestrand
