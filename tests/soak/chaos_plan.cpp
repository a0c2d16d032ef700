// SPDX-License-Identifier: GPL-3.0-or-later
#include "soak/chaos_plan.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <utility>

namespace kestrand::soak {
namespace {

constexpr std::int64_t kFirstDate = 1643709600;  // Tue, 01 Feb 2022 10:00:00 GMT

// Whether the service's mark `instant` lies more than a day ahead of the clock: any other date
// then passes it.
bool far_ahead(std::int64_t instant) {
  return instant - std::int64_t{std::time(nullptr)} > 24 * 60 * 60;
}

template <class T, std::size_t N>
const T& any_of(Rng& rng, const std::array<T, N>& choices) {
  return choices[pick(rng, 0, N - 1)];
}

// `instant` as an HTTP server writes it, in the zone `offset` seconds east of UTC.
std::string http_date(std::int64_t instant, int offset, bool gmt) {
  static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t local = instant + offset;
  std::tm tm{};
  gmtime_r(&local, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d ", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (offset == 0 && gmt) return std::string(text) + "GMT";
  const int magnitude = offset < 0 ? -offset : offset;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                magnitude % 3600 / 60);
  return std::string(text) + zone;
}

// The same instant in one of the zones servers write.
std::string any_http_date(std::int64_t instant, Rng& rng) {
  static constexpr std::array<int, 6> offsets = {0, 0, 3600, -18000, 19800, -34200};
  return http_date(instant, any_of(rng, offsets), one_in(rng, 2));
}

// A field name as some servers write it.
std::string field(std::string_view name, Rng& rng) {
  std::string text(name);
  switch (pick(rng, 0, 5)) {
    case 0:
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      break;
    case 1:
      for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    default:
      break;
  }
  return text + ": ";
}

std::string hex_of(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string json_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c < 0x20) {
      out += "\\u00" + hex_of(std::string(1, static_cast<char>(c)));
      continue;
    }
    out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string_view name_of(Answer::End end) {
  switch (end) {
    case Answer::End::keep:
      return "keep";
    case Answer::End::close:
      return "close";
    case Answer::End::reset:
      return "reset";
    case Answer::End::stall:
      return "stall";
  }
  return "?";
}

std::string_view name_of(Tls tls) {
  static constexpr std::array<std::string_view, 6> names = {"good", "untrusted", "wrong_host",
                                                            "cut",  "garbage",   "silent"};
  return names[static_cast<std::size_t>(tls)];
}

enum class Framing { length, chunked, close };

// A response and where its parts end, for cutting it.
struct Built {
  Answer answer;
  std::size_t head_size = 0;  // through the blank line of the final head
  std::size_t body_end = 0;   // before the last-chunk of a chunked body, else the whole size
};

struct Head {
  std::string status_line = "HTTP/1.1 200 OK";
  std::vector<std::string> lines;     // a line feed followed by a blank folds a line
  std::vector<std::string> trailers;  // sent after a chunked body
};

Framing any_framing(Rng& rng) {
  const auto roll = pick(rng, 0, 19);
  return roll < 12 ? Framing::length : roll < 17 ? Framing::chunked : Framing::close;
}

// The head and body as they go on the wire. `announced_extra` makes content-length promise more
// bytes than the body has.
Built respond(Head head, const std::string& body, Framing framing, Rng& rng,
              std::size_t announced_extra = 0) {
  static constexpr std::array<std::string_view, 5> extras = {
      "Server: nginx", "Cache-Control: max-age=60", "ETag: \"5f3a-62260f1c\"",
      "X-Frame-Options: DENY", "Set-Cookie: a=b; Path=/"};
  for (auto count = pick(rng, 0, 3); count > 0; --count)
    head.lines.push_back(std::string(any_of(rng, extras)));
  for (std::size_t i = head.lines.size(); i > 1; --i)
    std::swap(head.lines[i - 1], head.lines[pick(rng, 0, i - 1)]);
  // Some servers end the lines of a head with a bare line feed.
  const std::string eol = one_in(rng, 20) ? "\n" : "\r\n";
  auto line_of = [&](std::string text) {
    for (std::size_t fold = 0; (fold = text.find('\n', fold)) != std::string::npos;) {
      text.replace(fold, 1, eol);
      fold += eol.size();
    }
    return text + eol;
  };

  Built built;
  std::string& out = built.answer.bytes;
  if (one_in(rng, 25))
    out += one_in(rng, 2) ? "HTTP/1.1 100 Continue\r\n\r\n"
                          : "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n";
  out += line_of(head.status_line);
  for (const std::string& line : head.lines) out += line_of(line);
  switch (framing) {
    case Framing::length:
      out += line_of(field("Content-Length", rng) + std::to_string(body.size() + announced_extra));
      if (one_in(rng, 6)) {
        out += line_of("Connection: close");
        built.answer.end = Answer::End::close;
      }
      out += eol;
      built.head_size = out.size();
      out += body;
      built.body_end = out.size();
      break;
    case Framing::chunked: {
      out += line_of(field("Transfer-Encoding", rng) + "chunked") + eol;
      built.head_size = out.size();
      for (std::size_t at = 0; at < body.size();) {
        const std::size_t size = std::min<std::size_t>(body.size() - at, pick(rng, 1, 9000));
        char length[32];
        std::snprintf(length, sizeof length, "%zx%s\r\n", size, one_in(rng, 10) ? ";ext=1" : "");
        out += length + body.substr(at, size) + "\r\n";
        at += size;
      }
      built.body_end = out.size();
      if (head.trailers.empty() && one_in(rng, 5)) head.trailers.push_back("X-Trailer: done");
      out += "0\r\n";
      for (const std::string& trailer : head.trailers) out += trailer + "\r\n";
      out += "\r\n";
      break;
    }
    case Framing::close:
      out += line_of("Connection: close") + eol;
      built.head_size = out.size();
      out += body;
      built.body_end = out.size();
      built.answer.end = Answer::End::close;
      break;
  }
  return built;
}

Head feed_head(const FeedBody& body, const std::optional<std::string>& date, Rng& rng,
               std::string status_line = "HTTP/1.1 200 OK") {
  Head head{std::move(status_line), {}, {}};
  if (!body.content_type.empty())
    head.lines.push_back(field("Content-Type", rng) + body.content_type);
  if (date) {
    std::string value = *date;
    // The obsolete folding of a field over two lines.
    if (const std::size_t year_end = value.find(' ', 12);
        one_in(rng, 10) && year_end != std::string::npos)
      value.replace(year_end, 1, "\n ");
    head.lines.push_back(field("Last-Modified", rng) + value);
  }
  // A location on a response that does not redirect means nothing.
  if (head.status_line.starts_with("HTTP/1.1 200") && one_in(rng, 10))
    head.lines.push_back(field("Location", rng) + "/elsewhere");
  return head;
}

std::string_view name_of(Encoding encoding) {
  static constexpr std::array<std::string_view, 7> names = {
      "utf-8", "utf-8 bom", "windows-1252", "utf-16le bom", "utf-16be bom", "utf-16le", "utf-16be"};
  return names[static_cast<std::size_t>(encoding)];
}

// A plan being drawn for one cycle: what the kinds read (the cycle's table, the date the service
// holds, the client's caps) and the steps they share. Every step draws from the planner's
// generator as it is called, so the same calls in the same order draw the same plan.
struct Draft {
  Draft(Rng& rng, const Caps& caps, const std::string& host, const std::string& feed_target,
        std::uint64_t seed, std::uint64_t cycle, Kind kind, std::optional<std::int64_t> held)
      : rng(rng),
        caps(caps),
        host(host),
        feed_target(feed_target),
        held(held),
        table(table_for(seed, cycle)),
        new_date((held && !far_ahead(*held) ? *held : kFirstDate) +
                 static_cast<std::int64_t>(pick(rng, 1, 7200))) {
    plan.cycle = cycle;
    plan.kind = kind;
    plan.last_modified_after = held;
  }

