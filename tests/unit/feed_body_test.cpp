// SPDX-License-Identifier: GPL-3.0-or-later
// FeedBody, the one way from a feed's bytes to its records: decoded by the mark or the charset on
// the giving thread, read beside it, the same records or the same failure as the decoded text read
// whole, whatever the pieces the bytes come in.
#include "feed/feed_body.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feed/parse_feed.h"
#include "text/text_decoder.h"

namespace kestrand {
namespace {

using namespace std::string_literals;

// Feeds the same bytes to FeedBody cut into pieces of several sizes and checks that the cuts never
// show in the outcome. Pieces of 1 split every multi-byte character, while SIZE_MAX gives the
// whole body at once. read_body does the cutting; good feeds are compared with candidates written
// in the table, bad ones with the error parse_feed gives for the text decoded in one go.
constexpr std::size_t kPieceSizes[] = {1, 7, std::size_t{16} << 10, SIZE_MAX};

std::expected<RecordList, ReadError> read_body(std::string_view bytes,
                                               std::optional<std::string_view> charset,
                                               std::size_t size) {
  // The total size is passed only when the body comes in one piece; the other sizes pass 0, so
  // both ways of building a body are run.
  FeedBody body(charset, size == SIZE_MAX ? bytes.size() : 0);
  // The step is capped at what is left, so the loop ends exactly at the end: 20 bytes in pieces of
  // 7 start at 0, 7 and 14.
  for (std::size_t at = 0; at < bytes.size(); at += std::min(size, bytes.size() - at)) {
    body.take(bytes.substr(at, size));
  }
  return std::move(body).finish();
}

std::vector<std::string> candidates(const RecordList& records) {
  std::vector<std::string> names;
  for (const Signature& record : records) names.emplace_back(record.Candidat);
  return names;
}

// The byte C9 is É in windows-1252. Read as UTF-8 it is a lead byte with no continuation after it,
// as K follows, and becomes U+FFFD.
const std::string kRecord1252 =
    "{\"Civilite\":\"M.\",\"Nom\":\"N\",\"Prenom\":\"P\",\"Mandat\":\"Maire\","
    "\"Circonscription\":\"C\",\"Departement\":\"D\",\"Candidat\":\"B\xC9KAERT\","
    "\"DatePublication\":\"2022-02-01\"}";

// Takes ASCII only, since the high byte is always 0: "X" becomes 58 00 after the mark FF FE.
std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(FeedBody, ReadsEveryEncodingOfTheFeedInAnyPieces) {
  const std::string record = R"({"Civilite":"M.","Nom":"N","Prenom":"P","Mandat":"Maire",)"
                             R"("Circonscription":"C","Departement":"D","Candidat":"X",)"
                             R"("DatePublication":"2022-02-01"})";
  // The last case names windows-1252 although the bytes open with the UTF-16LE mark: the mark must
  // win over the charset.
  const struct {
    const char* name;
    std::string bytes;
    std::optional<std::string_view> charset;
    std::vector<std::string> candidates;
  } cases[] = {
      {"UTF-8 with its mark", "\xEF\xBB\xBF[" + record + "]", std::nullopt, {"X"}},
      {"windows-1252",
       "[" + kRecord1252 + "," + kRecord1252 + "]",
       "windows-1252",
       {"B\xC3\x89KAERT", "B\xC3\x89KAERT"}},
      {"a broken byte in UTF-8", "[" + kRecord1252 + "]", std::nullopt, {"B\xEF\xBF\xBDKAERT"}},
      {"UTF-16LE by its mark", utf16le("[" + record + "]"), "windows-1252", {"X"}},
  };
  for (const auto& c : cases) {
    for (const std::size_t size : kPieceSizes) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(size));
      const auto records = read_body(c.bytes, c.charset, size);
      ASSERT_TRUE(records.has_value()) << to_string(records.error());
      EXPECT_EQ(candidates(*records), c.candidates);
    }
  }
}

TEST(FeedBody, FailsAsTheDecodedTextReadWhole) {
  const struct {
    std::string bytes;
    std::optional<std::string_view> charset;
  } cases[] = {
      {"[" + kRecord1252 + ",\n {\"Nom\":\"\xE9\xE9\",\"Nom\":1}]", "windows-1252"},
      {"\xEF\xBB\xBF[" + kRecord1252 + "\n]x", std::nullopt},
      {"[" + kRecord1252 + ",", "windows-1252"},
  };
  for (const auto& c : cases) {
    BodyDecoder decoder(c.charset);
    struct : TextSink {
      std::string text;
      void take(std::string_view piece) override { text += piece; }
    } whole;
    decoder.decode(c.bytes, whole);
    decoder.finish(whole);
    const auto expected = parse_feed(whole.text);
    // Each case must really fail when read whole, and error() may be called only on a result
    // without a value.
    ASSERT_FALSE(expected.has_value());
    for (const std::size_t size : kPieceSizes) {
      SCOPED_TRACE(c.bytes + " in pieces of " + std::to_string(size));
      const auto records = read_body(c.bytes, c.charset, size);
      ASSERT_FALSE(records.has_value());
      EXPECT_EQ(to_string(records.error()), to_string(expected.error()));
    }
  }
}

}  // namespace
}  // namespace kestrand
