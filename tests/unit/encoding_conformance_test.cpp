// SPDX-License-Identifier: GPL-3.0-or-later
// Our decoders against @exodus/bytes' TextDecoder on every single byte and lead/trail pair of each
// encoding (and sampled longer sequences); needs Node and tools/setup-node, skipped otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "text/encoding.h"
#include "text/text_decoder.h"

namespace kestrand {
namespace {

// Runs a Node script that writes a binary file of expected decodings, then replays each record
// through decode and compares the output byte for byte. Records are told apart by a one-byte kind:
// kind 1 names an encoding by label, and the kind 2 records after it each hold an input and the
// text wanted, so a label must come before the first input. Mismatches are counted per label, and
// hex renders the first few.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(EncodingConformance, EveryByteAndPairDecodesAsTheReferenceDecoder) {
  const std::filesystem::path source = KESTRAND_SOURCE_DIR;
  const std::filesystem::path script = source / "tools/encoding-conformance.mjs";
  if (!std::filesystem::exists(source / "tools/node_modules/@exodus/bytes/package.json")) {
    GTEST_SKIP()
        << "tools/node_modules/@exodus/bytes is missing (run tools/setup-node; needs Node)";
  }
  if (std::system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  const std::filesystem::path expected =
      std::filesystem::path(KESTRAND_BINARY_DIR) / "encoding-conformance.bin";
  const std::string command = "node '" + script.string() + "' '" + expected.string() + "'";
  // A failed script ends the test here, so an expectation file left by an earlier run is not read
  // as if it were new.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::ifstream file(expected, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  auto take = [&](std::size_t n) {
    if (pos + n > data.size()) throw std::runtime_error("truncated expectation file");
    const std::string_view part = std::string_view(data).substr(pos, n);
    pos += n;
    return part;
  };
  auto number = [&](std::size_t width) {
    std::uint32_t value = 0;
    const auto part = take(width);
    // Little-endian: the last byte is folded in first, so the bytes 34 12 read at width 2 give
    // 0x12, then 0x1234.
    for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(part[i]);
    return value;
  };

  std::optional<Encoding> encoding;
  std::string name;
  std::map<std::string, int> cases, failures;
  while (pos < data.size()) {
    const auto kind = number(1);
    if (kind == 1) {
      name = take(number(1));
      encoding = encoding_for_label(name);
      ASSERT_TRUE(encoding) << name;
      continue;
    }
    ASSERT_EQ(kind, 2u);
    const auto input = take(number(2));
    const auto want = take(number(4));
    ++cases[name];
    const std::string got = decode(*encoding, input);
    // The count grows on every mismatch, as it is the right-hand test, but only the first five per
    // label are printed; the totals follow after the loop.
    if (got != want && ++failures[name] <= 5) {
      ADD_FAILURE() << name << " [" << hex(input) << "]: got [" << hex(got) << "], want ["
                    << hex(want) << "]";
    }
  }
  for (const auto& [n, count] : failures) ADD_FAILURE() << n << ": " << count << " cases differ";
  EXPECT_EQ(cases.size(), 39u);  // every encoding but replacement, which TextDecoder refuses
}

}  // namespace
}  // namespace kestrand