  Rng& rng;
  const Caps& caps;
  const std::string& host;
  const std::string& feed_target;
  const std::optional<std::int64_t> held;  // the last-modified instant the service holds
  const CycleTable table;
  const std::int64_t new_date;  // after `held`, unless `held` is far ahead (any date passes it)
  Plan plan;

  // Adds `text` to what the report of a violation says of the plan.
  void note(const std::string& text) { plan.detail += (plan.detail.empty() ? "" : ", ") + text; }

  // The cycle's table as a valid feed, in an encoding drawn (and noted).
  FeedBody valid_body() {
    const Encoding encoding = any_encoding(rng, table.fits_windows_1252);
    note(std::string(name_of(encoding)));
    return encode_feed(feed_json(table.table, rng), encoding, rng);
  }

  // The newer date as a server writes it; the service keeps it only when the cycle ends Updated,
  // which `kept` says.
  std::optional<std::string> fresh_date(bool kept) {
    if (kept) plan.last_modified_after = new_date;
    return any_http_date(new_date, rng);
  }

  // A valid feed with the newer date, which the service keeps if `kept`.
  Built feed(bool kept, Framing framing, const std::string& status_line = "HTTP/1.1 200 OK") {
    const FeedBody body = valid_body();
    return respond(feed_head(body, fresh_date(kept), rng, status_line), body.bytes, framing, rng);
  }

