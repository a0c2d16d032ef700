// SPDX-License-Identifier: GPL-3.0-or-later
#include "fetch/refresh_page.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "feed/feed_body.h"
#include "http/mime_type.h"

namespace kestrand {
namespace {

bool is_error_status(long status) {
  return status >= 400 && status <= 599;
}

std::optional<HttpDate> date_of(const ResponseHead& head) {
  auto value = head.field("last-modified");
  if (!value || !is_field_text(*value)) return std::nullopt;
  return parse_rfc2822_date(*value);
}

FetchOutcome fetch_and_read(HttpClient& client, std::optional<HttpDate>& last_modified,
                            std::optional<RecordList>& current_records, const FetchRules& rules);

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool is_believable(const HttpDate& date, std::int64_t now) {
  // A date 86400 seconds ahead still passes and 86401 does not; past dates pass however old.
  return date.unix_seconds - now <= kMaxDateAheadSeconds;
}

bool is_unchanged(const HttpDate& date, const std::optional<HttpDate>& last_modified,
                  std::int64_t now) {
  if (!last_modified) return false;
  if (date.unix_seconds == last_modified->unix_seconds) return true;
  return date.unix_seconds < last_modified->unix_seconds && is_believable(*last_modified, now);
}

FetchOutcome refresh_page(HttpClient& client, std::optional<HttpDate>& last_modified,
                          std::optional<RecordList>& current_records, const FetchRules& rules) {
  // A feed that finds no memory to be read is tried again as after a failed download; the state
  // changes only at the end, so it is as it was.
  try {
    return fetch_and_read(client, last_modified, current_records, rules);
  } catch (const std::bad_alloc&) {
    return Failed{"out of memory"};
  }
}

namespace {

FetchOutcome fetch_and_read(HttpClient& client, std::optional<HttpDate>& last_modified,
                            std::optional<RecordList>& current_records, const FetchRules& rules) {
  std::optional<HttpDate> date;
  std::optional<FeedBody> body;
  auto response = client.get([&](const ResponseHead& head) -> BodySink {
    if (is_error_status(head.status)) return {};
    date = date_of(head);
    if (date && is_unchanged(*date, last_modified, rules.now())) return {};
    // Where HTTP meets text: the content-type's charset names the body's encoding. The body is
    // read as it arrives.
    const std::optional<std::string_view> content_type = head.field("content-type");
    const std::optional<std::string> charset =
        content_type ? charset_parameter(*content_type) : std::nullopt;
    // Room for an announced body is made at once, for no more than the client reads.
    body.emplace(charset, std::min(head.announced_length().value_or(0), kMaxBodyBytes));
    return [&body](std::string_view piece) { body->take(piece); };
  });
  if (!response) return Failed{std::move(response.error())};
  if (is_error_status(response->head.status)) {
    return Failed{"HTTP status " + std::to_string(response->head.status)};
  }
  if (!response->body_read) return Unchanged{};

  auto records = std::move(*body).finish();
  if (!records) return Rejected{std::move(records.error())};
  if (rules.servable) {
    if (auto servable = rules.servable(*records); !servable)
      return Refused{std::move(servable.error())};
  }
  current_records = std::move(*records);
  if (date) last_modified = *date;
  return Updated{};
}

}  // namespace
}  // namespace kestrand
