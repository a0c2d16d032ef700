// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed/parse_feed.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "feed/json_cursor.h"

namespace kestrand {

namespace {

// The order matters beyond this table: field_index returns these positions, object_record uses
// them as bits of `seen`, and array_record takes its strings in this order.
constexpr std::array<std::string_view, 8> kFieldNames = {
    "Civilite",        "Nom",         "Prenom",   "Mandat",
    "Circonscription", "Departement", "Candidat", "DatePublication"};

// The length leaves at most two names to compare. The match is exact, including case.
int field_index(std::string_view key) {
  switch (key.size()) {
    case 3:
      return key == "Nom" ? 1 : -1;
    case 6:
      return key == "Prenom" ? 2 : key == "Mandat" ? 3 : -1;
    case 8:
      return key == "Civilite" ? 0 : key == "Candidat" ? 6 : -1;
    case 11:
      return key == "Departement" ? 5 : -1;
    case 15:
      return key == "Circonscription" ? 4 : key == "DatePublication" ? 7 : -1;
    default:
      return -1;
  }
}

// Where the reading stands between two steps: everything before `offset` is read, the records
// it holds are committed, and the text from there on is read again from `stage`.
enum class Stage {
  marks,         // at the start: byte order marks may follow
  top,           // whitespace, then the list
  open,          // after the list's `[`
  after_record,  // after a record: `,` or `]`
  after_comma,   // after a `,`: the next record
  closed,        // after the list's `]`: whitespace only
};

}  // namespace

class FeedReader::Reader : JsonCursor {
 public:
  explicit Reader(std::size_t size_hint)
      : builder_(size_hint, size_hint == 0 ? kFirstText : size_hint + kStoreSlack) {}

  void take(std::string_view piece) {
    while (!piece.empty() && !ended()) {
      if (carry_size_ == 0) {
        const std::size_t used = read(piece, false);
        if (!ended()) keep(piece.substr(used));
        return;
      }
      // The carried tail first, with enough of the piece to finish it: read together, until the
      // mark passes into the piece, which is then read where it lies.
      const std::size_t before = carry_size_;
      const std::size_t want = std::max(tried_ * 2, before + kStitch) - before;
      const std::size_t add = std::min(piece.size(), want);
      append(piece.substr(0, add));
      if (add < want) return;
      const std::size_t used = read(carried(), false);
      if (ended()) return;
      if (used >= before) {
        carry_size_ = 0;
        piece.remove_prefix(used - before);
        continue;
      }
      keep(carried().substr(used));
      piece.remove_prefix(add);
    }
  }

  std::expected<RecordList, ReadError> finish() {
    if (!ended()) read(carried(), true);
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(builder_).finish(builder_.text() + mark_.text_used);
  }

 private:
  // The mark: where the next read starts. Offsets count bytes from the start of the text.
  struct Mark {
    Stage stage = Stage::marks;
    std::uint64_t offset = 0;
    std::size_t line = 1;
    std::uint64_t line_start = 0;
    std::size_t text_used = 0;  // bytes of field text of the committed records
  };

  // Room for the field text of the first pieces when the text's size is not known.
  static constexpr std::size_t kFirstText = std::size_t{64} << 10;
  // A piece that is not the last is read up to the first record that starts less than this far
  // before its end: the rest waits for the next piece. Records are a few hundred bytes, so a
  // record rarely runs into the end of a piece, where the read stops by a failure, which costs
  // far more than reading the bytes twice.
  static constexpr std::ptrdiff_t kRecordRoom = 4096;
  // A carried tail is read again once this many bytes have come after it (or twice as many as the
  // last try had): more than kRecordRoom, so that the read goes on past the tail into the piece,
  // and a long record costs a bounded number of tries, each twice as long as the last.
  static constexpr std::size_t kStitch = 1024 + kRecordRoom;
  // A failure at most this far before the end of a piece that is not the last may depend on what
  // comes next (a number that goes on); it is tried again with more text. Every other failure
  // depends only on bytes at or before it.
  static constexpr std::ptrdiff_t kLookahead = 16;

