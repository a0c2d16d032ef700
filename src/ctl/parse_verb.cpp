#include <cstdio>

#include "ctl/verbs.h"

namespace kestrand::ctl {

int run_parse(std::span<const std::string_view>) {
  std::fputs("kestrandctl: parse is not built yet\n", stderr);
  return 2;
}

}  // namespace kestrand::ctl
