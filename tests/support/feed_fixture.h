// SPDX-License-Identifier: GPL-3.0-or-later
// The feeds tests read: the real feeds of 2022, kept xz-compressed under tests/data/feeds/, as the
// text they hold, and small feeds made of candidate names.
#pragma once

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "feed/parse_feed.h"

namespace kestrand::test {

/// The eleven publications of 2022, in order; each names one file under tests/data/feeds/.
inline constexpr std::array<const char*, 11> kPublicationDates = {
    "2022-02-01", "2022-02-03", "2022-02-08", "2022-02-10", "2022-02-15", "2022-02-17",
    "2022-02-22", "2022-02-24", "2022-03-01", "2022-03-03", "2022-03-07"};

/// The decompressed bytes of tests/data/feeds/parrainagestotal.DATE.json.xz; throws if it cannot.
inline std::string real_feed(const std::string& date) {
  const std::string path =
      std::string(KESTRAND_SOURCE_DIR) + "/tests/data/feeds/parrainagestotal." + date + ".json.xz";
  std::FILE* pipe = popen(("xz -dc '" + path + "'").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run xz");
  std::string bytes;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) bytes.append(buf, n);
  if (pclose(pipe) != 0) throw std::runtime_error("xz -dc failed on " + path);
  return bytes;
}

/// A feed text with one record per candidate name (names are JSON string bodies, escapes allowed).
inline std::string feed_text(const std::vector<std::string>& candidates) {
  std::string text = "[";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i) text += ",";
    text += R"({"Civilite": "M.", "Nom": "N", "Prenom": "P", "Mandat": "Maire", )"
            R"("Circonscription": "C", "Departement": "D", "Candidat": ")" +
            candidates[i] + R"(", "DatePublication": "2022-02-01T00:00:00"})";
  }
  return text + "]";
}

/// The record list of feed_text(candidates); throws if the reader refuses it.
inline RecordList records_of(const std::vector<std::string>& candidates) {
  auto records = parse_feed(feed_text(candidates));
  if (!records) throw std::runtime_error("test feed rejected: " + to_string(records.error()));
  return std::move(*records);
}

}  // namespace kestrand::test
