// SPDX-License-Identifier: GPL-3.0-or-later
// BodyDecoder's choice of encoding and zero-copy hand-through, the same text whatever the pieces,
// and hand-picked cases of each decoder, with the replacement behaviour of the standard.
#include "text/text_decoder.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace kestrand {
namespace {

using namespace std::string_literals;

// The sizes of piece that every body is decoded in: one byte, a small prime, 16 KiB, all of it.
constexpr std::size_t kPieceSizes[] = {1, 7, std::size_t{16} << 10, SIZE_MAX};

// Keeps what the decoder hands on in two forms: text is a copy that outlives the body, while
// pieces holds bare views, good only as long as the bytes they point at. The views let a test
// compare addresses.
struct Collected : TextSink {
  std::string text;
  std::vector<std::string_view> pieces;
  void take(std::string_view piece) override {
    text += piece;
    pieces.push_back(piece);
  }
};

// The text of `body` given to a BodyDecoder in pieces of `size` bytes.
std::string decoded(std::string_view body, std::optional<std::string_view> charset,
                    std::size_t size = SIZE_MAX) {
  BodyDecoder decoder(charset);
  Collected sink;
  // The step is clamped to what is left, since adding SIZE_MAX to a non-zero position would wrap
  // around. With 10 bytes and a size of 7, the pieces start at 0 and 7, and the last step adds 3.
  for (std::size_t at = 0; at < body.size(); at += std::min(size, body.size() - at)) {
    decoder.decode(body.substr(at, size), sink);
  }
  // Only the end of the body settles bytes that were held back, such as half a UTF-16 unit or the
  // first two bytes of a possible mark. An empty body makes no decode call and goes straight to
  // here.
  decoder.finish(sink);
  return sink.text;
}

// Both ways of arriving at UTF-8, by default and by label, must give one piece that points into
// the caller's own buffer, with or without a mark in front.
TEST(BodyDecoder, ValidUtf8IsHandedOnWithoutCopy) {
  for (const auto& charset :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{"utf-8"}}) {
    for (const std::string_view mark : {"", "\xEF\xBB\xBF"}) {
      const std::string json =
          R"([{"Nom":"Ch\u00e2teau","Prenom":"Élise"}])" + std::string(4096, ' ');
      const std::string body = std::string(mark) + json;
      BodyDecoder decoder(charset);
      Collected sink;
      decoder.decode(body, sink);
      decoder.finish(sink);
      // An assertion that ends the test, because the next line reads the first piece.
      ASSERT_EQ(sink.pieces.size(), 1u);
      // Equal addresses prove that nothing was copied: the piece begins 0 bytes into the body
      // without a mark and 3 bytes in with one.
      EXPECT_EQ(sink.pieces[0].data(), body.data() + mark.size());
      EXPECT_EQ(sink.text, json);
    }
  }
}

