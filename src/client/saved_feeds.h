// SPDX-License-Identifier: GPL-3.0-or-later
// Saved feeds read for a person who looks at the campaign without the service or the network:
// each file read as `kestrandctl qualify` reads it (client/feed_file.h: xz, gzip, the body's
// charset, parse_feed), then who qualifies over all of them (client/qualify_report.h). Blocks on
// the files: front ends with a main loop run it on a thread of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/feed_file.h"
#include "client/qualify_report.h"

namespace kestrand::client {

/// One feed of `path`, read: its name as messages show it (feed_name), its publication date and
/// its standings. Keeps only those, not the records.
std::expected<FeedStandings, FeedFileError> read_feed_standings(const std::string& path);

struct SavedFeeds {
  std::optional<QualifyReport> report;  // over the feeds that could be read; none if none could
  struct Unread {
    std::string name;  // feed_name of the path
    FeedFileError error;
  };
  std::vector<Unread> unread;  // in the order given
};

/// Every feed of `paths` read, one in memory at a time; a feed that cannot be read is listed
/// with why, and the others still make the report.
SavedFeeds read_saved_feeds(const std::vector<std::string>& paths);

}  // namespace kestrand::client
