// Saved feeds as people keep them: compressed with xz or gzip, known by their first bytes
// whatever the file's name, and decompressed within the size kestrand would read of a download.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace kestrand::client {

enum class Compression { none, xz, gzip };

/// The compression that `bytes` start with: xz (FD 37 7A 58 5A 00), gzip (1F 8B), else none.
Compression compression_of(const std::string& bytes);

/// `bytes` decompressed as `compression` says (every stream of a file that holds several, as xz
/// and gunzip read them); at most `most` bytes come out. Error: why not, in the user's language
/// ("xz: compressed data is corrupt", "larger than 64 MiB...").
std::expected<std::string, std::string> decompressed(std::string bytes, Compression compression,
                                                     std::size_t most);

}  // namespace kestrand::client
