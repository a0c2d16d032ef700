// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/reporting.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace kestrand::ctl {
namespace {

// What `run` writes on standard error.
std::string standard_error_of(const std::function<void()>& run) {
  std::fflush(stderr);
  std::FILE* captured = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(captured), STDERR_FILENO);
  run();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text(static_cast<std::size_t>(std::ftell(captured)), '\0');
  std::rewind(captured);
  text.resize(std::fread(text.data(), 1, text.size(), captured));
  std::fclose(captured);
  return text;
}

TEST(RunGuarded, AFailureNoCommandExpectsIsOneLineAndStatus1) {
  struct Case {
    const char* name;
    std::function<int()> command;
    int status;
    const char* line;
  };
  const Case cases[] = {
      {"the command's own status", [] { return 3; }, 3, ""},
      {"memory exhausted", []() -> int { throw std::bad_alloc(); }, 1,
       "kestrandctl qualify: out of memory\n"},
      {"an exception, its text escaped", []() -> int { throw std::runtime_error("broke\x1b[2J"); },
       1, "kestrandctl qualify: unexpected failure: broke\\x1b[2J\n"},
      {"anything else thrown", []() -> int { throw 42; }, 1,
       "kestrandctl qualify: unexpected failure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const std::string said = standard_error_of([&] { status = run_guarded("qualify", c.command); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(said, c.line);
  }
}

}  // namespace
}  // namespace kestrand::ctl
