/*
 * Reads the feed's array record by record in one pass. Reader moves through the text with the
 * cursor's steps and writes string contents one after another through w_ into the builder's text
 * buffer, telling builder_ the length of each. A record starts with begin, reports its fields and
 * ends with commit; finish gives up the list once nothing but whitespace follows the array. A
 * syntax error at any depth is thrown as a Failure, which parse_feed turns into a ReadError.
 */
#include "feed/parse_feed.h"

#include <array>
#include <bit>
#include <cstring>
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

class Reader : JsonCursor {
 public:
  explicit Reader(std::string_view text)
      : JsonCursor(text),
        // Field text is never longer than its JSON form: the input's size, with the slack.
        builder_(text.size(), text.size() + kStoreSlack) {
    // w_ runs on across records, so each string is written where the one before it ended.
    w_ = builder_.text();
  }

  // Needs an rvalue because finish moves the list out of the builder; the Reader is used up
  // afterwards.
  RecordList read() && {
    while (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skip_ws();
    if (p_ == end_) fail(end_, "EOF while parsing a value");
    if (*p_ != '[') invalid_type("a sequence");
    ++p_;
    skip_ws();
    if (p_ == end_) fail(end_, "EOF while parsing a list");
    if (*p_ != ']') {
      for (;;) {
        record();
        skip_ws();
        if (p_ == end_) fail(end_, "EOF while parsing a list");
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ == end_) fail(end_, "EOF while parsing a value");
          if (*p_ == ']') fail(p_, "trailing comma");
          continue;
        }
        if (*p_ == ']') break;
        fail(p_, "expected `,` or `]`");
      }
    }
    ++p_;
    skip_ws();
    if (p_ != end_) fail(p_, "trailing characters");
    return std::move(builder_).finish(w_);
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
    if (likely >= 0 && likely < static_cast<int>(kFieldNames.size())) {
      const std::string_view name = kFieldNames[static_cast<std::size_t>(likely)];
      // The size test comes first and keeps the other two reads inside the text. For Nom, p_[4]
      // must be the closing quote, and p_ then moves on by 5. A name spelled with escapes does not
      // match here and takes the slower path below.
      if (static_cast<std::size_t>(end_ - p_) > name.size() + 1 && p_[name.size() + 1] == '"' &&
          std::memcmp(p_ + 1, name.data(), name.size()) == 0) {
        p_ += name.size() + 2;
        return likely;
      }
    }
    const char* start = ++p_;
    char* none = nullptr;
    // A key without escapes is compared where it stands in the text, with p_ - 1 leaving out the
    // closing quote. Otherwise it is unescaped first, so an escaped spelling still finds its
    // field.
    if (!string_body<false>(none)) {
      return field_index({start, static_cast<std::size_t>(p_ - 1 - start)});
    }
    return field_index(unescaped(start));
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
};

}  // namespace

std::expected<RecordList, ReadError> parse_feed(std::string_view text) {
  try {
    return Reader(text).read();
  } catch (const JsonCursor::Failure& failure) {
    return std::unexpected(JsonCursor::locate(text, failure));
  }
}

}  // namespace kestrand