  // The request target of hop `hop` of a chain of redirects; hop 0 is the feed's URL.
  std::string hop_target(std::size_t hop) const {
    return hop == 0 ? feed_target
                    : "/c" + std::to_string(plan.cycle) + "/hop" + std::to_string(hop);
  }

  // A redirect from hop `from` to `to`, with its location written one of the ways servers do.
  Answer redirect(std::size_t from, std::size_t to) {
    static constexpr std::array<std::string_view, 5> statuses = {
        "301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
        "308 Permanent Redirect"};
    const std::string target = hop_target(to);
    std::string location;
    switch (to == 0 ? 0 : pick(rng, 0, 6)) {
      case 0:
        location = "https://" + host + target;
        break;
      case 1:
        location = "https://" + host + ":443" + target;
        break;
      case 2:
        location = "//" + host + target;
        break;
      case 3:
        location = target;
        break;
      case 4:  // relative to the folder of `from`
        location = from == 0 ? ".." + target : target.substr(target.rfind('/') + 1);
        break;
      case 5:
        location = target + "#part";
        break;
      default:
        location = "/c" + std::to_string(plan.cycle) + "/./x/.." + target.substr(target.rfind('/'));
        break;
    }
    Head head{"HTTP/1.1 " + std::string(any_of(rng, statuses)), {}, {}};
    head.lines.push_back(field("Location", rng) + location);
    return respond(head, one_in(rng, 2) ? "" : "<a href=\"x\">moved</a>", any_framing(rng), rng)
        .answer;
  }

  // Hops 0 .. hops-1 redirect to the next one; the last hop answers `last`.
  void chain(std::size_t hops, Answer last) {
    for (std::size_t hop = 0; hop < hops; ++hop)
      plan.routes.push_back({hop_target(hop), {redirect(hop, hop + 1)}});
    plan.routes.push_back({hop_target(hops), {std::move(last)}});
  }

