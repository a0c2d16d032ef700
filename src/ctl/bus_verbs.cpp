#include <cstdio>

#include "ctl/verbs.h"

namespace kestrand::ctl {

int run_counts(std::span<const std::string_view>) {
  std::fputs("kestrandctl: counts is not built yet\n", stderr);
  return 2;
}

int run_watch(std::span<const std::string_view>) {
  std::fputs("kestrandctl: watch is not built yet\n", stderr);
  return 2;
}

}  // namespace kestrand::ctl
