// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/feed_compression.h"

#include <lzma.h>
#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "client/messages.h"

namespace kestrand::client {
namespace {

// Recognises compressed bytes by their first bytes and decompresses them piece by piece under a
// cap on the text. Input goes through take any number of times and then finish once; both lead to
// run, which picks the decoder, and the decoders hand their output to the caller through give,
// which counts it against the cap. A decoder is opened on first use and its state lasts from one
// piece to the next. The first failure drops that state, so a failed Decompression cannot be
// resumed.
constexpr std::string_view kXzMagic("\xFD\x37\x7A\x58\x5A\x00", 6);
constexpr std::string_view kGzipMagic("\x1F\x8B", 2);
// The text comes out this much at a time.
constexpr std::size_t kOutputStep = std::size_t{64} << 10;

std::string xz_reason(lzma_ret r) {
  switch (r) {
    case LZMA_FORMAT_ERROR:
      return tr("not in the xz format");
    case LZMA_OPTIONS_ERROR:
      return tr("compression options this xz cannot read");
    case LZMA_DATA_ERROR:
      return tr("compressed data is corrupt");
    // liblzma gives this code when it can make no progress; at finish that means the input stopped
    // inside a stream.
    case LZMA_BUF_ERROR:
      return tr("unexpected end of the compressed data");
    case LZMA_MEM_ERROR:
      return tr("out of memory");
    default:
      return fill(tr("error {1}"), {std::to_string(static_cast<int>(r))});
  }
}

}  // namespace

// Held through a pointer, so the library structs keep their address: zlib's inner state points
// back to its z_stream. The flags tell the destructor which decoder was really opened.
struct Decompression::Streams {
  lzma_stream xz = LZMA_STREAM_INIT;
  z_stream gzip{};
  bool xz_open = false;
  bool gzip_open = false;

  ~Streams() {
    if (xz_open) lzma_end(&xz);
    if (gzip_open) inflateEnd(&gzip);
  }
};

Decompression::Decompression(Compression compression, std::size_t most)
    : compression_(compression), most_(most), streams_(std::make_unique<Streams>()) {
  buffer_.resize(kOutputStep);
}

// Defined here because destroying the unique_ptr needs the complete Streams type.
Decompression::~Decompression() = default;

std::expected<void, std::string> Decompression::take(std::string_view bytes, const Out& out) {
  return run(bytes, false, out);
}

std::expected<void, std::string> Decompression::finish(const Out& out) {
  return run({}, true, out);
}

std::expected<void, std::string> Decompression::run(std::string_view bytes, bool last,
                                                    const Out& out) {
  // A call after a failure gets an empty text: the call that failed has already given the reason.
  if (!streams_) return std::unexpected(std::string());
  auto done = [&] {
    switch (compression_) {
      case Compression::xz:
        return run_xz(bytes, last, out);
      case Compression::gzip:
        return run_gzip(bytes, last, out);
      case Compression::none:
        break;
    }
    // Plain bytes are the text: an endless stream ends at the cap as a decompressed one does.
    given_ += bytes.size();
    // Text of exactly `most_` bytes still passes. The check precedes `out`, so the piece that
    // crosses the cap is not handed on.
    if (given_ > most_)
      return std::expected<void, std::string>(std::unexpect, too_large(compression_, most_));
    if (!bytes.empty()) out(bytes);
    return std::expected<void, std::string>{};
  }();
  if (!done) streams_.reset();
  return done;
}

// Hands on what the last step wrote into the buffer, within `most`.
std::expected<void, std::string> Decompression::give(std::size_t produced, const Out& out) {
  given_ += produced;
  if (given_ > most_) return std::unexpected(too_large(compression_, most_));
  // The view is good only during the call, since the next step overwrites the buffer. Pieces given
  // out before a later error are not taken back, so the receiver must discard them itself.
  if (produced != 0) out(std::string_view(buffer_.data(), produced));
  return {};
}

std::expected<void, std::string> Decompression::run_xz(std::string_view bytes, bool last,
                                                       const Out& out) {
  lzma_stream& stream = streams_->xz;
  if (!streams_->xz_open) {
    // With LZMA_CONCATENATED the decoder goes on into a following xz stream and reports
    // LZMA_STREAM_END only once it is told LZMA_FINISH, so finish is what confirms a complete
    // input.
    if (const lzma_ret r = lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED);
        r != LZMA_OK)
      return std::unexpected("xz: " + xz_reason(r));
    streams_->xz_open = true;
  }
  stream.next_in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  stream.avail_in = bytes.size();
  for (;;) {
    stream.next_out = reinterpret_cast<std::uint8_t*>(buffer_.data());
    stream.avail_out = buffer_.size();
    const lzma_ret r = lzma_code(&stream, last ? LZMA_FINISH : LZMA_RUN);
    // Comes before the look at `r`, because the step that ends the stream or fails may have
    // produced text too.
    if (auto given = give(buffer_.size() - stream.avail_out, out); !given) return given;
    if (r == LZMA_STREAM_END) return {};
    if (r != LZMA_OK) return std::unexpected("xz: " + xz_reason(r));
    // Input used up is not enough to stop: a full output buffer may mean that more text is waiting
    // inside the decoder, so another turn is made. With `last` the loop goes on until the stream
    // ends or an error comes.
    if (!last && stream.avail_in == 0 && stream.avail_out != 0) return {};
  }
}

