// SPDX-License-Identifier: GPL-3.0-or-later
// Saved feeds as people keep them: compressed with xz or gzip, known by their first bytes
// whatever the file's name, and decompressed within the size kestrand would read of a download.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrand::client {

enum class Compression { none, xz, gzip };

/// The compression that `bytes` start with: xz (FD 37 7A 58 5A 00), gzip (1F 8B), else none.
Compression compression_of(std::string_view bytes);

/// Why a feed of `compression` that gives more than `most` bytes of text is not read, in the
/// user's language: "larger than 64 MiB, more than kestrand would read" (with "once decompressed"
/// for a compressed one).
std::string too_large(Compression compression, std::size_t most);

/// Decompresses a saved feed as its bytes come, piece by piece (every stream of a file that holds
/// several, as xz and gunzip read them; Compression::none hands the bytes on as they are); at most
/// `most` bytes come out. Errors say why not, in the
/// user's language ("xz: compressed data is corrupt", "larger than 64 MiB..."); after one, the
/// decompression takes nothing more.
class Decompression {
 public:
  using Out = std::function<void(std::string_view text)>;

  Decompression(Compression compression, std::size_t most);
  Decompression(const Decompression&) = delete;
  Decompression& operator=(const Decompression&) = delete;
  ~Decompression();

  /// The next compressed bytes; `out` receives the text they give, in pieces, as it comes.
  std::expected<void, std::string> take(std::string_view bytes, const Out& out);
  /// The compressed bytes have ended: `out` receives the rest of the text.
  std::expected<void, std::string> finish(const Out& out);

 private:
  struct Streams;
  std::expected<void, std::string> run(std::string_view bytes, bool last, const Out& out);
  std::expected<void, std::string> run_xz(std::string_view bytes, bool last, const Out& out);
  std::expected<void, std::string> run_gzip(std::string_view bytes, bool last, const Out& out);
  std::expected<void, std::string> give(std::size_t produced, const Out& out);

  Compression compression_;
  std::size_t most_;
  std::size_t given_ = 0;
  std::unique_ptr<Streams> streams_;
  std::string buffer_;
  bool member_ended_ = false;  // gzip: a member ended; the next bytes must start another
  std::string start_;          // gzip: the first bytes after a member, until they show a magic
};

/// `bytes` decompressed as `compression` says, all at once: Decompression given one piece.
std::expected<std::string, std::string> decompressed(std::string bytes, Compression compression,
                                                     std::size_t most);

}  // namespace kestrand::client
