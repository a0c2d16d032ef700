// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/saved_feeds.h"

#include <utility>

#include "client/qualification.h"

namespace kestrand::client {

// Reads feed files one after another and reduces each to its name, date and standings, which own
// their text, so the records can be freed on return.
std::expected<FeedStandings, FeedFileError> read_feed_standings(const std::string& path) {
  const auto records = read_feed_file(path, std::nullopt);
  if (!records) return std::unexpected(records.error());
  return FeedStandings{feed_name(path), publication_date(*records), qualifications(*records)};
}

SavedFeeds read_saved_feeds(const std::vector<std::string>& paths) {
  SavedFeeds read;
  std::vector<FeedStandings> feeds;
  for (const std::string& path : paths) {
    auto standings = read_feed_standings(path);
    if (standings)
      feeds.push_back(std::move(*standings));
    else
      read.unread.push_back({feed_name(path), std::move(standings.error())});
  }
  // Without this test an empty report would look like a real one; `report` stays nullopt when
  // every path failed or none was given.
  if (!feeds.empty()) read.report = make_qualify_report(std::move(feeds));
  return read;
}

}  // namespace kestrand::client
