// SPDX-License-Identifier: GPL-3.0-or-later
// The sponsorships a candidacy needs, by the law on the election of the President (loi n° 62-1292
// du 6 novembre 1962, article 3): at least 500 elected officials, from at least 30 départements or
// overseas collectivities, no more than a tenth of the 500 from any one of them. The 500 is the
// line every front end draws and the mark it gives.
#pragma once

#include <cstdint>

namespace kestrand::client {

inline constexpr std::uint32_t kSponsorshipsNeeded = 500;
inline constexpr std::uint32_t kDepartementsNeeded = 30;
inline constexpr std::uint32_t kMostCountedFromOne = kSponsorshipsNeeded / 10;

/// Whether a count of sponsorships has reached the 500 (the ✓ of the chart).
constexpr bool reached_needed(std::uint32_t count) {
  return count >= kSponsorshipsNeeded;
}

}  // namespace kestrand::client