  bool ended() const { return done_ || error_.has_value(); }

  std::string_view carried() const {
    return {reinterpret_cast<const char*>(carry_.data()), carry_size_};
  }
  void append(std::string_view text) {
    if (text.empty()) return;
    if (carry_size_ + text.size() > carry_.capacity())
      carry_.grow(std::max(carry_size_ + text.size(), 2 * carry_.capacity() + 256));
    std::memcpy(carry_.data() + carry_size_, text.data(), text.size());
    carry_size_ += text.size();
  }
  // The carry becomes `tail`, the text from the mark on, which the last read could not finish.
  void keep(std::string_view tail) {
    if (carry_size_ != 0) {
      const auto* at = reinterpret_cast<const std::byte*>(tail.data());
      if (!tail.empty() && at != carry_.data()) std::memmove(carry_.data(), at, tail.size());
      carry_size_ = tail.size();
    } else {
      append(tail);
    }
    tried_ = carry_size_;
  }

  std::uint64_t offset_of(const char* at) const {
    return mark_offset_ + static_cast<std::uint64_t>(at - begin_);
  }

  void save() {
    mark_.stage = stage_;
    mark_.offset = offset_of(p_);
    mark_.line = line_;
    if (line_start_ != nullptr) mark_.line_start = offset_of(line_start_);
    mark_.text_used = static_cast<std::size_t>(w_ - builder_.text());
  }

  // Reads `text`, which starts at the mark, and moves the mark as far as it can. Return: the bytes
  // of `text` before the mark. Only `last` may end the reading with success.
  std::size_t read(std::string_view text, bool last) {
    begin_ = text.data();
    mark_offset_ = mark_.offset;
    last_ = last;
    stage_ = mark_.stage;
    builder_.reserve_text(mark_.text_used + text.size() + kStoreSlack);
    w_ = builder_.text() + mark_.text_used;
    start(text.data(), text.data() + text.size(), mark_.line);
    try {
      steps();
    } catch (const Failure& failure) {
      if (last || end_ - failure.at > kLookahead) error_ = place(failure);
    }
    return static_cast<std::size_t>(mark_.offset - mark_offset_);
  }

  ReadError place(const Failure& failure) const {
    const std::uint64_t at = offset_of(failure.at);
    const std::uint64_t line_start =
        line_start_ != nullptr ? offset_of(line_start_) : mark_.line_start;
    const bool at_end = last_ && failure.at == end_;
    return ReadError{failure.message, line_,
                     static_cast<std::size_t>(at - line_start + (at_end ? 0 : 1))};
  }

  // Skips whitespace. At the end of a piece that is not the last, the mark moves there and the
  // read stops (false).
  bool more() {
    skip_ws();
    if (p_ != end_ || last_) return true;
    save();
    return false;
  }

  // At the start of a record, with the mark there: whether to read it now (false: the read stops,
  // to go on with the next piece).
  bool room_for_record() {
    save();
    return last_ || end_ - p_ >= kRecordRoom;
  }

