#include "client/feed_compression.h"

#include <lzma.h>
#include <zlib.h>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "client/messages.h"

namespace kestrand::client {
namespace {

constexpr std::string_view kXzMagic("\xFD\x37\x7A\x58\x5A\x00", 6);
constexpr std::string_view kGzipMagic("\x1F\x8B", 2);
// The output grows by this much at a time, up to `most`.
constexpr std::size_t kOutputStep = std::size_t{1} << 20;

std::string too_large(std::size_t most) {
  return fill(tr("larger than {1} MiB once decompressed, more than kestrand would read"),
              {std::to_string(most >> 20)});
}

// Gives `out` room for at least one more step, within `most` (plus one byte, so that output past
// `most` is seen). False when there is none left.
bool grow(std::string& out, std::size_t used, std::size_t most) {
  if (used > most) return false;
  out.resize(std::min(used + kOutputStep, most + 1));
  return true;
}

std::string xz_reason(lzma_ret r) {
  switch (r) {
    case LZMA_FORMAT_ERROR:
      return tr("not in the xz format");
    case LZMA_OPTIONS_ERROR:
      return tr("compression options this xz cannot read");
    case LZMA_DATA_ERROR:
      return tr("compressed data is corrupt");
    case LZMA_BUF_ERROR:
      return tr("unexpected end of the compressed data");
    case LZMA_MEM_ERROR:
      return tr("out of memory");
    default:
      return fill(tr("error {1}"), {std::to_string(static_cast<int>(r))});
  }
}

struct LzmaEnd {
  void operator()(lzma_stream* stream) const { lzma_end(stream); }
};
struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

std::expected<std::string, std::string> unxz(const std::string& in, std::size_t most) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (const lzma_ret r = lzma_stream_decoder(&stream, UINT64_MAX, LZMA_CONCATENATED); r != LZMA_OK)
    return std::unexpected("xz: " + xz_reason(r));
  const std::unique_ptr<lzma_stream, LzmaEnd> owner(&stream);
  stream.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  stream.avail_in = in.size();
  std::string out;
  std::size_t used = 0;
  for (;;) {
    if (!grow(out, used, most)) return std::unexpected(too_large(most));
    stream.next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    stream.avail_out = out.size() - used;
    const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
    used = out.size() - stream.avail_out;
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) return std::unexpected("xz: " + xz_reason(r));
  }
  if (used > most) return std::unexpected(too_large(most));
  out.resize(used);
  return out;
}

std::expected<std::string, std::string> gunzip(const std::string& in, std::size_t most) {
  z_stream stream{};
  // 16 + the largest window: a gzip stream, and nothing else.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
    return std::unexpected("gzip: " + tr("out of memory"));
  const std::unique_ptr<z_stream, InflateEnd> owner(&stream);
  std::string_view rest = in;
  std::string out;
  std::size_t used = 0;
  for (;;) {
    if (!grow(out, used, most)) return std::unexpected(too_large(most));
    const std::size_t chunk = std::min<std::size_t>(rest.size(), UINT32_MAX);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
    stream.avail_in = static_cast<uInt>(chunk);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - used, UINT32_MAX));
    const std::size_t room = stream.avail_out;
    const int r = inflate(&stream, Z_NO_FLUSH);
    used += room - stream.avail_out;
    rest.remove_prefix(chunk - stream.avail_in);
    if (r == Z_STREAM_END) {
      // Another member may follow, as gunzip reads them; anything else is not gzip.
      if (rest.empty()) break;
      if (!rest.starts_with(kGzipMagic))
        return std::unexpected("gzip: " + tr("trailing data after the compressed data"));
      inflateReset(&stream);
      continue;
    }
    if (r == Z_BUF_ERROR && rest.empty() && stream.avail_out != 0)
      return std::unexpected("gzip: " + tr("unexpected end of the compressed data"));
    if (r != Z_OK && r != Z_BUF_ERROR) {
      if (r == Z_MEM_ERROR) return std::unexpected("gzip: " + tr("out of memory"));
      return std::unexpected("gzip: " + (stream.msg != nullptr ? std::string(stream.msg)
                                                               : tr("compressed data is corrupt")));
    }
  }
  if (used > most) return std::unexpected(too_large(most));
  out.resize(used);
  return out;
}

}  // namespace

Compression compression_of(const std::string& bytes) {
  if (std::string_view(bytes).starts_with(kXzMagic)) return Compression::xz;
  if (std::string_view(bytes).starts_with(kGzipMagic)) return Compression::gzip;
  return Compression::none;
}

std::expected<std::string, std::string> decompressed(std::string bytes, Compression compression,
                                                     std::size_t most) {
  switch (compression) {
    case Compression::xz:
      return unxz(bytes, most);
    case Compression::gzip:
      return gunzip(bytes, most);
    case Compression::none:
      break;
  }
  return bytes;
}

}  // namespace kestrand::client