// A mark outranks the declared charset: EF BB BF makes the body UTF-8 even under windows-1252. Two
// bytes of a mark are no mark, so EF BB under windows-1252 comes out as the two characters ï and
// ». The s suffix keeps the NUL bytes of the UTF-16 bodies, which a plain literal would cut short.
TEST(BodyDecoder, ByteOrderMarkSelectsTheEncodingAndIsDropped) {
  const struct {
    std::string body;
    std::optional<std::string_view> charset;
    std::string text;
  } cases[] = {
      {"\xEF\xBB\xBF[\"\xC3\xA9\"]", "windows-1252", "[\"\xC3\xA9\"]"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFx", std::nullopt, "\xEF\xBB\xBFx"},  // only the first mark goes
      {"\xFF\xFE[\0\xE9\0]\0"s, "utf-8", "[\xC3\xA9]"},
      {"\xFE\xFF\0[\0\xE9\0]"s, std::nullopt, "[\xC3\xA9]"},
      {"\xFE\xFF\0[\0"s, "shift_jis", "[\xEF\xBF\xBD"},
      {"\xFF\xFE", "utf-8", ""},
      {"\xEF\xBB", "windows-1252", "\xC3\xAF\xC2\xBB"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // In pieces of one byte the mark is spread over several calls, so the decoder must hold its
    // choice open until it has seen enough or the body ends.
    for (const std::size_t size : kPieceSizes) {
      EXPECT_EQ(decoded(c.body, c.charset, size), c.text) << c.body << " in pieces of " << size;
    }
  }
}

// Labels are matched without regard to case or surrounding blanks, and latin1 means windows-1252.
// An unknown label falls back to UTF-8, just like no label. The label iso-2022-kr selects the
// replacement decoder, which turns a whole non-empty body into a single U+FFFD.
TEST(BodyDecoder, DeclaredCharsetElseUtf8) {
  // 0x80 tells the two Latin encodings apart: it is the euro sign in windows-1252 and the control
  // character U+0080 in iso-8859-15. Neither 0xE7 nor 0x80 is valid here as UTF-8.
  const std::string latin = "[\"Fran\xE7ois \x80\"]";
  const struct {
    std::optional<std::string_view> charset;
    std::string text;
  } cases[] = {
      {"windows-1252", "[\"Fran\xC3\xA7ois \xE2\x82\xAC\"]"},
      {" Latin1\t", "[\"Fran\xC3\xA7ois \xE2\x82\xAC\"]"},
      {"iso-8859-15", "[\"Fran\xC3\xA7ois \xC2\x80\"]"},
      {"klingon", "[\"Fran\xEF\xBF\xBDois \xEF\xBF\xBD\"]"},
      {std::nullopt, "[\"Fran\xEF\xBF\xBDois \xEF\xBF\xBD\"]"},
      {"iso-2022-kr", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    for (const std::size_t size : kPieceSizes) {
      EXPECT_EQ(decoded(latin, c.charset, size), c.text)
          << c.charset.value_or("-") << " in pieces of " << size;
    }
  }
}

TEST(BodyDecoder, InvalidByteInsideFieldBecomesReplacementCharacter) {
  // 0xFF fits nowhere in UTF-8, and E2 82 is a three-byte sequence cut off by the quote. Each
  // becomes one U+FFFD, and the quote itself must survive or the JSON string would never close.
  const std::string body = "[{\"Nom\":\"Du\xFFpont\",\"Prenom\":\"J\xC3\xA9\xE2\x82\"}]";
  for (const std::size_t size : kPieceSizes) {
    EXPECT_EQ(decoded(body, std::nullopt, size),
              "[{\"Nom\":\"Du\xEF\xBF\xBDpont\",\"Prenom\":\"J\xC3\xA9\xEF\xBF\xBD\"}]")
        << "in pieces of " << size;
  }
}

// Bytes that each decoder finds worth reading: ASCII, every high byte, the escapes of ISO-2022-JP
// and the digits of GB18030's four-byte form, mixed.
std::string drawn_bytes(std::mt19937& random, std::size_t length) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x0F0123" would
  // be read as one oversized escape.
  static const std::string kSpecial =
      "\x1B$(@BJI\x0E\x0F"
      "0123456789\n";
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) {
    // A quarter of the bytes are special ones, a quarter lie in 0x20 to 0x7F, and half lie in 0x80
    // to 0xFF, so that lead and trail bytes often meet.
    const unsigned kind = random() % 4;
    if (kind == 0) {
      bytes += kSpecial[random() % kSpecial.size()];
    } else if (kind == 1) {
      bytes += static_cast<char>(0x20 + random() % 0x60);
    } else {
      bytes += static_cast<char>(0x80 + random() % 0x80);
    }
  }
  return bytes;
}

// Checks agreement, not correctness: the one-call decode is the yardstick for BodyDecoder fed in
// pieces. Whether that yardstick is right is the matter of the hand-picked cases further down.
TEST(BodyDecoder, EveryEncodingDecodesTheSameInAnyPieces) {
  const unsigned seed = std::random_device{}();
  std::cout << "seed " << seed << "; replay: KESTRAND_SEED=" << seed
            << " unit_tests --gtest_filter=BodyDecoder.EveryEncodingDecodesTheSameInAnyPieces\n";
  // mt19937 yields the same numbers for the same seed on every platform, and the draws use plain
  // remainders instead of library distributions, whose results may differ. A seed therefore fixes
  // all the bytes drawn.
  std::mt19937 random(std::getenv("KESTRAND_SEED") != nullptr
                          ? static_cast<unsigned>(std::stoul(std::getenv("KESTRAND_SEED")))
                          : seed);
  // Inputs that once decoded otherwise in pieces: an escape after a broken lead in ISO-2022-JP,
  // whose U+FFFD came before the escape was known.
  const std::pair<Encoding, std::string> found[] = {
      {Encoding::iso_2022_jp, "\x1B$B !\x1B"},
  };
  for (const auto& [encoding, bytes] : found) {
    // The six bytes are cut at different places: a size of 3 delivers the first escape whole,
    // while 1 and 2 split it.
    for (const std::size_t size : {1, 2, 3}) {
      EXPECT_EQ(decoded(bytes, encoding_name(encoding), size), decode(encoding, bytes))
          << encoding_name(encoding) << " in pieces of " << size;
    }
  }
  // Relies on the enumerators running from 0 to kEncodingCount - 1 without gaps, as the cast below
  // turns each number into an encoding.
  for (int e = 0; e < kEncodingCount; ++e) {
    const auto encoding = static_cast<Encoding>(e);
    for (int round = 0; round < 20; ++round) {
      // No mark at the start, so that the label alone names the encoding.
      std::string bytes(1, 'a');
      // The body is 2 to 301 bytes long with its leading 'a', so the size 4096 below always gives
      // a single piece.
      bytes += drawn_bytes(random, 1 + random() % 300);
      const std::string whole = decode(encoding, bytes);
      for (const std::size_t size : {1, 2, 3, 5, 7, 4096}) {
        // Stops at the first difference, since one broken encoding would otherwise fail for round
        // after round.
        ASSERT_EQ(decoded(bytes, encoding_name(encoding), size), whole)
            << encoding_name(encoding) << " in pieces of " << size << ": " << bytes;
      }
    }
  }
}

// The input is a std::string so that it can hold NUL bytes, which the UTF-16 cases need.
struct Case {
  Encoding encoding;
  std::string bytes;
  std::string text;  // UTF-8
};

// A std::string, so that + joins it to literals. Written inside one literal, "\xBD" followed by
// "A" would merge into a single escape.
const std::string kFffd = "\xEF\xBF\xBD";

// decode() takes the encoding as given and keeps a leading mark as U+FEFF; dropping it is
// BodyDecoder's work. The expected text is always UTF-8: the UTF-16LE bytes 3D D8 00 DE are the
// surrogates D83D and DE00, so 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written F0 9F 98 80.
TEST(Decode, HandPickedCasesPerEncoding) {
  // Literals are split wherever a hex digit follows an escape. After an error, ASCII bytes that
  // did not fit are read again: in gb18030, 81 30 'A' gives U+FFFD and then "0A", not U+FFFD
  // alone. A lone high surrogate followed by one odd byte at the end gives a single U+FFFD.
  const Case cases[] = {
      // UTF-8: a broken sequence is one U+FFFD up to the byte that did not fit.
      {Encoding::utf_8, "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {Encoding::utf_8, "\xF0\x9F\x98", kFffd},
      {Encoding::utf_8,
       "\xF0\x9F\x98"
       "A",
       kFffd + "A"},
      {Encoding::utf_8,
       "\xE2\x82"
       "A",
       kFffd + "A"},
      {Encoding::utf_8, "\xE0\x80\x80", kFffd + kFffd + kFffd},
      {Encoding::utf_8, "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {Encoding::utf_8, "\xC0\xAF", kFffd + kFffd},
      {Encoding::utf_8, "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {Encoding::utf_8, "\xFF\x80", kFffd + kFffd},
      {Encoding::utf_8, "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
      // UTF-16: lone surrogates and an odd last byte.
      {Encoding::utf_16le, "A\0"s, "A"},
      {Encoding::utf_16le, "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
      {Encoding::utf_16le,
       "\x3D\xD8"
       "A\0"s,
       kFffd + "A"},
      {Encoding::utf_16le,
       "\x00\xDE"
       "A\0"s,
       kFffd + "A"},
      {Encoding::utf_16le, "\x3D\xD8", kFffd},
      {Encoding::utf_16le,
       "\x3D\xD8"
       "A",
       kFffd},
      {Encoding::utf_16le,
       "\x3D\xD8"
       "A\0B"s,
       kFffd + "A" + kFffd},
      {Encoding::utf_16le, "\xFF\xFE", "\xEF\xBB\xBF"},
      {Encoding::utf_16be, "\0A\xD8\x3D\xDE\x00"s, "A\xF0\x9F\x98\x80"},
      // Single-byte encodings.
      {Encoding::windows_1252, "\x80\x81\x9F\xE9", "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xA9"},
      {Encoding::iso_8859_8, "a\xA1z", "a" + kFffd + "z"},
      {Encoding::koi8_r, "\xC1", "\xD0\xB0"},
      {Encoding::x_user_defined, "A\x80\xFF", "A\xEF\x9E\x80\xEF\x9F\xBF"},
      {Encoding::replacement, "", ""},
      {Encoding::replacement, "abc", kFffd},
      // gb18030 and gbk: two- and four-byte sequences, and the ranges' edges.
      {Encoding::gb18030, "\x80", "\xE2\x82\xAC"},
      {Encoding::gbk, "\xA1\xA1", "\xE3\x80\x80"},
      {Encoding::gb18030, "\x81\x30\x81\x30", "\xC2\x80"},
      {Encoding::gb18030, "\x84\x31\xA4\x39", "\xEF\xBF\xBF"},
      {Encoding::gb18030, "\x84\x31\xA5\x30", kFffd},
      {Encoding::gb18030, "\x90\x30\x81\x30", "\xF0\x90\x80\x80"},
      {Encoding::gbk, "\xE3\x32\x9A\x35", "\xF4\x8F\xBF\xBF"},
      {Encoding::gb18030, "\x81\x35\xF4\x37", "\xEE\x9F\x87"},
      {Encoding::gb18030,
       "\x81\x30"
       "A",
       kFffd + "0A"},
      {Encoding::gb18030, "\x81\x30\x81", kFffd},
      {Encoding::gb18030, "\xFF", kFffd},
      // big5
      {Encoding::big5, "\xA4\x40", "\xE4\xB8\x80"},
      {Encoding::big5, "\x88\x62", "\xC3\x8A\xCC\x84"},
      {Encoding::big5, "\x87\x45", "\xF0\xA7\x89\xA7"},
      {Encoding::big5, "\xA4\x30", kFffd + "0"},
      {Encoding::big5, "\xA4", kFffd},
      // EUC-JP
      {Encoding::euc_jp, "\xA4\xA2", "\xE3\x81\x82"},
      {Encoding::euc_jp, "\x8E\xB1", "\xEF\xBD\xB1"},
      {Encoding::euc_jp, "\x8F\xB0\xA1", "\xE4\xB8\x82"},
      {Encoding::euc_jp,
       "\xA4"
       "A",
       kFffd + "A"},
      // Shift_JIS
      {Encoding::shift_jis, "\x82\xA0", "\xE3\x81\x82"},
      {Encoding::shift_jis, "\xB1", "\xEF\xBD\xB1"},
      {Encoding::shift_jis, "\xF0\x40", "\xEE\x80\x80"},
      {Encoding::shift_jis, "\x80", "\xC2\x80"},
      {Encoding::shift_jis, "\x82 ", kFffd + " "},
      // EUC-KR
      {Encoding::euc_kr, "\xB0\xA1", "\xEA\xB0\x80"},
      {Encoding::euc_kr, "\x81\x41", "\xEA\xB0\x82"},
      {Encoding::euc_kr, "\xB0", kFffd},
      // ISO-2022-JP: escapes switch state; two escapes in a row and broken escapes are errors.
      {Encoding::iso_2022_jp, "\x1B$B\x30\x21\x1B(B!", "\xE4\xBA\x9C!"},
      {Encoding::iso_2022_jp, "\x1B(J\x5C\x7E", "\xC2\xA5\xE2\x80\xBE"},
      {Encoding::iso_2022_jp, "\x1B(I\x31", "\xEF\xBD\xB1"},
      {Encoding::iso_2022_jp, "\x1B(B\x1B(B", kFffd},
      {Encoding::iso_2022_jp, "\x1B", kFffd},
      {Encoding::iso_2022_jp, "\x1B$", kFffd + "$"},
      {Encoding::iso_2022_jp, "\x1B$B\x30", kFffd},
      {Encoding::iso_2022_jp, "\x1B$B\x30\x1B(B", kFffd},
      {Encoding::iso_2022_jp, "\x0E", kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.encoding, c.bytes), c.text)
        << encoding_name(c.encoding) << " case \"" << c.bytes << "\"";
  }
}

// The result counts bytes, not characters, and excludes a sequence that the end cuts short:
// sixteen ASCII bytes and C3 A9 give 18, but sixteen and C3 alone give 16.
TEST(ValidUtf8Prefix, StopsAtTheFirstBrokenSequence) {
  // The lengths lie around sixteen bytes and put multi-byte sequences before, between and after
  // long ASCII runs. In the fifth case 8 + 4 + 16 = 28 bytes are valid.
  const struct {
    std::string bytes;
    std::size_t prefix;
  } cases[] = {
      {"", 0},
      {"plain ascii text longer than sixteen bytes", 42},
      {"0123456789abcdef\xC3\xA9", 18},
      {"0123456789abcdef\xC3", 16},
      {"01234567\xF0\x9F\x98\x80"
       "0123456789abcdef",
       28},
      {"0123456789abcdef0123456789\xE2\x82", 26},
      {"\xF4\x8F\xBF\xBF\xF4\x90", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8_prefix(c.bytes), c.prefix) << c.bytes;
}

}  // namespace
}  // namespace kestrand