  void steps() {
    for (;;) {
      save();
      switch (stage_) {
        case Stage::marks: {
          while (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
          const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
          if (!last_ && std::string_view("\xEF\xBB\xBF").starts_with(rest)) {
            save();
            return;
          }
          stage_ = Stage::top;
          break;
        }
        case Stage::top:
          if (!more()) return;
          if (p_ == end_) fail(end_, "EOF while parsing a value");
          if (*p_ != '[') invalid_type("a sequence");
          ++p_;
          stage_ = Stage::open;
          break;
        case Stage::open:
          if (!more()) return;
          if (p_ == end_) fail(end_, "EOF while parsing a list");
          if (*p_ == ']') {
            ++p_;
            stage_ = Stage::closed;
            break;
          }
          if (!room_for_record()) return;
          record();
          stage_ = Stage::after_record;
          break;
        case Stage::after_record:
          if (!more()) return;
          if (p_ == end_) fail(end_, "EOF while parsing a list");
          if (*p_ == ',') {
            ++p_;
            stage_ = Stage::after_comma;
            break;
          }
          if (*p_ == ']') {
            ++p_;
            stage_ = Stage::closed;
            break;
          }
          fail(p_, "expected `,` or `]`");
        case Stage::after_comma:
          if (!more()) return;
          if (p_ == end_) fail(end_, "EOF while parsing a value");
          if (*p_ == ']') fail(p_, "trailing comma");
          if (!room_for_record()) return;
          record();
          stage_ = Stage::after_record;
          break;
        case Stage::closed:
          if (!more()) return;
          if (p_ != end_) fail(p_, "trailing characters");
          done_ = true;
          return;
      }
    }
  }

 private:
  void record() {
    if (*p_ == '{') {
      object_record();
    } else if (*p_ == '[') {
      array_record();
    } else {
      invalid_type("struct Signature");
    }
  }

  void object_record() {
    builder_.begin(w_);
    unsigned seen = 0;
    int likely = 0;
    ++p_;
    expect_more("EOF while parsing an object");
    if (*p_ != '}') {
      if (*p_ != '"') fail(p_, "key must be a string");
      for (;;) {
        const int field = key(likely);
        // An unknown key gives -1 and sets the guess back to field 0. After the last field the
        // guess is 8, which key skips as out of range.
        likely = field + 1;
        if (field >= 0) {
          if (seen & (1u << field)) {
            // p_ is just after the repeated key, so p_ - 1 is its closing quote.
            fail(p_ - 1, "duplicate field `" + std::string(kFieldNames[field]) + "`");
          }
          seen |= 1u << field;
        }
        expect_more("EOF while parsing an object");
        if (*p_ != ':') fail(p_, "expected `:`");
        ++p_;
        expect_more("EOF while parsing a value");
        if (field >= 0) {
          field_value(field);
        } else {
          skip_value();
        }
        expect_more("EOF while parsing an object");
        if (*p_ == ',') {
          ++p_;
          expect_more("EOF while parsing a value");
          if (*p_ == '}') fail(p_, "trailing comma");
          if (*p_ != '"') fail(p_, "key must be a string");
          continue;
        }
        if (*p_ == '}') break;
        fail(p_, "expected `,` or `}`");
      }
    }
    if (seen != 0xffu) {
      // The run of ones from bit 0 ends at the first field not seen: 0xf7 gives 3, so Mandat is
      // named even if later fields are missing too.
      const int missing = std::countr_one(seen);
      fail(p_, "missing field `" + std::string(kFieldNames[missing]) + "`");
    }
    ++p_;
    builder_.commit(w_);
  }

  void array_record() {
    builder_.begin(w_);
    int count = 0;
    ++p_;
    expect_more("EOF while parsing a list");
    if (*p_ != ']') {
      for (;;) {
        // Tested before the value is read, so a ninth element fails at its first byte whatever its
        // kind.
        if (count == 8) fail(p_, "trailing characters");
        field_value(count++);
        expect_more("EOF while parsing a list");
        if (*p_ == ',') {
          ++p_;
          expect_more("EOF while parsing a value");
          if (*p_ == ']') fail(p_, "trailing comma");
          continue;
        }
        if (*p_ == ']') break;
        fail(p_, "expected `,` or `]`");
      }
    }
    if (count < 8) {
      fail(p_, "invalid length " + std::to_string(count) +
                   ", expected struct Signature with 8 elements");
    }
    ++p_;
    builder_.commit(w_);
  }

  // p_ is at the value of field `index`. Copies the string's content into the list's text buffer.
  void field_value(int index) {
    if (*p_ != '"') invalid_type("a string");
    ++p_;
    char* start = w_;
    // string_body moves w_ past the unescaped content, so w_ - start is its length in bytes.
    string_body<true>(w_);
    builder_.field(index, static_cast<std::size_t>(w_ - start));
  }

  // p_ is at the opening quote of a key; returns the field it names, or -1. Feeds write the fields
  // in declaration order, so the field after the previous one (`likely`) is tried first.
  int key(int likely) {
    if (likely >= 0 && likely < static_cast<int>(kFieldNames.size()) && at_key(likely)) {
      p_ += kFieldNames[static_cast<std::size_t>(likely)].size() + 2;
      return likely;
    }
    const char* start = ++p_;
    char* none = nullptr;
    if (!string_body<false>(none)) {
      return field_index({start, static_cast<std::size_t>(p_ - 1 - start)});
    }
    return field_index(unescaped(start));
  }

  // Whether p_ is at the key of field K, written plainly. The length is a constant, so the compare
  // is a few loads rather than a call.
  template <int K>
  bool at_key() const {
    constexpr std::string_view kName = kFieldNames[K];
    return static_cast<std::size_t>(end_ - p_) > kName.size() + 1 && p_[kName.size() + 1] == '"' &&
           std::memcmp(p_ + 1, kName.data(), kName.size()) == 0;
  }
  bool at_key(int field) const {
    switch (field) {
      case 0:
        return at_key<0>();
      case 1:
        return at_key<1>();
      case 2:
        return at_key<2>();
      case 3:
        return at_key<3>();
      case 4:
        return at_key<4>();
      case 5:
        return at_key<5>();
      case 6:
        return at_key<6>();
      default:
        return at_key<7>();
    }
  }

  // p_ is at a value that is not the kind `expected` names; fails with its kind. Lists and
  // objects are named by their opening bracket, other values are read first.
  [[noreturn]] void invalid_type(std::string_view expected) {
    const std::string tail = ", expected " + std::string(expected);
    std::string kind;
    switch (*p_) {
      // fail does not return, so neither bracket case runs on into the next.
      case '[':
        fail(p_, "invalid type: sequence" + tail);
      case '{':
        fail(p_, "invalid type: map" + tail);
      case 'n':
        literal("null");
        kind = "null";
        break;
      case 't':
        literal("true");
        kind = "boolean `true`";
        break;
      case 'f':
        literal("false");
        kind = "boolean `false`";
        break;
      case '"': {
        const char* start = ++p_;
        char* none = nullptr;
        // This pass finds the closing quote, which unescaped needs to size its buffer. A malformed
        // string fails here with its own message instead of the type error.
        string_body<false>(none);
        kind = "string ";
        append_quoted(kind, unescaped(start));
        break;
      }
      default:
        if (!at_number()) fail(p_, "expected value");
        kind = number_kind();
    }
    // The value has been read, so p_ - 1 is its last byte.
    fail(p_ - 1, "invalid type: " + kind + tail);
  }

  RecordListBuilder builder_;
  char* w_ = nullptr;
  Stage stage_ = Stage::marks;
  Mark mark_;
  const char* begin_ = nullptr;    // the text being read, which starts at the mark
  std::uint64_t mark_offset_ = 0;  // the mark's offset when the read began
  bool last_ = false;
  bool done_ = false;
  std::optional<ReadError> error_;
  PageBlock carry_;  // the text from the mark on that the last read could not finish
  std::size_t carry_size_ = 0;
  std::size_t tried_ = 0;  // how long the carry was at its last read
};

FeedReader::FeedReader(std::size_t size_hint) : reader_(std::make_unique<Reader>(size_hint)) {}
FeedReader::FeedReader(FeedReader&&) noexcept = default;
FeedReader& FeedReader::operator=(FeedReader&&) noexcept = default;
FeedReader::~FeedReader() = default;

void FeedReader::take(std::string_view text) {
  reader_->take(text);
}

std::expected<RecordList, ReadError> FeedReader::finish() && {
  return reader_->finish();
}

std::expected<RecordList, ReadError> parse_feed(std::string_view text) {
  FeedReader reader(text.size());
  reader.take(text);
  return std::move(reader).finish();
}

}  // namespace kestrand
