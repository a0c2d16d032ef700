// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed/parse_feed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrand {

// GoogleTest finds this by argument-dependent lookup when it prints a ReadError in a failed
// comparison. It therefore stands in the enclosing namespace; inside the unnamed one below, the
// lookup would not see it.
void PrintTo(const ReadError& error, std::ostream* out) {
  *out << to_string(error);
}

namespace {

// One complete record in object form, as the feed writes it.
const std::string kRecord =
    R"({"Civilite":"M.","Nom":"DUPONT","Prenom":"Jean","Mandat":"Maire",)"
    R"("Circonscription":"Sète","Departement":"Hérault","Candidat":"X Y","DatePublication":"01/02/2022"})";
// The values of kRecord by position instead of by key, so both forms must read to the same fields.
const std::string kArrayRecord =
    R"(["M.","DUPONT","Jean","Maire","Sète","Hérault","X Y","01/02/2022"])";

// Copies the fields out in the order of the array form, which lets a whole record be compared with
// a plain list of strings.
std::vector<std::string> fields(const Signature& s) {
  return {std::string(s.Civilite),        std::string(s.Nom),
          std::string(s.Prenom),          std::string(s.Mandat),
          std::string(s.Circonscription), std::string(s.Departement),
          std::string(s.Candidat),        std::string(s.DatePublication)};
}

// The sizes of piece that every text is read in: one byte, a small prime, 16 KiB, and the whole
// text at once through parse_feed.
constexpr std::size_t kWhole = SIZE_MAX;
// One byte at a time puts a cut inside each key, number, escape and multi-byte letter; seven moves
// the cuts to uneven places. Results must be the same for all sizes, error places included, so the
// reader has to carry its state and its counts from piece to piece.
constexpr std::size_t kPieceSizes[] = {1, 7, std::size_t{16} << 10, kWhole};

// Reads `text` in pieces of `size` bytes.
std::expected<RecordList, ReadError> read(std::string_view text, std::size_t size) {
  // kWhole is a marker for the other entry point, so each table runs through both parse_feed and
  // FeedReader.
  if (size == kWhole) return parse_feed(text);
  FeedReader reader;
  // The last substr is cut short at the end of the text. An empty text makes no call to take at
  // all, so finish has to cope with a reader that was given nothing.
  for (std::size_t at = 0; at < text.size(); at += size) reader.take(text.substr(at, size));
  return std::move(reader).finish();
}

const std::vector<std::string> kDupont = {"M.",   "DUPONT",  "Jean", "Maire",
                                          "Sète", "Hérault", "X Y",  "01/02/2022"};

// A text that must be read in full, with the expected records given as eight strings each, in the
// order of fields().
struct Accepted {
  const char* name;
  std::string text;
  std::vector<std::vector<std::string>> records;
};

TEST(ParseFeed, AcceptsEveryShapeOfTheFeed) {
  // In the rows with unknown members, kRecord.substr(1) drops the opening brace so that the
  // record's own members continue an object already begun. Unknown numbers are not checked for
  // range: 1e400 is skipped there, though it is refused as an element of the list. The expected
  // "a\0b" is built with its length, since a plain literal would end at the zero byte.
  const std::vector<Accepted> cases = {
      {"empty array", "[]", {}},
      {"marks and a line feed around it", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF[]\n", {}},
      {"whitespace everywhere",
       " \t\r\n[ \n" + kRecord + " ,\r\n" + kRecord + "\n] \n\t",
       {kDupont, kDupont}},
      {"array form", "[" + kArrayRecord + "]", {kDupont}},
      {"both forms mixed", "[" + kArrayRecord + "," + kRecord + "]", {kDupont, kDupont}},
      {"reversed keys, unknown member holding nested arrays",
       R"([{"DatePublication":"8","Candidat":"7","Departement":"6","Circonscription":"5",)"
       R"("x":{"a":[[[],[{}]],[[1,2]]]},"Mandat":"4","Prenom":"3","Nom":"2","Civilite":"1"}])",
       {{"1", "2", "3", "4", "5", "6", "7", "8"}}},
      {"keys in any order, fields of different lengths, then a record in order",
       R"([{"Nom":"DUPONT","Candidat":"X Y","Civilite":"M.","DatePublication":"01/02/2022",)"
       R"("Prenom":"Jean","Departement":"Hérault","Mandat":"Maire","Circonscription":"Sète"},)" +
           kRecord + "]",
       {kDupont, kDupont}},
      {"unknown keys of every kind, repeated, numbers beyond range",
       R"([{"u":1e400,"u":-0.5E-3,"u":true,"u":false,"u":null,"u":"\"\u00e9","u":{},)" +
           kRecord.substr(1) + "]",
       {kDupont}},
      {"key written with escapes",
       R"([{"Civilite":"","Nom":"","Prenom":"","Mandat":"","Circonscription":"",)"
       R"("Departement":"","Candid\u0061t":"Z","Date\u0050ublication":""}])",
       {{"", "", "", "", "", "", "Z", ""}}},
      {"escapes resolved in values",
       R"([["\"\\\/\b\f\n\r\t","\u00e9\u20AC","\ud83d\ude00","","","","a\u0000b",""]])",
       {{"\"\\/\b\f\n\r\t", "é€", "\xF0\x9F\x98\x80", "", "", "", std::string("a\0b", 3), ""}}},
      {"duplicates are two records", "[" + kRecord + "," + kRecord + "]", {kDupont, kDupont}},
  };
  for (const auto& c : cases) {
    for (const std::size_t size : kPieceSizes) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(size));
      const auto list = read(c.text, size);
      // Ends the test before the list is read, because dereferencing a failed result is undefined.
      ASSERT_TRUE(list.has_value()) << to_string(list.error());
      std::vector<std::vector<std::string>> got;
      for (const Signature& s : *list) got.push_back(fields(s));
      EXPECT_EQ(got, c.records);
    }
  }
}

