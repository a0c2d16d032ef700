// Reads the text of the sponsorship feed into its records, in one pass and without a document tree.
#pragma once

#include <expected>
#include <string_view>

#include "feed/read_error.h"
#include "feed/record_list.h"

namespace kestrand {

/// Reads `text` (UTF-8; leading U+FEFF marks are skipped) as a JSON array of records, each a
/// `Signature` object or an array of its eight strings.
/// Return: the records in document order, or the first failure with its place; never a partial
/// list. Pure: no state, no output. Nesting under unknown keys is unbounded and costs no stack.
std::expected<RecordList, ReadError> parse_feed(std::string_view text);

}  // namespace kestrand
