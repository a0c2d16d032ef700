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

// Each kind's name, and how often it is drawn, in parts of the sum. Stalls cost a client time-out
// each, so they are rare.
struct KindInfo {
  Kind kind;
  std::string_view name;
  unsigned weight;
};
constexpr std::array<KindInfo, kKinds> kKindInfo = {{
    {Kind::feed_new_date, "feed_new_date", 160},
    {Kind::feed_same_date, "feed_same_date", 100},
    {Kind::feed_no_date, "feed_no_date", 50},
    {Kind::drip, "drip", 30},
    {Kind::redirects, "redirects", 60},
    {Kind::redirect_to_itself, "redirect_to_itself", 20},
    {Kind::status_odd, "status_odd", 20},
    {Kind::head_two_spaces, "head_two_spaces", 20},
    {Kind::bad_json, "bad_json", 40},
    {Kind::reset_head, "reset_head", 50},
    {Kind::reset_body, "reset_body", 50},
    {Kind::body_short, "body_short", 30},
    {Kind::tls_cut, "tls_cut", 30},
    {Kind::tls_garbage, "tls_garbage", 10},
    {Kind::tls_untrusted, "tls_untrusted", 20},
    {Kind::tls_wrong_host, "tls_wrong_host", 20},
    {Kind::stall_handshake, "stall_handshake", 1},
    {Kind::stall_response, "stall_response", 1},
    {Kind::redirect_loop, "redirect_loop", 20},
    {Kind::redirects_too_many, "redirects_too_many", 20},
    {Kind::redirect_refused, "redirect_refused", 20},
    {Kind::status_error, "status_error", 50},
    {Kind::head_garbage, "head_garbage", 20},
    {Kind::head_oversize, "head_oversize", 20},
    {Kind::body_oversize, "body_oversize", 20},
}};

constexpr bool lists_every_kind_in_order() {
  for (std::size_t i = 0; i < kKinds; ++i)
    if (kKindInfo[i].kind != static_cast<Kind>(i) || kKindInfo[i].name.empty()) return false;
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

}  // namespace

std::string_view name_of(Kind kind) {
  return kKindInfo[static_cast<std::size_t>(kind)].name;
}

