// SPDX-License-Identifier: GPL-3.0-or-later
// The plans of the chaos soak: what the server does on one cycle, byte for byte, and the outcome
// the service must come to. A seeded generator draws them, so a run can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "soak/chaos_feed.h"

namespace kestrand::soak {

/// What the server does on one cycle. Each kind is drawn by a function of its own, listed with its
/// name and weight in the table of kinds in chaos_plan.cpp.
enum class Kind {
  feed_new_date,       // a feed dated after the one the service holds
  feed_same_date,      // the server's date did not move on (same instant, maybe another offset,
                       // or earlier)
  feed_no_date,        // no last-modified, or one that is not a date
  drip,                // a feed sent in small pieces with short gaps
  redirects,           // 1 to 9 redirects, then a feed
  redirect_to_itself,  // a location "" or "#frag" sends the client to the same URL again
  status_odd,          // a 2xx other than 200, or a 3xx that does not redirect: read as a feed
  head_two_spaces,     // "HTTP/1.1  404 Not Found"
  bad_json,            // a feed that parse_feed refuses
  reset_head,          // the connection is reset at a byte of the head
  reset_body,          // ... or of the body
  body_short,          // fewer body bytes than content-length announced, then a close
  tls_cut,             // the handshake is reset at a byte
  tls_garbage,         // bytes that are not TLS in reply to the ClientHello
  tls_untrusted,       // a certificate from a CA the service does not trust
  tls_wrong_host,      // a certificate for another host
  stall_handshake,     // no answer to the ClientHello
  stall_response,      // the response stops at a byte and the connection stays open
  redirect_loop,       // redirects that come back to a URL already visited
  redirects_too_many,  // 10 or more redirects
  redirect_refused,    // a location of another scheme, malformed, or a host we have no
                       // certificate for
  status_error,        // 4xx or 5xx, with a feed as body
  head_garbage,        // a head that is not HTTP
  head_oversize,       // a head over the client's cap
  body_oversize,       // a feed over the client's cap
  table_oversize,      // a feed under the cap whose table is over what a D-Bus array may hold
  names_unsendable,    // a name that D-Bus cannot carry: NUL, U+FFFE, U+FDD0, U+1FFFE
  date_future,         // a feed dated more than a day ahead of the clock
  client_deaf,         // a bus client sends GetCounts calls and never reads the replies
  bus_lost,            // the service's bus connection breaks before the cycle
};
inline constexpr std::size_t kKinds = static_cast<std::size_t>(Kind::bus_lost) + 1;
std::string_view name_of(Kind kind);

enum class Expect { updated, unchanged, failed, rejected, refused };
inline constexpr std::size_t kExpects = static_cast<std::size_t>(Expect::refused) + 1;
std::string_view name_of(Expect expect);

/// One response of the server: `bytes` sent as they are (up to `upto`), then the connection is
/// kept for the next request, closed cleanly, reset, or held silent until the client leaves.
struct Answer {
  enum class End { keep, close, reset, stall };
  std::string bytes;
  End end = End::keep;
  std::size_t upto = std::string::npos;
  std::size_t drip_chunk = 0;  // 0: sent at once
  unsigned drip_gap_us = 0;
};

/// The answers to one request target, given in turn; the last one repeats.
struct Route {
  std::string target;
  std::vector<Answer> answers;
};

/// How the server's side of the TLS handshake goes.
enum class Tls { good, untrusted, wrong_host, cut, garbage, silent };

struct Plan {
  std::uint64_t cycle = 0;
  Kind kind = Kind::feed_new_date;
  Expect expect = Expect::updated;
  Tls tls = Tls::good;
  std::size_t tls_cut = 0;  // Tls::cut: handshake bytes sent before the reset
  std::string tls_garbage;  // Tls::garbage: what is sent in reply to the ClientHello
  std::vector<Route> routes;
  /// The last-modified instant the service keeps once the cycle has ended as expected.
  std::optional<std::int64_t> last_modified_after;
  std::size_t deaf_calls = 0;  // GetCounts calls of a client that never reads, before the fetch
  bool bus_lost = false;       // the service's bus connection breaks before the fetch
  std::string detail;          // what varies within the kind, for the report of a violation
};

/// The client's caps and the largest table the bus carries, which the oversize plans go beyond
/// and every other plan stays well under.
struct Caps {
  std::size_t head_bytes;
  std::size_t body_bytes;
  std::size_t bus_array_bytes;
};

class Planner {
 public:
  /// `feed_url`: the service's constant URL; the server plays its host.
  Planner(std::uint64_t seed, Caps caps, std::string_view feed_url);

  /// The plan of `cycle`, given the last-modified instant the service holds now.
  Plan next(std::uint64_t cycle, std::optional<std::int64_t> last_modified);

 private:
  Rng rng_;
  std::uint64_t seed_;
  Caps caps_;
  std::string host_;
  std::string feed_target_;
};

/// The plan as one line of JSON for the chaos peer (tests/soak/chaos_peer.py).
std::string to_json(const Plan& plan);

}  // namespace kestrand::soak