  // The feed's URL answers `answer`.
  void direct(Answer answer) { plan.routes.push_back({feed_target, {std::move(answer)}}); }
};

// What the server does for each kind of cycle (chaos_plan.h says what each kind is). A kind sets
// the outcome it expects when it is not Updated, and its routes.
namespace kinds {

void feed_new_date(Draft& d) {
  static constexpr std::array<std::string_view, 4> lines = {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK",
                                                            "HTTP/1.0 200 OK", "HTTP/1.1 200"};
  const std::string status(any_of(d.rng, lines));
  d.note(status);
  d.direct(d.feed(true, any_framing(d.rng), status).answer);
}

void feed_same_date(Draft& d) {
  d.plan.expect = Expect::unchanged;
  std::int64_t date = *d.held;
  if (one_in(d.rng, 4)) {
    date -= static_cast<std::int64_t>(pick(d.rng, 1, 86400));
    d.note("earlier");
    if (far_ahead(*d.held)) {  // than a mark that holds nothing back: the feed is read
      d.plan.expect = Expect::updated;
      d.plan.last_modified_after = date;
    }
  }
  const FeedBody body = d.valid_body();
  d.direct(respond(feed_head(body, any_http_date(date, d.rng), d.rng), body.bytes,
                   any_framing(d.rng), d.rng)
               .answer);
}

void feed_no_date(Draft& d) {
  // A value that is not an RFC 2822 date counts as no date at all.
  static constexpr std::array<std::string_view, 6> not_dates = {
      "yesterday",
      "Mon, 01 Feb 2022 10:00:00 GMT",
      "Tue, 30 Feb 2022 10:00:00 GMT",
      "Tue, 01 Feb 2022 10:00:00 XYZ",
      "1643709600",
      "Tue, 01 F\xC3\xA9v 2022 10:00:00 GMT"};
  const FeedBody body = d.valid_body();
  std::optional<std::string> date;
  if (one_in(d.rng, 2)) date = std::string(any_of(d.rng, not_dates));
  d.note(date ? "last-modified: " + *date : "no last-modified");
  d.direct(respond(feed_head(body, date, d.rng), body.bytes, any_framing(d.rng), d.rng).answer);
}

void drip(Draft& d) {
  Answer answer = d.feed(true, any_framing(d.rng)).answer;
  answer.drip_chunk = std::max<std::size_t>(1, answer.bytes.size() / pick(d.rng, 20, 100));
  answer.drip_gap_us = static_cast<unsigned>(pick(d.rng, 100, 2000));
  d.direct(std::move(answer));
}

void redirects(Draft& d) {
  const std::size_t hops = one_in(d.rng, 3) ? 9 : pick(d.rng, 1, 8);
  d.note(std::to_string(hops) + " redirects");
  d.chain(hops, d.feed(true, any_framing(d.rng)).answer);
}

void redirect_to_itself(Draft& d) {
  // Hop `again` first sends the client back to its own document: at the second request
  // ("" and "#part" name the same URL) or at the new query, it goes on.
  static constexpr std::array<std::string_view, 3> locations = {"", "#part", "?again"};
  const std::size_t hops = pick(d.rng, 0, 8);
  const std::size_t again = pick(d.rng, 0, hops);
  const std::string location(any_of(d.rng, locations));
  d.note(std::to_string(hops + 1) + " redirects, hop " + std::to_string(again) +
         " to itself with location \"" + location + "\"");
  d.chain(hops, d.feed(true, any_framing(d.rng)).answer);
  std::vector<Route>& routes = d.plan.routes;
  Head head{"HTTP/1.1 302 Found", {field("Location", d.rng) + location}, {}};
  Answer onward = std::move(routes[again].answers.front());
  routes[again].answers = {respond(head, "", Framing::length, d.rng).answer};
  if (location.starts_with('?'))
    routes.push_back({routes[again].target + location, {std::move(onward)}});
  else
    routes[again].answers.push_back(std::move(onward));
}

void status_odd(Draft& d) {
  static constexpr std::array<std::string_view, 6> lines = {
      "HTTP/1.1 201 Created",           "HTTP/1.1 203 Non-Authoritative Information",
      "HTTP/1.1 299 Whatever",          "HTTP/1.1 300 Multiple Choices",
      "HTTP/1.1 301 Moved Permanently", "HTTP/1.1 302 Found"};
  const std::string status(any_of(d.rng, lines));
  d.note(status + " without location");
  d.direct(d.feed(true, any_framing(d.rng), status).answer);
}

void head_two_spaces(Draft& d) {
  static constexpr std::array<std::string_view, 4> lines = {
      "HTTP/1.1  404 Not Found", "HTTP/1.1  500 Internal Server Error",
      "HTTP/1.1  503 Service Unavailable", "HTTP/1.1  200 OK"};
  const std::string status(any_of(d.rng, lines));
  const bool ok = status.ends_with("200 OK");
  d.plan.expect = ok ? Expect::updated : Expect::failed;
  d.note(status);
  d.direct(d.feed(ok, any_framing(d.rng), status).answer);
}

void bad_json(Draft& d) {
  d.plan.expect = Expect::rejected;
  const Encoding encoding = any_encoding(d.rng, d.table.fits_windows_1252);
  const FeedBody body = encode_feed(bad_feed_json(d.table.table, d.rng), encoding, d.rng);
  d.note(std::string(name_of(encoding)));
  d.direct(
      respond(feed_head(body, d.fresh_date(false), d.rng), body.bytes, any_framing(d.rng), d.rng)
          .answer);
}

// A framed feed cut at a byte drawn in `where`, then reset or held silent (`end`). A
// close-delimited body cut short could look like its end, so it is never drawn.
enum class Where { head, body, anywhere };
void cut_feed(Draft& d, Where where, Answer::End end) {
  d.plan.expect = Expect::failed;
  Built built = d.feed(false, one_in(d.rng, 3) ? Framing::chunked : Framing::length);
  Answer& answer = built.answer;
  answer.end = end;
  answer.upto = where == Where::head   ? pick(d.rng, 0, built.head_size - 1)
                : where == Where::body ? pick(d.rng, built.head_size, built.body_end - 1)
                                       : pick(d.rng, 0, built.body_end - 1);
  d.note("after " + std::to_string(answer.upto) + " of " + std::to_string(answer.bytes.size()) +
         " bytes");
  d.direct(std::move(answer));
}

void reset_head(Draft& d) {
  cut_feed(d, Where::head, Answer::End::reset);
}
void reset_body(Draft& d) {
  cut_feed(d, Where::body, Answer::End::reset);
}
void stall_response(Draft& d) {
  cut_feed(d, Where::anywhere, Answer::End::stall);
}

void body_short(Draft& d) {
  d.plan.expect = Expect::failed;
  const FeedBody body = d.valid_body();
  const std::size_t missing = pick(d.rng, 1, 4096);
  Built built = respond(feed_head(body, d.fresh_date(false), d.rng), body.bytes, Framing::length,
                        d.rng, missing);
  built.answer.end = Answer::End::close;
  d.note(std::to_string(missing) + " bytes missing");
  d.direct(std::move(built.answer));
}

// The handshake goes as `tls` says; a feed stands behind it in case the client gets through.
void tls_fault(Draft& d, Tls tls) {
  d.plan.expect = Expect::failed;
  d.plan.tls = tls;
  d.plan.tls_cut = pick(d.rng, 0, 2500);
  d.plan.tls_garbage = one_in(d.rng, 2) ? std::string("\x16\x03\x03", 3) : "";
  for (auto n = pick(d.rng, 1, 300); n > 0; --n) d.plan.tls_garbage += static_cast<char>(d.rng());
  if (tls == Tls::cut) d.note("after " + std::to_string(d.plan.tls_cut) + " bytes");
  d.direct(d.feed(false, Framing::length).answer);
}

void tls_cut(Draft& d) {
  tls_fault(d, Tls::cut);
}
void tls_garbage(Draft& d) {
  tls_fault(d, Tls::garbage);
}
void tls_untrusted(Draft& d) {
  tls_fault(d, Tls::untrusted);
}
void tls_wrong_host(Draft& d) {
  tls_fault(d, Tls::wrong_host);
}
void stall_handshake(Draft& d) {
  tls_fault(d, Tls::silent);
}

void redirect_loop(Draft& d) {
  d.plan.expect = Expect::failed;
  const std::size_t hops = pick(d.rng, 1, 4);
  d.note("back to hop 1 after hop " + std::to_string(hops));
  for (std::size_t hop = 0; hop < hops; ++hop)
    d.plan.routes.push_back({d.hop_target(hop), {d.redirect(hop, hop + 1)}});
  d.plan.routes.push_back({d.hop_target(hops), {d.redirect(hops, 1)}});
}

void redirects_too_many(Draft& d) {
  d.plan.expect = Expect::failed;
  const std::size_t hops = one_in(d.rng, 2) ? 10 : pick(d.rng, 11, 14);
  d.note(std::to_string(hops) + " redirects");
  d.chain(hops, d.feed(false, any_framing(d.rng)).answer);
}

void redirect_refused(Draft& d) {
  // Where the client must not go: another scheme, a malformed URL, or a host whose certificate
  // the server does not have.
  static constexpr std::array<std::string_view, 5> targets = {
      "ftp://{host}/file", "javascript:alert(1)", "https://[::1/x", "data:text/plain,hi",
      "https://other.example/telechargement/parrainagestotal.json"};
  d.plan.expect = Expect::failed;
  const std::size_t hops = pick(d.rng, 0, 3);
  std::string location(any_of(d.rng, targets));
  if (const std::size_t at = location.find("{host}"); at != std::string::npos)
    location.replace(at, 6, d.host);
  d.note(std::to_string(hops) + " redirects, then to " + location);
  Head head{"HTTP/1.1 302 Found", {field("Location", d.rng) + location}, {}};
  d.chain(hops, respond(head, "", any_framing(d.rng), d.rng).answer);
}

void status_error(Draft& d) {
  static constexpr std::array<std::string_view, 12> lines = {"400 Bad Request",
                                                             "401 Unauthorized",
                                                             "403 Forbidden",
                                                             "404 Not Found",
                                                             "410 Gone",
                                                             "418 I'm a teapot",
                                                             "429 Too Many Requests",
                                                             "500 Internal Server Error",
                                                             "502 Bad Gateway",
                                                             "503 Service Unavailable",
                                                             "504 Gateway Timeout",
                                                             "599 Whatever"};
  d.plan.expect = Expect::failed;
  const std::string status = "HTTP/1.1 " + std::string(any_of(d.rng, lines));
  d.note(status);
  d.direct(d.feed(false, any_framing(d.rng), status).answer);
}

void head_garbage(Draft& d) {
  d.plan.expect = Expect::failed;
  std::string bytes;
  switch (pick(d.rng, 0, 5)) {
    case 0:
      bytes = "HTTX/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[]";
      break;
    case 5:  // no trustworthy end
      bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n[] ";
      break;
    case 1:
      bytes = "<html><body>Service Unavailable</body></html>\r\n\r\n";
      break;
    case 2:
      bytes = "HTTP/1.1 OK 200\r\nContent-Length: 2\r\n\r\n[]";
      break;
    case 3:
      bytes = "HTTP/1.1 20 OK\r\nContent-Length: 2\r\n\r\n[]";
      break;
    default:
      bytes = "\x01";
      for (auto n = pick(d.rng, 1, 400); n > 0; --n) bytes += static_cast<char>(d.rng() & 0xFF);
      break;
  }
  d.note(hex_of(bytes.substr(0, 16)));
  d.direct(Answer{bytes, Answer::End::close});
}

void head_oversize(Draft& d) {
  d.plan.expect = Expect::failed;
  const FeedBody body = d.valid_body();
  Head head = feed_head(body, d.fresh_date(false), d.rng);
  const std::size_t size = d.caps.head_bytes + pick(d.rng, 1, d.caps.head_bytes * 2);
  auto lines = [&](std::string_view name) {
    std::vector<std::string> filler;
    for (std::size_t filled = 0; filled < size; filled += 1000)
      filler.push_back(std::string(name) + "-" + std::to_string(filler.size()) + ": " +
                       std::string(980, 'a'));
    return filler;
  };
  // The cap counts every line of the head: fields, interim heads, trailers.
  Framing framing = any_framing(d.rng);
  std::string interim;
  switch (pick(d.rng, 0, 3)) {
    case 0:
      head.lines.push_back("X-Filler: " + std::string(size, 'a'));
      d.note(std::to_string(size) + " bytes in one field");
      break;
    case 1:
      while (interim.size() < size)
        interim += "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
      d.note(std::to_string(size) + " bytes of interim heads");
      break;
    case 2:
      framing = Framing::chunked;
      head.trailers = lines("X-Trailer");
      d.note(std::to_string(size) + " bytes of trailers");
      break;
    default:
      head.lines = lines("X-Filler");
      d.note(std::to_string(size) + " bytes of fields");
      break;
  }
  d.direct(Answer{interim + respond(std::move(head), body.bytes, framing, d.rng).answer.bytes,
                  framing == Framing::close ? Answer::End::close : Answer::End::keep});
}

void body_oversize(Draft& d) {
  d.plan.expect = Expect::failed;
  // Valid JSON, so that only the cap stands between it and the table.
  const std::string json = feed_json(d.table.table, d.rng);
  const std::size_t padding = d.caps.body_bytes + pick(d.rng, 1, d.caps.body_bytes);
  const FeedBody body{"[" + std::string(padding, ' ') + json.substr(1), "application/json"};
  d.note(std::to_string(body.bytes.size()) + " bytes");
  d.direct(
      respond(feed_head(body, d.fresh_date(false), d.rng), body.bytes, any_framing(d.rng), d.rng)
          .answer);
}

// A feed dated with the newer date, whose table is `table`: refused, so the service keeps nothing
// of it.
void refused_feed(Draft& d, const Table& table, Encoding encoding) {
  d.plan.expect = Expect::refused;
  d.note(std::string(name_of(encoding)));
  const FeedBody body = encode_feed(feed_json(table, d.rng), encoding, d.rng);
  d.direct(
      respond(feed_head(body, d.fresh_date(false), d.rng), body.bytes, any_framing(d.rng), d.rng)
          .answer);
}

void table_oversize(Draft& d) {
  // One name long enough, or many: the body stays under the client's cap.
  Table table = d.table.table;
  const std::size_t size = d.caps.bus_array_bytes + pick(d.rng, 1, d.caps.bus_array_bytes / 2);
  const std::string prefix = std::to_string(d.plan.cycle) + " oversize ";
  if (one_in(d.rng, 2)) {
    table.emplace(prefix + std::string(size, 'O'), 1);
    d.note("one name of " + std::to_string(size) + " bytes");
  } else {
    const std::size_t names = size / 1000 + 1;
    for (std::size_t i = 0; i < names; ++i)
      table.emplace(prefix + std::to_string(i) + " " + std::string(1000, 'o'), 1);
    d.note(std::to_string(names) + " names of 1 KB");
  }
  refused_feed(d, table, any_encoding(d.rng, d.table.fits_windows_1252));
}

void names_unsendable(Draft& d) {
  // A JSON escape for the NUL, the characters themselves for the rest (written as escapes now
  // and then); none of them has a windows-1252 byte.
  static constexpr std::array<std::string_view, 5> pieces = {
      "\\u0000", "\xef\xbf\xbe", "\xef\xb7\x90", "\xf0\x9f\xbf\xbe", "\xf4\x8f\xbf\xbf"};
  static constexpr std::array<std::string_view, 5> names = {"NUL", "U+FFFE", "U+FDD0", "U+1FFFE",
                                                            "U+10FFFF"};
  const std::size_t which = pick(d.rng, 0, pieces.size() - 1);
  Table table = d.table.table;
  table.emplace(std::to_string(d.plan.cycle) + " bad " + std::string(pieces[which]) + " name", 1);
  d.note(std::string(names[which]));
  Encoding encoding = any_encoding(d.rng, false);
  refused_feed(d, table, encoding);
}

void date_future(Draft& d) {
  // The feed is read and its date becomes the mark, one that holds no other date back; the same
  // date again is the same feed.
  const std::int64_t now = std::time(nullptr);
  const bool far = one_in(d.rng, 2);
  const std::int64_t date = far ? std::int64_t{253402300799}  // 31 Dec 9999 23:59:59
                                : now + 86400 + static_cast<std::int64_t>(pick(d.rng, 600, 86400));
  d.note(far ? "the year 9999" : "more than a day ahead");
  if (d.held == date)
    d.plan.expect = Expect::unchanged;
  else
    d.plan.last_modified_after = date;
  const FeedBody body = d.valid_body();
  d.direct(respond(feed_head(body, any_http_date(date, d.rng), d.rng), body.bytes,
                   any_framing(d.rng), d.rng)
               .answer);
}

void client_deaf(Draft& d) {
  d.plan.deaf_calls = pick(d.rng, 1, 3000);
  d.note(std::to_string(d.plan.deaf_calls) + " calls never read");
  d.direct(d.feed(true, any_framing(d.rng)).answer);
}

void bus_lost(Draft& d) {
  d.plan.bus_lost = true;
  d.note("the connection breaks");
  d.direct(d.feed(true, any_framing(d.rng)).answer);
}

}  // namespace kinds

// Each kind's name, how often it is drawn (in parts of the sum), and how its plan is drawn. A new
// kind is a value of Kind, a function in `kinds` and a row here. Stalls cost a client time-out
// each, so they are rare.
struct KindInfo {
  Kind kind;
  std::string_view name;
  unsigned weight;
  void (*draw)(Draft&);
};
constexpr std::array<KindInfo, kKinds> kKindInfo = {{
    {Kind::feed_new_date, "feed_new_date", 160, kinds::feed_new_date},
    {Kind::feed_same_date, "feed_same_date", 100, kinds::feed_same_date},
    {Kind::feed_no_date, "feed_no_date", 50, kinds::feed_no_date},
    {Kind::drip, "drip", 30, kinds::drip},
    {Kind::redirects, "redirects", 60, kinds::redirects},
    {Kind::redirect_to_itself, "redirect_to_itself", 20, kinds::redirect_to_itself},
    {Kind::status_odd, "status_odd", 20, kinds::status_odd},
    {Kind::head_two_spaces, "head_two_spaces", 20, kinds::head_two_spaces},
    {Kind::bad_json, "bad_json", 40, kinds::bad_json},
    {Kind::reset_head, "reset_head", 50, kinds::reset_head},
    {Kind::reset_body, "reset_body", 50, kinds::reset_body},
    {Kind::body_short, "body_short", 30, kinds::body_short},
    {Kind::tls_cut, "tls_cut", 30, kinds::tls_cut},
    {Kind::tls_garbage, "tls_garbage", 10, kinds::tls_garbage},
    {Kind::tls_untrusted, "tls_untrusted", 20, kinds::tls_untrusted},
    {Kind::tls_wrong_host, "tls_wrong_host", 20, kinds::tls_wrong_host},
    {Kind::stall_handshake, "stall_handshake", 1, kinds::stall_handshake},
    {Kind::stall_response, "stall_response", 1, kinds::stall_response},
    {Kind::redirect_loop, "redirect_loop", 20, kinds::redirect_loop},
    {Kind::redirects_too_many, "redirects_too_many", 20, kinds::redirects_too_many},
    {Kind::redirect_refused, "redirect_refused", 20, kinds::redirect_refused},
    {Kind::status_error, "status_error", 50, kinds::status_error},
    {Kind::head_garbage, "head_garbage", 20, kinds::head_garbage},
    {Kind::head_oversize, "head_oversize", 20, kinds::head_oversize},
    {Kind::body_oversize, "body_oversize", 20, kinds::body_oversize},
    {Kind::table_oversize, "table_oversize", 20, kinds::table_oversize},
    {Kind::names_unsendable, "names_unsendable", 20, kinds::names_unsendable},
    {Kind::date_future, "date_future", 20, kinds::date_future},
    {Kind::client_deaf, "client_deaf", 10, kinds::client_deaf},
    {Kind::bus_lost, "bus_lost", 5, kinds::bus_lost},
}};

constexpr bool lists_every_kind_in_order() {
  for (std::size_t i = 0; i < kKinds; ++i)
    if (kKindInfo[i].kind != static_cast<Kind>(i) || kKindInfo[i].name.empty() ||
        kKindInfo[i].draw == nullptr)
      return false;
  return true;
}
static_assert(lists_every_kind_in_order());

Kind draw_kind(Rng& rng) {
  unsigned total = 0;
  for (const KindInfo& info : kKindInfo) total += info.weight;
  auto roll = static_cast<unsigned>(pick(rng, 0, total - 1));
  for (const KindInfo& info : kKindInfo) {
    if (roll < info.weight) return info.kind;
    roll -= info.weight;
  }
  return Kind::feed_new_date;
}

}  // namespace

std::string_view name_of(Kind kind) {
  return kKindInfo[static_cast<std::size_t>(kind)].name;
}

std::string_view name_of(Expect expect) {
  static constexpr std::array<std::string_view, kExpects> names = {"Updated", "Unchanged", "Failed",
                                                                   "Rejected", "Refused"};
  return names[static_cast<std::size_t>(expect)];
}

Planner::Planner(std::uint64_t seed, Caps caps, std::string_view feed_url)
    : rng_(seed), seed_(seed), caps_(caps) {
  const std::size_t host_start = feed_url.find("://") + 3;
  const std::size_t path_start = feed_url.find('/', host_start);
  host_ = std::string(feed_url.substr(host_start, path_start - host_start));
  feed_target_ = std::string(feed_url.substr(path_start));
}

Plan Planner::next(std::uint64_t cycle, std::optional<std::int64_t> last_modified) {
  Kind kind = draw_kind(rng_);
  if (kind == Kind::feed_same_date && !last_modified) kind = Kind::feed_new_date;
  Draft draft(rng_, caps_, host_, feed_target_, seed_, cycle, kind, last_modified);
  kKindInfo[static_cast<std::size_t>(kind)].draw(draft);
  if (draft.plan.expect != Expect::updated) draft.plan.last_modified_after = last_modified;
  return std::move(draft.plan);
}

std::string to_json(const Plan& plan) {
  std::string out = "{\"cycle\": " + std::to_string(plan.cycle) + ", \"tls\": \"" +
                    std::string(name_of(plan.tls)) +
                    "\", \"tls_cut\": " + std::to_string(plan.tls_cut) + ", \"tls_garbage\": \"" +
                    hex_of(plan.tls_garbage) + "\", \"routes\": [";
  for (std::size_t r = 0; r < plan.routes.size(); ++r) {
    const Route& route = plan.routes[r];
    out += (r ? ", " : "") + std::string("{\"target\": ") + json_quoted(route.target) +
           ", \"answers\": [";
    for (std::size_t a = 0; a < route.answers.size(); ++a) {
      const Answer& answer = route.answers[a];
      const std::size_t upto = std::min(answer.upto, answer.bytes.size());
      out += (a ? ", " : "") + std::string("{\"hex\": \"") + hex_of(answer.bytes) +
             "\", \"end\": \"" + std::string(name_of(answer.end)) +
             "\", \"upto\": " + std::to_string(upto) +
             ", \"drip_chunk\": " + std::to_string(answer.drip_chunk) +
             ", \"drip_gap_us\": " + std::to_string(answer.drip_gap_us) + "}";
    }
    out += "]}";
  }
  return out + "]}";
}

}  // namespace kestrand::soak
