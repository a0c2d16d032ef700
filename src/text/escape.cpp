#include "text/escape.h"

#include <cstdio>

namespace kestrand {
namespace {

constexpr unsigned kNoControl = 0x100;

// The control character that starts at text[i] and that `form` escapes with its format, and how
// many bytes it takes; kNoControl when there is none.
std::pair<unsigned, std::size_t> control_at(std::string_view text, std::size_t i,
                                            const EscapeForm& form) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned c = byte(i);
  if (c < 0x20 || (c == 0x7f && form.control.del)) return {c, 1};
  if (c == 0xc2 && form.control.c1 && i + 1 < text.size() && (byte(i + 1) & 0xe0) == 0x80)
    return {byte(i + 1), 2};
  return {kNoControl, 1};
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, const EscapeForm& form) {
  std::size_t plain = 0;  // where the run of bytes not yet appended starts
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::string_view named = c < form.named.size() ? form.named[c] : std::string_view{};
    if (!named.empty()) {
      out.append(text, plain, i - plain);
      out += named;
      plain = i + 1;
      continue;
    }
    if (form.control.format == nullptr) continue;
    const auto [code, length] = control_at(text, i, form);
    if (code == kNoControl) continue;
    out.append(text, plain, i - plain);
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, form.control.format, code);
    out.append(buf, static_cast<std::size_t>(n));
    i += length - 1;
    plain = i + 1;
  }
  out.append(text, plain);
}

}  // namespace kestrand