struct Refused {
  std::string text;
  const char* message;
  std::size_t line;
  std::size_t column;
};

// The place is the last byte read when the failure is known, not the start of the value: "[null]"
// fails at column 5, on the final l. A repeated key is refused at its closing quote, before its
// value, so the text that stops right after the second "Nom": reports the duplicate at column 17
// and not an early end.
TEST(ParseFeed, RefusesWithTheMessageAndPlace) {
  // 27 bytes long. After "[[" it ends at column 29, so with ",0.25" behind it the number ends at
  // column 34, where the type error is expected.
  const std::string r7 = R"("a","b","c","d","e","f","g")";  // seven strings of an array record
  // Keys match by exact case: "candidat" counts as unknown, and the record then fails at its
  // closing brace for lack of `Candidat`. Byte order marks are accepted only at the very start, so
  // one after a space is an unexpected value at column 2. In the last row the second line has two
  // blanks and the four bytes of "Éé", which puts the closing quote of the second "Nom" at column
  // 21.
  const std::vector<Refused> cases = {
      // The record layer.
      {"{}", "invalid type: map, expected a sequence", 1, 1},
      {R"("a\tb")", R"(invalid type: string "a\tb", expected a sequence)", 1, 6},
      {"[null]", "invalid type: null, expected struct Signature", 1, 5},
      {"[true]", "invalid type: boolean `true`, expected struct Signature", 1, 5},
      {"[12]", "invalid type: integer `12`, expected struct Signature", 1, 3},
      {"[-7]", "invalid type: integer `-7`, expected struct Signature", 1, 3},
      {"[2.5]", "invalid type: floating point `2.5`, expected struct Signature", 1, 4},
      {"[1E2]", "invalid type: floating point `100.0`, expected struct Signature", 1, 4},
      {R"(["é\"q"])", R"(invalid type: string "é\"q", expected struct Signature)", 1, 8},
      {R"([{"Candidat":null}])", "invalid type: null, expected a string", 1, 17},
      {R"([{"Nom":false}])", "invalid type: boolean `false`, expected a string", 1, 13},
      {R"([{"Nom":[]}])", "invalid type: sequence, expected a string", 1, 9},
      {R"([{"Nom":{}}])", "invalid type: map, expected a string", 1, 9},
      {"[[" + r7 + ",0.25]]", "invalid type: floating point `0.25`, expected a string", 1, 34},
      {R"([{"Civilite":"","Nom":"","Prenom":"","Mandat":"","Circonscription":"",)"
       R"("Departement":"","candidat":"","DatePublication":""}])",
       "missing field `Candidat`", 1, 122},
      {R"([{"Nom":"A","Nom":"A"}])", "duplicate field `Nom`", 1, 17},
      {R"([{"Nom":"A","Nom":)", "duplicate field `Nom`", 1, 17},
      {R"([{"Candidat":"X"}])", "missing field `Civilite`", 1, 17},
      {"[{}]", "missing field `Civilite`", 1, 3},
      {R"([["a","b"]])", "invalid length 2, expected struct Signature with 8 elements", 1, 10},
      {"[[]]", "invalid length 0, expected struct Signature with 8 elements", 1, 3},
      {"[[" + r7 + ",\"h\",\"i\"]]", "trailing characters", 1, 35},
      {"[[" + r7 + ",\"h\",]]", "trailing comma", 1, 35},
      {"[]x", "trailing characters", 1, 3},
      {"[] \n ]", "trailing characters", 2, 2},
      // The JSON syntax layer.
      {"", "EOF while parsing a value", 1, 0},
      {" \n\t", "EOF while parsing a value", 2, 1},
      {"\xEF\xBB\xBF", "EOF while parsing a value", 1, 3},
      {" \xEF\xBB\xBF[]", "expected value", 1, 2},
      {"[", "EOF while parsing a list", 1, 1},
      {"[\n", "EOF while parsing a list", 2, 0},
      {"[" + kRecord, "EOF while parsing a list", 1, 1 + kRecord.size()},
      {"[" + kRecord + ",", "EOF while parsing a value", 1, 2 + kRecord.size()},
      {"[{", "EOF while parsing an object", 1, 2},
      {R"([{"Nom")", "EOF while parsing an object", 1, 7},
      {R"([{"Nom":)", "EOF while parsing a value", 1, 8},
      {R"([{"Nom":"ab)", "EOF while parsing a string", 1, 11},
      {R"([{"Nom":"a\)", "EOF while parsing a string", 1, 11},
      {R"([{"Nom":"\u00)", "EOF while parsing a string", 1, 13},
      {R"([{"Nom" "a"}])", "expected `:`", 1, 9},
      {R"([["a" "b"]])", "expected `,` or `]`", 1, 7},
      {R"([{"Nom":"a" "b"}])", "expected `,` or `}`", 1, 13},
      {R"([{"Nom":"a",}])", "trailing comma", 1, 13},
      {"[" + kRecord + ",]", "trailing comma", 1, 3 + kRecord.size()},
      {"[nul]", "expected ident", 1, 5},
      {"[nul", "EOF while parsing a value", 1, 4},
      {"[}", "expected value", 1, 2},
      {"[[+1]]", "expected value", 1, 3},
      {R"(["\x"])", "invalid escape", 1, 4},
      {"[-]", "invalid number", 1, 3},
      {"[01]", "invalid number", 1, 3},
      {"[1.]", "invalid number", 1, 4},
      {"[1e+]", "invalid number", 1, 5},
      {"[-", "invalid number", 1, 2},
      {"[1e400]", "number out of range", 1, 6},
      {R"([{"Nom":-1e309}])", "number out of range", 1, 14},
      {std::string("[").append(400, '9').append("]"), "number out of range", 1, 401},
      {R"(["\uDC00"])", "invalid unicode code point", 1, 8},
      {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string", 1, 4},
      {"[{1:2}]", "key must be a string", 1, 3},
      {R"([{"Nom":"a",1:2}])", "key must be a string", 1, 13},
      {R"(["\ud83d"])", "lone leading surrogate in hex escape", 1, 9},
      {R"(["\ud83d\n"])", "lone leading surrogate in hex escape", 1, 10},
      {R"(["\ud83d\u0041"])", "lone leading surrogate in hex escape", 1, 14},
      {R"(["\u12"])", "unexpected end of hex escape", 1, 7},
      {R"(["\uZZZZ"])", "unexpected end of hex escape", 1, 5},
      // Syntax under unknown keys is still checked.
      {R"([{"x":[1,]}])", "trailing comma", 1, 10},
      {R"([{"x":{"a":1,}}])", "trailing comma", 1, 14},
      {R"([{"x":[1}])", "expected `,` or `]`", 1, 9},
      {R"([{"x":{"a":1]}])", "expected `,` or `}`", 1, 13},
      {R"([{"x":[}])", "expected value", 1, 8},
      {R"([{"x":{"a" 1}}])", "expected `:`", 1, 12},
      {R"([{"x":{1:1}}])", "key must be a string", 1, 8},
      {R"([{"x":[01]}])", "invalid number", 1, 9},
      {R"([{"x":"\q"}])", "invalid escape", 1, 9},
      {R"([{"x":[[{"a":[)", "EOF while parsing a list", 1, 14},
      {R"([{"x":[[{"a":)", "EOF while parsing a value", 1, 13},
      {R"([{"x":[[{)", "EOF while parsing an object", 1, 9},
      {R"([{"x":{"a":1,)", "EOF while parsing an object", 1, 13},
      {R"([{"x":{"a":1, )", "EOF while parsing an object", 1, 14},
      {R"([{"x":[1,)", "EOF while parsing a value", 1, 9},
      {R"([{"Nom":"a",)", "EOF while parsing a value", 1, 12},
      // Places count bytes: two-byte letters before the failure on the second line.
      {"[\n[\"é\",\"à\", 5]]", "invalid type: integer `5`, expected a string", 2, 13},
      {"[\n" + kRecord + ",\n  {\"Nom\":\"Éé\",\"Nom\":1}]", "duplicate field `Nom`", 3, 21},
  };
  for (const auto& c : cases) {
    for (const std::size_t size : kPieceSizes) {
      SCOPED_TRACE(c.text + " in pieces of " + std::to_string(size));
      const auto list = read(c.text, size);
      // error() may only be read when there is no value, so this has to stop the test.
      ASSERT_FALSE(list.has_value());
      EXPECT_EQ(list.error(), (ReadError{c.message, c.line, c.column}));
    }
  }
}

