// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/decoders.h"

#include <optional>

#include "text/encoding_tables.h"

namespace kestrand::decoders {

namespace tables = encoding_tables;

// Decodes three Japanese encodings to UTF-8, one piece of input at a time, and returns how many
// bytes are settled, so that the caller can offer an unfinished sequence again with the bytes that
// follow. EUC-JP and ISO-2022-JP run their own byte-by-byte state machines, while Shift_JIS hands
// two lambdas to decode_pairs. Two-byte characters become a pointer, row times row width plus
// column, into an index table. ISO-2022-JP alone carries a mode between pieces, in `saved`.
std::size_t decode_euc_jp(std::string& out, std::string_view s, bool last) {
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  unsigned lead = 0;
  bool jis0212 = false;
  std::size_t i = 0;
  std::size_t start = 0;  // where the sequence being read began
  while (i < n) {
    if (!lead) start = i;
    const unsigned b = p[i];
    if (lead == 0x8E && in(b, 0xA1, 0xDF)) {
      lead = 0;
      put(out, 0xFF61 - 0xA1 + b);
      ++i;
      continue;
    }
    // First two bytes of a three-byte character: the second becomes the lead. As `lead` never
    // returns to zero in between, `start` stays at the 0x8F and a cut here gives back both bytes.
    if (lead == 0x8F && in(b, 0xA1, 0xFE)) {
      jis0212 = true;
      lead = b;
      ++i;
      continue;
    }
    if (lead) {
      const unsigned l = lead;
      lead = 0;
      char32_t cp = 0;
      if (in(l, 0xA1, 0xFE) && in(b, 0xA1, 0xFE)) {
        // Rows have 94 cells: 0xB0 0xA1 gives 15 * 94 + 0 = 1410.
        const std::size_t pointer = (l - 0xA1) * 94 + (b - 0xA1);
        cp = jis0212 ? index_code_point(tables::kJis0212, pointer)
                     : index_code_point(tables::kJis0208, pointer);
      }
      // Cleared after a failed pair too, or the next two-byte character would be looked up in
      // kJis0212.
      jis0212 = false;
      end_pair(out, cp, b, i);
      continue;
    }
    ++i;
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x8E || b == 0x8F || in(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      put(out, kReplacementCharacter);
    }
  }
  if (!lead) return n;
  if (!last) return start;
  put(out, kReplacementCharacter);
  return n;
}

std::size_t decode_shift_jis(std::string& out, std::string_view s, bool last) {
  const auto single = [](std::string& out, unsigned b) {
    if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC)) return false;
    if (b <= 0x80) {
      put(out, b);
    } else if (in(b, 0xA1, 0xDF)) {
      put(out, 0xFF61 - 0xA1 + b);
    } else {
      put(out, kReplacementCharacter);
    }
    return true;
  };
  const auto pair = [](std::string&, unsigned l, unsigned b) -> char32_t {
    if (!in(b, 0x40, 0x7E) && !in(b, 0x80, 0xFC)) return 0;
    // Trail bytes skip 0x7F, so those above it move down by one: 0x7E gives 62 and 0x80 gives 63.
    const unsigned offset = b < 0x7F ? 0x40 : 0x41;
    // Closes the gap between the two lead ranges: 0x9F gives row 30 and 0xE0 row 31.
    const unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
    const std::size_t pointer = (l - lead_offset) * 188 + (b - offset);
    // Computed, without the index: 0xF0 0x40 is 47 * 188 = 8836, which gives U+E000.
    if (in(pointer, 8836, 10715)) return 0xE000 - 8836 + pointer;  // the private use area
    return index_code_point(tables::kJis0208, pointer);
  };
  return decode_pairs(out, s, last, single, pair);
}

