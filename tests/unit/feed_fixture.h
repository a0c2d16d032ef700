// The real feeds of 2022, kept xz-compressed under tests/data/feeds/, as the text they hold.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

namespace kestrand::test {

/// The decompressed bytes of tests/data/feeds/parrainagestotal.DATE.json.xz; throws if it cannot.
inline std::string real_feed(const std::string& date) {
  const std::string path =
      std::string(KESTRAND_SOURCE_DIR) + "/tests/data/feeds/parrainagestotal." + date + ".json.xz";
  std::FILE* pipe = popen(("xz -dc '" + path + "'").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run xz");
  std::string bytes;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) bytes.append(buf, n);
  if (pclose(pipe) != 0) throw std::runtime_error("xz -dc failed on " + path);
  return bytes;
}

}  // namespace kestrand::test
