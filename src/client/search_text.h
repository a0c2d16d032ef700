// SPDX-License-Identifier: GPL-3.0-or-later
// What a front end's search compares: a name folded so that a person need not type its case or its
// accents ("melenchon" finds "MÉLENCHON Jean-Luc", "oe" finds "Œ"), and the match of a query
// against a name. Pure functions of UTF-8 bytes, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "counts/counts_map.h"

namespace kestrand::client {

/// `utf8` in lower case without its accents: the Latin letters of Latin-1 and Latin Extended-A
/// written as their base letters (ligatures and ß spelled out), combining accents dropped, every
/// other character in lower case (glibc's towlower in C.UTF-8). Bytes that are not valid UTF-8
/// are kept as they are.
std::string folded_for_search(std::string_view utf8);

/// Whether `candidate` matches what a person typed: every word of `query` (split on white
/// space) is found in the folded candidate, in any order. An empty query matches everything.
bool matches_search(std::string_view candidate, std::string_view query);

/// The candidates of `counts` that match `query`, in the order a person reads the table
/// (reads_before); among those of `among` only, when given (a search refined). None for a query
/// without a word: a search that asks for nothing finds nothing.
std::vector<std::string> matching_candidates(const CountsMap& counts, std::string_view query,
                                             const std::vector<std::string>* among = nullptr);

}  // namespace kestrand::client
