#include "fetch/refresh_page.h"

#include <algorithm>
#include <chrono>

#include "feed/feed_body.h"
#include "http/mime_type.h"

namespace kestrand {
namespace {

bool is_error_status(long status) {
  return status >= 400 && status <= 599;
}

std::optional<HttpDate> date_of(const ResponseHead& head, std::int64_t now) {
  auto value = head.field("last-modified");
  if (!value || !is_field_text(*value)) return std::nullopt;
  std::optional<HttpDate> date = parse_rfc2822_date(*value);
  if (date && !is_believable(*date, now)) return std::nullopt;
  return date;
}

}  // namespace

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool is_believable(const HttpDate& date, std::int64_t now) {
  return date.unix_seconds - now <= kMaxDateAheadSeconds;
}

FetchOutcome refresh_page(HttpClient& client, std::optional<HttpDate>& last_modified,
                          std::optional<RecordList>& current_records, const FetchRules& rules) {
  std::optional<HttpDate> date;
  std::optional<FeedBody> body;
  auto response = client.get([&](const ResponseHead& head) -> BodySink {
    if (is_error_status(head.status)) return {};
    date = date_of(head, rules.now());
    if (date && last_modified && date->unix_seconds <= last_modified->unix_seconds) return {};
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

}  // namespace kestrand