std::expected<void, std::string> Decompression::run_gzip(std::string_view bytes, bool last,
                                                         const Out& out) {
  z_stream& stream = streams_->gzip;
  if (!streams_->gzip_open) {
    // 16 + the largest window: a gzip stream, and nothing else.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
      return std::unexpected("gzip: " + tr("out of memory"));
    streams_->gzip_open = true;
  }
  std::string_view rest = bytes;
  for (;;) {
    // `start_` collects the magic of the next member across calls. If a piece ends after its first
    // byte, that byte is kept and the next call takes one more.
    if (member_ended_) {
      // Another member may follow, as gunzip reads them; anything else is not gzip.
      const std::size_t first = std::min(rest.size(), kGzipMagic.size() - start_.size());
      start_.append(rest.substr(0, first));
      // The regular end: the last member is complete and nothing follows it.
      if (start_.empty() && last) return {};
      // Bytes that do not match are refused at once, a lone first byte only at finish, since until
      // then the second may still come.
      if (!kGzipMagic.starts_with(start_) || (last && start_.size() < kGzipMagic.size()))
        return std::unexpected("gzip: " + tr("trailing data after the compressed data"));
      if (start_.size() < kGzipMagic.size()) return {};
      // The magic is known: it goes in first, the rest of this piece after it.
      rest.remove_prefix(first);
      const std::string magic = std::exchange(start_, {});
      member_ended_ = false;
      // Readies the same decoder for a new member without allocating it anew.
      inflateReset(&stream);
      // Recurses one level only: `member_ended_` is already false, and the magic alone cannot end
      // a member.
      if (auto head = run_gzip(magic, false, out); !head) return head;
      continue;
    }
    // zlib counts its input in 32 bits, so a longer piece goes in over several turns.
    const std::size_t chunk = std::min<std::size_t>(rest.size(), UINT32_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
    stream.avail_in = static_cast<uInt>(chunk);
    stream.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    stream.avail_out = static_cast<uInt>(buffer_.size());
    const int r = inflate(&stream, Z_NO_FLUSH);
    // Drops only what inflate consumed; after the end of a member the rest may begin the next one.
    rest.remove_prefix(chunk - stream.avail_in);
    if (auto given = give(buffer_.size() - stream.avail_out, out); !given) return given;
    if (r == Z_STREAM_END) {
      member_ended_ = true;
      continue;
    }
    // Z_BUF_ERROR only says that this step could make no progress, for example when the previous
    // one filled the buffer exactly and used up the input. The test below then decides whether
    // that is the end of a piece or a truncated file.
    if (r != Z_OK && r != Z_BUF_ERROR) {
      if (r == Z_MEM_ERROR) return std::unexpected("gzip: " + tr("out of memory"));
      return std::unexpected("gzip: " + (stream.msg != nullptr ? std::string(stream.msg)
                                                               : tr("compressed data is corrupt")));
    }
    if (rest.empty() && stream.avail_out != 0) {
      if (last) return std::unexpected("gzip: " + tr("unexpected end of the compressed data"));
      return {};
    }
  }
}

std::string too_large(Compression compression, std::size_t most) {
  return fill(compression == Compression::none
                  ? tr("larger than {1} MiB, more than kestrand would read")
                  : tr("larger than {1} MiB once decompressed, more than kestrand would read"),
              {std::to_string(most >> 20)});
}

// Needs the beginning of the data in one piece: fewer bytes than a magic has never match it, so
// empty input counts as uncompressed.
Compression compression_of(std::string_view bytes) {
  if (bytes.starts_with(kXzMagic)) return Compression::xz;
  if (bytes.starts_with(kGzipMagic)) return Compression::gzip;
  return Compression::none;
}

std::expected<std::string, std::string> decompressed(std::string bytes, Compression compression,
                                                     std::size_t most) {
  // Plain bytes go back as they came, without a decoder.
  if (compression == Compression::none) return bytes;
  std::string text;
  const Decompression::Out out = [&](std::string_view piece) { text += piece; };
  Decompression decompression(compression, most);
  if (auto taken = decompression.take(bytes, out); !taken) return std::unexpected(taken.error());
  // Without this step a truncated input would pass as complete, as take accepts a piece that ends
  // anywhere.
  if (auto finished = decompression.finish(out); !finished)
    return std::unexpected(finished.error());
  return text;
}

}  // namespace kestrand::client