std::size_t decode_iso_2022_jp(std::string& out, std::string_view s, bool last,
                               DecoderState& saved) {
  // The order matters: stable() compares against lead_byte, and `saved` stores the numbers, with
  // its default of 0 meaning ascii.
  enum class State { ascii, roman, katakana, lead_byte, trail_byte, escape_start, escape };
  const unsigned char* p = bytes_of(s);
  const std::size_t n = s.size();
  constexpr int kEnd = -1;
  // A piece starts, and an unfinished one stops, in one of the first four states, where nothing is
  // pending but the mode.
  State state = static_cast<State>(saved.mode);
  // The mode set by the last complete escape, to which a broken escape falls back.
  State output_state = static_cast<State>(saved.output_mode);
  unsigned lead = 0;
  bool output = saved.output;  // the standard's "output flag": text came since the last escape
  std::size_t i = 0;
  std::size_t start = 0;
  std::size_t written = out.size();  // the text's length at `start`
  const auto stable = [&] { return state <= State::lead_byte; };
  const auto keep = [&] {
    saved.mode = static_cast<std::uint8_t>(state);
    saved.output_mode = static_cast<std::uint8_t>(output_state);
    saved.output = output;
  };
  for (;;) {
    const int b = i < n ? p[i] : kEnd;
    if (stable()) {
      // A checkpoint: input position, text length and saved mode are recorded together, so that
      // stopping in the middle of a sequence can return to all three.
      start = i;
      written = out.size();
      keep();
    } else if (b == kEnd && !last) {
      // A broken lead may have been replaced already; it is decoded again with what follows.
      out.resize(written);
      return start;  // `saved` holds the state at `start`
    }
    switch (state) {
      case State::ascii:
      case State::roman:
      case State::katakana:
      case State::lead_byte:
        if (b == 0x1B) {
          state = State::escape_start;
          ++i;
          continue;
        }
        if (b == kEnd) return n;
        output = false;
        ++i;
        if (state == State::lead_byte) {
          if (in(b, 0x21, 0x7E)) {
            lead = b;
            state = State::trail_byte;
          } else {
            put(out, kReplacementCharacter);
          }
        } else if (state == State::katakana) {
          put(out, in(b, 0x21, 0x5F) ? 0xFF61 - 0x21 + b : kReplacementCharacter);
        } else if (b > 0x7F || b == 0x0E || b == 0x0F) {
          put(out, kReplacementCharacter);
        } else if (state == State::roman && b == 0x5C) {
          put(out, 0xA5);
        } else if (state == State::roman && b == 0x7E) {
          put(out, 0x203E);
        } else {
          put(out, b);
        }
        continue;
      case State::trail_byte:
        if (b == 0x1B) {
          state = State::escape_start;
          ++i;
          put(out, kReplacementCharacter);
          continue;
        }
        state = State::lead_byte;
        if (in(b, 0x21, 0x7E)) {
          ++i;
          put_or_replace(out, index_code_point(tables::kJis0208, (lead - 0x21) * 94 + (b - 0x21)));
          continue;
        }
        // At the end there is no byte to consume; `i` must not pass `n`, and the next turn returns
        // from lead_byte.
        if (b != kEnd) ++i;
        put(out, kReplacementCharacter);
        continue;
      case State::escape_start:
        if (b == 0x24 || b == 0x28) {
          lead = b;
          state = State::escape;
          ++i;
          continue;
        }
        output = false;
        // `i` has not moved, so the byte after ESC is read again as text in the restored mode.
        state = output_state;
        put(out, kReplacementCharacter);
        continue;
      case State::escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<State> next;
        if (l == 0x28 && b == 0x42) next = State::ascii;
        if (l == 0x28 && b == 0x4A) next = State::roman;
        if (l == 0x28 && b == 0x49) next = State::katakana;
        if (l == 0x24 && (b == 0x40 || b == 0x42)) next = State::lead_byte;
        if (next) {
          ++i;
          state = output_state = *next;
          // `output` is set by an escape and cleared by the next text byte, so it is still true
          // here when two escapes meet: ESC ( B ESC ( J gives one U+FFFD.
          const bool back_to_back = output;
          output = true;
          if (back_to_back) put(out, kReplacementCharacter);
          continue;
        }
        // In ascii mode, ESC ( A thus becomes U+FFFD followed by "(A".
        --i;  // read the escape's second byte again, then this one
        output = false;
        state = output_state;
        put(out, kReplacementCharacter);
        continue;
      }
    }
  }
}

}  // namespace kestrand::decoders
