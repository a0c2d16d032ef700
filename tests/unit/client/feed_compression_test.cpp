// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/feed_compression.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <string>
#include <string_view>

namespace kestrand::client {
namespace {

// Checks how a downloaded feed is recognised and decompressed. xz() and gz() pack test data with
// the real libraries; open() then unpacks it in one call and open_in_pieces() through a
// Decompression fed bit by bit. The tables of cases run both ways and expect the same text or the
// same error, so where the input happens to be split must never matter. Both take a limit on the
// size of the output, 64 MiB unless a test sets its own.
std::string xz(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t used = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                    reinterpret_cast<std::uint8_t*>(out.data()), &used, out.size()),
            LZMA_OK);
  out.resize(used);
  return out;
}

std::string gz(const std::string& text) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  // zlib declares its input pointer without const, but deflate only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // The buffer is sized for the worst case, so one call with Z_FINISH has to reach the end of the
  // stream. Any other result would mean that the output is incomplete.
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // The length comes from the stream, so it is taken before deflateEnd.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::expected<std::string, std::string> open(const std::string& bytes,
                                             std::size_t most = std::size_t{64} << 20) {
  return decompressed(bytes, compression_of(bytes), most);
}

// The sizes of piece that a file is also decompressed in, as it is read: one byte, a small prime,
// 16 KiB.
constexpr std::size_t kPieceSizes[] = {1, 7, std::size_t{16} << 10};

// `bytes` decompressed in pieces of `size`: the same text or the same reason as all at once.
std::expected<std::string, std::string> open_in_pieces(const std::string& bytes, std::size_t size,
                                                       std::size_t most = std::size_t{64} << 20) {
  std::string text;
  // Pieces are appended as they come, from take() and from finish() alike, and text has to outlive
  // the calls because the lambda holds a reference to it.
  const Decompression::Out out = [&](std::string_view piece) { text += piece; };
  // The format is decided from all the bytes, before the first piece goes in, so pieces of one
  // byte test the decoding and not the recognition.
  Decompression decompression(compression_of(bytes), most);
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    if (auto taken = decompression.take(std::string_view(bytes).substr(at, size), out); !taken)
      return std::unexpected(taken.error());
  }
  // Only the end of the input can show that a stream was cut short, so finish() is needed even
  // when every take() went well. For empty input the loop does not run and this is the only call.
  if (auto finished = decompression.finish(out); !finished)
    return std::unexpected(finished.error());
  return text;
}

TEST(FeedCompression, KnowsXzAndGzipByTheirFirstBytes) {
  const std::string feed = "\xEF\xBB\xBF[{\"Candidat\": \"É\"}]";
  EXPECT_EQ(compression_of(xz(feed)), Compression::xz);
  EXPECT_EQ(compression_of(gz(feed)), Compression::gzip);
  EXPECT_EQ(compression_of(feed), Compression::none);
  // The xz signature has six bytes and gzip's has two. Five of the one, or one of the other, must
  // count as plain data.
  EXPECT_EQ(compression_of(std::string("\xFD\x37\x7A\x58\x5A", 5)), Compression::none);
  EXPECT_EQ(compression_of("\x1F"), Compression::none);
  EXPECT_EQ(compression_of(""), Compression::none);
}

TEST(FeedCompression, ReadsEveryStreamAsXzAndGunzipDo) {
  const std::string feed(3 << 20, 'x');  // more than one step of output
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  // Files of several streams placed end to end are valid in both formats, and their texts are
  // joined: "[1," and "2]" give "[1,2]". An empty text still packs to a stream with a header,
  // which must open to nothing without an error.
  const Case cases[] = {
      {"xz", xz(feed), feed},
      {"gzip", gz(feed), feed},
      {"two xz streams", xz("[1,") + xz("2]"), "[1,2]"},
      {"two gzip members", gz("[1,") + gz("2]"), "[1,2]"},
      {"plain", "[]", "[]"},
      {"empty xz", xz(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = open(c.bytes);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.text);
    for (const std::size_t size : kPieceSizes) {
      const auto pieces = open_in_pieces(c.bytes, size);
      ASSERT_TRUE(pieces.has_value()) << pieces.error() << " in pieces of " << size;
      EXPECT_EQ(*pieces, c.text) << "in pieces of " << size;
    }
  }
}

TEST(FeedCompression, SaysWhyItCannotAndNeverGivesMoreThanItMay) {
  const std::string feed(1 << 20, '[');
  const std::string packed_xz = xz(feed), packed_gz = gz(feed);
  std::string flipped_xz = packed_xz;
  // Inverting one byte in the middle leaves the signature intact, so the data is still taken for
  // xz and fails while decoding.
  flipped_xz[flipped_xz.size() / 2] ^= '\xFF';
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t most;
    const char* error;
  };
  // In "gzip corrupt" the first 10 bytes are the whole gzip header, and the 0xFF after it selects
  // a block type that deflate reserves. A lone 0x1F after a stream could be the start of another
  // member, so in pieces of one byte the answer depends on what follows, yet the error must be the
  // same. The size in the message is in whole MiB, rounded down: a limit of 1 MiB less one byte
  // reads "0 MiB".
  const Case cases[] = {
      {"xz cut short", packed_xz.substr(0, packed_xz.size() / 2), std::size_t{64} << 20,
       "xz: unexpected end of the compressed data"},
      {"gzip cut short", packed_gz.substr(0, packed_gz.size() / 2), std::size_t{64} << 20,
       "gzip: unexpected end of the compressed data"},
      {"xz corrupt", flipped_xz, std::size_t{64} << 20, "xz: compressed data is corrupt"},
      {"gzip corrupt", packed_gz.substr(0, 10) + std::string(20, '\xFF'), std::size_t{64} << 20,
       "gzip: invalid block type"},
      {"gzip and garbage", gz("[]") + "garbage", std::size_t{64} << 20,
       "gzip: trailing data after the compressed data"},
      {"gzip and one byte of a magic", gz("[]") + "\x1F", std::size_t{64} << 20,
       "gzip: trailing data after the compressed data"},
      {"xz too large", packed_xz, (std::size_t{1} << 20) - 1,
       "larger than 0 MiB once decompressed, more than kestrand would read"},
      {"gzip too large", gz(std::string(3 << 20, ' ')), std::size_t{2} << 20,
       "larger than 2 MiB once decompressed, more than kestrand would read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = open(c.bytes, c.most);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), c.error);
    for (const std::size_t size : kPieceSizes) {
      const auto pieces = open_in_pieces(c.bytes, size, c.most);
      ASSERT_FALSE(pieces.has_value()) << "in pieces of " << size;
      EXPECT_EQ(pieces.error(), c.error) << "in pieces of " << size;
    }
  }
  // Exactly the most that may come out does.
  EXPECT_EQ(open(packed_gz, 1 << 20).value().size(), std::size_t{1} << 20);
}

}  // namespace
}  // namespace kestrand::client