std::string_view name_of(Expect expect) {
  static constexpr std::array<std::string_view, 4> names = {"Updated", "Unchanged", "Failed",
                                                            "Rejected"};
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
  Rng& rng = rng_;
  Plan plan;
  plan.cycle = cycle;
  plan.kind = draw_kind(rng);
  if (plan.kind == Kind::feed_same_date && !last_modified) plan.kind = Kind::feed_new_date;
  plan.last_modified_after = last_modified;

  auto note = [&](const std::string& text) {
    plan.detail += (plan.detail.empty() ? "" : ", ") + text;
  };
  const CycleTable table = table_for(seed_, cycle);
  auto valid_body = [&] {
    const Encoding encoding = any_encoding(rng, table.fits_windows_1252);
    note(std::string(name_of(encoding)));
    return encode_feed(feed_json(table.table, rng), encoding, rng);
  };
  const std::int64_t new_date =
      (last_modified ? *last_modified : kFirstDate) + static_cast<std::int64_t>(pick(rng, 1, 7200));
  // A newer date; the service keeps it only when the cycle ends Updated.
  auto fresh_date = [&](bool kept) -> std::optional<std::string> {
    if (kept) plan.last_modified_after = new_date;
    return any_http_date(new_date, rng);
  };
  // A valid feed with a newer date, which the service keeps if `kept`.
  auto feed = [&](bool kept, Framing framing, const std::string& status_line = "HTTP/1.1 200 OK") {
    const FeedBody body = valid_body();
    return respond(feed_head(body, fresh_date(kept), rng, status_line), body.bytes, framing, rng);
  };
  auto hop_target = [&](std::size_t hop) {
    return hop == 0 ? feed_target_ : "/c" + std::to_string(cycle) + "/hop" + std::to_string(hop);
  };
  // A redirect from hop `from` to `to`, with its location written one of the ways servers do.
  auto redirect = [&](std::size_t from, std::size_t to) {
    static constexpr std::array<std::string_view, 5> statuses = {
        "301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect",
        "308 Permanent Redirect"};
    const std::string target = hop_target(to);
    std::string location;
    switch (to == 0 ? 0 : pick(rng, 0, 6)) {
      case 0:
        location = "https://" + host_ + target;
        break;
      case 1:
        location = "https://" + host_ + ":443" + target;
        break;
      case 2:
        location = "//" + host_ + target;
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
        location = "/c" + std::to_string(cycle) + "/./x/.." + target.substr(target.rfind('/'));
        break;
    }
    Head head{"HTTP/1.1 " + std::string(any_of(rng, statuses)), {}, {}};
    head.lines.push_back(field("Location", rng) + location);
    return respond(head, one_in(rng, 2) ? "" : "<a href=\"x\">moved</a>", any_framing(rng), rng)
        .answer;
  };
  // Hops 0 .. hops-1 redirect to the next one; the last hop answers `last`.
  auto chain = [&](std::size_t hops, Answer last) {
    for (std::size_t hop = 0; hop < hops; ++hop)
      plan.routes.push_back({hop_target(hop), {redirect(hop, hop + 1)}});
    plan.routes.push_back({hop_target(hops), {std::move(last)}});
  };
  auto direct = [&](Answer answer) { plan.routes.push_back({feed_target_, {std::move(answer)}}); };

  switch (plan.kind) {
    case Kind::feed_new_date: {
      static constexpr std::array<std::string_view, 4> lines = {
          "HTTP/1.1 200 OK", "HTTP/1.1 200 OK", "HTTP/1.0 200 OK", "HTTP/1.1 200"};
      const std::string status(any_of(rng, lines));
      note(status);
      direct(feed(true, any_framing(rng), status).answer);
      break;
    }
    case Kind::feed_same_date: {
      plan.expect = Expect::unchanged;
      std::int64_t date = *last_modified;
      if (one_in(rng, 4)) {
        date -= static_cast<std::int64_t>(pick(rng, 1, 86400));
        note("earlier");
      }
      const FeedBody body = valid_body();
      direct(
          respond(feed_head(body, any_http_date(date, rng), rng), body.bytes, any_framing(rng), rng)
              .answer);
      break;
    }
    case Kind::feed_no_date: {
      // A value that is not an RFC 2822 date counts as no date at all.
      static constexpr std::array<std::string_view, 6> not_dates = {
          "yesterday",
          "Mon, 01 Feb 2022 10:00:00 GMT",
          "Tue, 30 Feb 2022 10:00:00 GMT",
          "Tue, 01 Feb 2022 10:00:00 XYZ",
          "1643709600",
          "Tue, 01 F\xC3\xA9v 2022 10:00:00 GMT"};
      const FeedBody body = valid_body();
      std::optional<std::string> date;
      if (one_in(rng, 2)) date = std::string(any_of(rng, not_dates));
      note(date ? "last-modified: " + *date : "no last-modified");
      direct(respond(feed_head(body, date, rng), body.bytes, any_framing(rng), rng).answer);
      break;
    }
    case Kind::drip: {
      Answer answer = feed(true, any_framing(rng)).answer;
      answer.drip_chunk = std::max<std::size_t>(1, answer.bytes.size() / pick(rng, 20, 100));
      answer.drip_gap_us = static_cast<unsigned>(pick(rng, 100, 2000));
      direct(std::move(answer));
      break;
    }
    case Kind::redirects: {
      const std::size_t hops = one_in(rng, 3) ? 9 : pick(rng, 1, 8);
      note(std::to_string(hops) + " redirects");
      chain(hops, feed(true, any_framing(rng)).answer);
      break;
    }
    case Kind::redirect_to_itself: {
      // Hop `again` first sends the client back to its own document: at the second request
      // ("" and "#part" name the same URL) or at the new query, it goes on.
      static constexpr std::array<std::string_view, 3> locations = {"", "#part", "?again"};
      const std::size_t hops = pick(rng, 0, 8);
      const std::size_t again = pick(rng, 0, hops);
      const std::string location(any_of(rng, locations));
      note(std::to_string(hops + 1) + " redirects, hop " + std::to_string(again) +
           " to itself with location \"" + location + "\"");
      chain(hops, feed(true, any_framing(rng)).answer);
      Head head{"HTTP/1.1 302 Found", {field("Location", rng) + location}, {}};
      Answer onward = std::move(plan.routes[again].answers.front());
      plan.routes[again].answers = {respond(head, "", Framing::length, rng).answer};
      if (location.starts_with('?'))
        plan.routes.push_back({plan.routes[again].target + location, {std::move(onward)}});
      else
        plan.routes[again].answers.push_back(std::move(onward));
      break;
    }
    case Kind::status_odd: {
      static constexpr std::array<std::string_view, 6> lines = {
          "HTTP/1.1 201 Created",           "HTTP/1.1 203 Non-Authoritative Information",
          "HTTP/1.1 299 Whatever",          "HTTP/1.1 300 Multiple Choices",
          "HTTP/1.1 301 Moved Permanently", "HTTP/1.1 302 Found"};
      const std::string status(any_of(rng, lines));
      note(status + " without location");
      direct(feed(true, any_framing(rng), status).answer);
      break;
    }
    case Kind::head_two_spaces: {
      static constexpr std::array<std::string_view, 4> lines = {
          "HTTP/1.1  404 Not Found", "HTTP/1.1  500 Internal Server Error",
          "HTTP/1.1  503 Service Unavailable", "HTTP/1.1  200 OK"};
      const std::string status(any_of(rng, lines));
      const bool ok = status.ends_with("200 OK");
      plan.expect = ok ? Expect::updated : Expect::failed;
      note(status);
      direct(feed(ok, any_framing(rng), status).answer);
      break;
    }
    case Kind::bad_json: {
      plan.expect = Expect::rejected;
      const Encoding encoding = any_encoding(rng, table.fits_windows_1252);
      const FeedBody body = encode_feed(bad_feed_json(table.table, rng), encoding, rng);
      note(std::string(name_of(encoding)));
      direct(respond(feed_head(body, fresh_date(false), rng), body.bytes, any_framing(rng), rng)
                 .answer);
      break;
    }
    case Kind::reset_head:
    case Kind::reset_body:
    case Kind::stall_response: {
      plan.expect = Expect::failed;
      // A reset close-delimited body could look like its end: only framed bodies are cut.
      Built built = feed(false, one_in(rng, 3) ? Framing::chunked : Framing::length);
      Answer& answer = built.answer;
      answer.end = plan.kind == Kind::stall_response ? Answer::End::stall : Answer::End::reset;
      answer.upto = plan.kind == Kind::reset_head   ? pick(rng, 0, built.head_size - 1)
                    : plan.kind == Kind::reset_body ? pick(rng, built.head_size, built.body_end - 1)
                                                    : pick(rng, 0, built.body_end - 1);
      note("after " + std::to_string(answer.upto) + " of " + std::to_string(answer.bytes.size()) +
           " bytes");
      direct(std::move(answer));
      break;
    }
    case Kind::body_short: {
      plan.expect = Expect::failed;
      const FeedBody body = valid_body();
      const std::size_t missing = pick(rng, 1, 4096);
      Built built = respond(feed_head(body, fresh_date(false), rng), body.bytes, Framing::length,
                            rng, missing);
      built.answer.end = Answer::End::close;
      note(std::to_string(missing) + " bytes missing");
      direct(std::move(built.answer));
      break;
    }
    case Kind::tls_cut:
    case Kind::tls_garbage:
    case Kind::tls_untrusted:
    case Kind::tls_wrong_host:
    case Kind::stall_handshake:
      plan.expect = Expect::failed;
      plan.tls = plan.kind == Kind::tls_cut          ? Tls::cut
                 : plan.kind == Kind::tls_garbage    ? Tls::garbage
                 : plan.kind == Kind::tls_untrusted  ? Tls::untrusted
                 : plan.kind == Kind::tls_wrong_host ? Tls::wrong_host
                                                     : Tls::silent;
      plan.tls_cut = pick(rng, 0, 2500);
      plan.tls_garbage = one_in(rng, 2) ? std::string("\x16\x03\x03", 3) : "";
      for (auto n = pick(rng, 1, 300); n > 0; --n) plan.tls_garbage += static_cast<char>(rng());
      if (plan.tls == Tls::cut) note("after " + std::to_string(plan.tls_cut) + " bytes");
      direct(feed(false, Framing::length).answer);
      break;
    case Kind::redirect_loop: {
      plan.expect = Expect::failed;
      const std::size_t hops = pick(rng, 1, 4);
      note("back to hop 1 after hop " + std::to_string(hops));
      for (std::size_t hop = 0; hop < hops; ++hop)
        plan.routes.push_back({hop_target(hop), {redirect(hop, hop + 1)}});
      plan.routes.push_back({hop_target(hops), {redirect(hops, 1)}});
      break;
    }
    case Kind::redirect_refused: {
      // Where the client must not go: another scheme, a malformed URL, or a host whose
      // certificate the server does not have.
      static constexpr std::array<std::string_view, 5> targets = {
          "ftp://{host}/file", "javascript:alert(1)", "https://[::1/x", "data:text/plain,hi",
          "https://other.example/telechargement/parrainagestotal.json"};
      plan.expect = Expect::failed;
      const std::size_t hops = pick(rng, 0, 3);
      std::string location(any_of(rng, targets));
      if (const std::size_t at = location.find("{host}"); at != std::string::npos)
        location.replace(at, 6, host_);
      note(std::to_string(hops) + " redirects, then to " + location);
      Head head{"HTTP/1.1 302 Found", {field("Location", rng) + location}, {}};
      chain(hops, respond(head, "", any_framing(rng), rng).answer);
      break;
    }
    case Kind::redirects_too_many: {
      plan.expect = Expect::failed;
      const std::size_t hops = one_in(rng, 2) ? 10 : pick(rng, 11, 14);
      note(std::to_string(hops) + " redirects");
      chain(hops, feed(false, any_framing(rng)).answer);
      break;
    }
    case Kind::status_error: {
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
      plan.expect = Expect::failed;
      const std::string status = "HTTP/1.1 " + std::string(any_of(rng, lines));
      note(status);
      direct(feed(false, any_framing(rng), status).answer);
      break;
    }
    case Kind::head_garbage: {
      plan.expect = Expect::failed;
      std::string bytes;
      switch (pick(rng, 0, 5)) {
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
          for (auto n = pick(rng, 1, 400); n > 0; --n) bytes += static_cast<char>(rng() & 0xFF);
          break;
      }
      note(hex_of(bytes.substr(0, 16)));
      direct(Answer{bytes, Answer::End::close});
      break;
    }
    case Kind::head_oversize: {
      plan.expect = Expect::failed;
      const FeedBody body = valid_body();
      Head head = feed_head(body, fresh_date(false), rng);
      const std::size_t size = caps_.head_bytes + pick(rng, 1, caps_.head_bytes * 2);
      auto lines = [&](std::string_view name) {
        std::vector<std::string> filler;
        for (std::size_t filled = 0; filled < size; filled += 1000)
          filler.push_back(std::string(name) + "-" + std::to_string(filler.size()) + ": " +
                           std::string(980, 'a'));
        return filler;
      };
      // The cap counts every line of the head: fields, interim heads, trailers.
      Framing framing = any_framing(rng);
      std::string interim;
      switch (pick(rng, 0, 3)) {
        case 0:
          head.lines.push_back("X-Filler: " + std::string(size, 'a'));
          note(std::to_string(size) + " bytes in one field");
          break;
        case 1:
          while (interim.size() < size)
            interim += "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n";
          note(std::to_string(size) + " bytes of interim heads");
          break;
        case 2:
          framing = Framing::chunked;
          head.trailers = lines("X-Trailer");
          note(std::to_string(size) + " bytes of trailers");
          break;
        default:
          head.lines = lines("X-Filler");
          note(std::to_string(size) + " bytes of fields");
          break;
      }
      direct(Answer{interim + respond(std::move(head), body.bytes, framing, rng).answer.bytes,
                    framing == Framing::close ? Answer::End::close : Answer::End::keep});
      break;
    }
    case Kind::body_oversize: {
      plan.expect = Expect::failed;
      // Valid JSON, so that only the cap stands between it and the table.
      const std::string json = feed_json(table.table, rng);
      const std::size_t padding = caps_.body_bytes + pick(rng, 1, caps_.body_bytes);
      const FeedBody body{"[" + std::string(padding, ' ') + json.substr(1), "application/json"};
      note(std::to_string(body.bytes.size()) + " bytes");
      direct(respond(feed_head(body, fresh_date(false), rng), body.bytes, any_framing(rng), rng)
                 .answer);
      break;
    }
  }
  if (plan.expect != Expect::updated) plan.last_modified_after = last_modified;
  return plan;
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
