// SPDX-License-Identifier: GPL-3.0-or-later
#include "counts/counts_map.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace kestrand {
namespace {

// Hashes candidate names with a keyed SipHash, one round per 8-byte word and three to finish, and
// counts records per candidate. The random key is drawn once per process. Each default-constructed
// hasher adds the next value of a shared counter to the key's first half, so hashers built
// separately differ without another draw.
struct ProcessKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

ProcessKey draw_process_key() {
  std::uint64_t words[2] = {};
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  std::size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so each pass resumes at `got`.
  while (got < sizeof words) {
    const ssize_t n = getrandom(bytes + got, sizeof words - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      // No getrandom (very old kernel): the C++ library's source is the next best thing.
      std::random_device device;
      // Replaces both words, even one partly filled; each takes two 32-bit draws.
      for (auto& word : words) word = (std::uint64_t{device()} << 32) | device();
      break;
    }
  }
  return {words[0], words[1]};
}

// Relaxed order is enough: hashers need distinct values, and no other data is published through
// it.
std::atomic<std::uint64_t> next_offset{0};

std::uint64_t rotl(std::uint64_t x, int b) {
  // `b` must stay within 1 to 63, since shifting by 64 is undefined.
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace

CandidateHash::CandidateHash() {
  static const ProcessKey key = draw_process_key();
  k0_ = key.k0 + next_offset.fetch_add(1, std::memory_order_relaxed);
  k1_ = key.k1;
}

std::size_t CandidateHash::operator()(std::string_view text) const noexcept {
  SipState s{k0_ ^ 0x736f6d6570736575ULL, k1_ ^ 0x646f72616e646f6dULL, k0_ ^ 0x6c7967656e657261ULL,
             k1_ ^ 0x7465646279746573ULL};
  const std::size_t size = text.size();
  const char* p = text.data();
  // End of the full words: 13 bytes give 8 here and leave 5 for the tail.
  const char* const whole_end = p + (size & ~std::size_t{7});
  for (; p != whole_end; p += 8) {
    std::uint64_t m;
    std::memcpy(&m, p, 8);  // little-endian words, as SipHash is defined on x86 and arm64
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The size modulo 256 takes the top byte; the tail's 7 bytes at most fill those below.
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  for (std::size_t i = 0; i < (size & 7); ++i) {
    last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return static_cast<std::size_t>(s.v0 ^ s.v1 ^ s.v2 ^ s.v3);
}

CountsMap build_counts(const RecordList& records) {
  CountsMap counts;
  // Records of one candidate tend to stand together, so the last entry is tried first.
  std::string_view last_name;
  // Null marks the first record, whose name, if empty, would otherwise equal the initial
  // `last_name`.
  std::uint32_t* last_count = nullptr;
  for (const Signature& record : records) {
    if (last_count == nullptr || record.Candidat != last_name) {
      auto found = counts.find(std::string(record.Candidat));
      if (found == counts.end()) found = counts.emplace(record.Candidat, 0).first;
      last_name = record.Candidat;
      last_count = &found->second;
    }
    ++*last_count;
  }
  return counts;
}

}  // namespace kestrand