// Quotes and backslashes in the message are escaped again when printed. The second message holds a
// backslash and a t, not a tab, and comes out with two backslashes.
TEST(ParseFeed, PrintedErrorQuotesTheMessage) {
  EXPECT_EQ(to_string(ReadError{"missing field `Candidat`", 1, 212}),
            R"(Error("missing field `Candidat`", line: 1, column: 212))");
  EXPECT_EQ(to_string(ReadError{R"(invalid type: string "a\tb", expected a sequence)", 3, 7}),
            R"(Error("invalid type: string \"a\\tb\", expected a sequence", line: 3, column: 7))");
}

TEST(ParseFeed, FailureInTheLastOfManyRecordsReturnsOnlyTheError) {
  std::string text = "[";
  for (int i = 0; i < 5000; ++i) text += kRecord + ",\n";
  text += R"({"Nom":"a"}])";
  for (const std::size_t size : kPieceSizes) {
    SCOPED_TRACE(size);
    const auto list = read(text, size);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error(), (ReadError{"missing field `Civilite`", 5001, 11}));
  }
}

TEST(ParseFeed, RecordsLongerThanAPieceReadAsWhole) {
  // A piece is read up to the records that start well before its end; longer records run into it
  // and are read again with the next piece. Names of every length around that room, then a broken
  // record, read in pieces of every size around it.
  std::string text = "[";
  std::vector<std::string> names;
  for (const std::size_t length : {10u, 3000u, 4095u, 4096u, 5000u, 20000u, 70000u, 10u}) {
    // The name is expected with the letter itself, while the text below spells it as an escape.
    // Six bytes turn into two, so the value cannot be a plain copy of its source.
    names.push_back(std::string(length, 'x') + "é");
    text += R"({"Civilite":"M.","Nom":")" + std::string(length, 'x') +
            R"(\u00e9","Prenom":"J",)"
            R"("Mandat":"Maire","Circonscription":"C","Departement":"D","Candidat":"X",)"
            R"("DatePublication":"01/02/2022"},)"
            "\n";
  }
  const std::string good = text.substr(0, text.size() - 2) + "]";
  const std::string broken = text + R"({"Nom":")" + std::string(6000, 'y') + R"("}])";
  // Sizes on both sides of 4096, against names just below, at and above it. The 70000-byte name
  // does not fit in 16 KiB either, so its record stays incomplete over several pieces before it
  // can be read.
  for (const std::size_t size : {std::size_t{1000}, std::size_t{4095}, std::size_t{4096},
                                 std::size_t{4097}, std::size_t{16} << 10, kWhole}) {
    SCOPED_TRACE(size);
    const auto list = read(good, size);
    ASSERT_TRUE(list.has_value()) << to_string(list.error());
    // Guards the indexing below, which would run past a shorter list.
    ASSERT_EQ(list->size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ((*list)[i].Nom, names[i]);
    const auto refused = read(broken, size);
    ASSERT_FALSE(refused.has_value());
    // The eight bytes of {"Nom":" come first, then 6000 letters, the closing quote at 6009 and the
    // brace at 6010, where the missing field is noticed.
    EXPECT_EQ(refused.error(), (ReadError{"missing field `Civilite`", 9, 6010}));
  }
}

// Unknown values are skipped but still checked for balance. A reader that called itself once per
// level would run out of stack here, so the nesting has to be tracked without recursion.
TEST(ParseFeed, SkipsUnknownValuesNestedTenMillionDeep) {
  for (const std::size_t size : kPieceSizes) {
    // Tiny pieces of twenty million bytes take half a minute under the sanitizers: they get a
    // nesting still far deeper than a stack could hold.
    const std::size_t kDepth = size < 1024 ? 500'000 : 10'000'000;
    const std::string head = R"([{"deep":)" + std::string(kDepth, '[');
    // The record's eight members follow the deep value in the same object, which proves that
    // reading resumes at the right level once the value is closed.
    const std::string whole = head + std::string(kDepth, ']') + "," + kRecord.substr(1) + "]";
    // One bracket short, so the outermost list of the deep value is still open where the text
    // ends, and the error names a list rather than the object around it.
    const std::string cut = head + std::string(kDepth - 1, ']');
    SCOPED_TRACE(size);
    const auto accepted = read(whole, size);
    ASSERT_TRUE(accepted.has_value()) << to_string(accepted.error());
    ASSERT_EQ(accepted->size(), 1u);
    EXPECT_EQ(fields((*accepted)[0]), kDupont);

    const auto truncated = read(cut, size);
    ASSERT_FALSE(truncated.has_value());
    EXPECT_EQ(truncated.error(),
              (ReadError{"EOF while parsing a list", 1, head.size() + kDepth - 1}));
  }
}

TEST(ParseFeed, ListGrowsPastItsFirstEstimate) {
  // Minimal records are far denser than the feed's, so the record array must grow while reading;
  // the small count stays on the heap, the large one takes the mapped path.
  for (const std::size_t count : {3000u, 200000u}) {
    SCOPED_TRACE(count);
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
      text += i == 0 ? "" : ",";
      // Six empty strings put the number in seventh place, which is Candidat. As it follows the
      // index, a record lost or misplaced when the array grows shows up as a wrong number.
      text += R"(["","","","","","",")" + std::to_string(i % 97) + R"(",""])";
    }
    text += "]";
    for (const std::size_t size : kPieceSizes) {
      SCOPED_TRACE(size);
      const auto list = read(text, size);
      ASSERT_TRUE(list.has_value()) << to_string(list.error());
      ASSERT_EQ(list->size(), count);
      // Samples the list, as comparing all records for each piece size would be slow. Steps of 997
      // move the expected number by 27 modulo 97, so neighbouring samples differ.
      for (std::size_t i = 0; i < count; i += 997) {
        EXPECT_EQ((*list)[i].Candidat, std::to_string(i % 97));
      }
      // The steps miss the last record: for 3000 they end at 2991, and 2999 is left to this line.
      EXPECT_EQ((*list)[count - 1].Candidat, std::to_string((count - 1) % 97));
    }
  }
}

// The records are views into text that the list owns, so a move must carry that text along without
// changing its address. The text is only eight bytes, short enough for the inline storage of
// common std::string implementations, whose address does change on a move.
TEST(ParseFeed, ViewsSurviveMovingTheList) {
  auto parsed = parse_feed(R"([["a","b","c","d","e","f","g","h"]])");
  ASSERT_TRUE(parsed.has_value());
  RecordList first = std::move(*parsed);
  // The list moves three times in all: out of the parse result, into a second variable, and into a
  // vector element.
  RecordList moved = std::move(first);
  std::vector<RecordList> holder;
  holder.push_back(std::move(moved));
  const RecordList& list = holder.front();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(fields(list[0]), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  const std::string_view text = list.text();
  // The values lie end to end with no separators, in field order.
  EXPECT_EQ(text, "abcdefgh");
  // Equal contents would not show where a view points. The address does: "h" must be byte 7 of the
  // text the list holds now.
  EXPECT_EQ(list[0].DatePublication.data(), text.data() + 7);
}

}  // namespace
}  // namespace kestrand
