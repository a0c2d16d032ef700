// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/pager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ctl/messages.h"
#include "ctl/reporting.h"

extern char** environ;

namespace kestrand::ctl {
namespace {

// The environment of the pager: ours, with LESS and LV set as git sets them where they are not.
std::vector<std::string> pager_environment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable)
    variables.emplace_back(*variable);
  if (std::getenv("LESS") == nullptr) variables.emplace_back("LESS=FRX");
  if (std::getenv("LV") == nullptr) variables.emplace_back("LV=-c");
  return variables;
}

// Ctrl-C and Ctrl-\ ignored while this lives: they are the pager's, which shares the terminal.
class PagerKeys {
 public:
  PagerKeys() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &interrupt_);
    sigaction(SIGQUIT, &ignore, &quit_);
  }
  PagerKeys(const PagerKeys&) = delete;
  PagerKeys& operator=(const PagerKeys&) = delete;
  ~PagerKeys() {
    sigaction(SIGINT, &interrupt_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }

 private:
  struct sigaction interrupt_ {};
  struct sigaction quit_ {};
};

}  // namespace

bool page_output(std::string_view command, std::string_view text, bool page) {
  // A terminal without a known type (TERM unset or dumb) cannot run less.
  const char* term = std::getenv("TERM");
  if (!page || !isatty(STDOUT_FILENO) || term == nullptr || std::string_view(term) == "dumb")
    return write_output(command, text);
  const char* chosen = std::getenv("PAGER");
  if (chosen != nullptr && (*chosen == '\0' || std::string_view(chosen) == "cat"))
    return write_output(command, text);
  std::vector<std::string> argv = chosen != nullptr
                                      ? std::vector<std::string>{"/bin/sh", "-c", chosen}
                                      : std::vector<std::string>{"less"};

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return write_output(command, text);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> variables = pager_environment();
  std::vector<char*> env;
  for (std::string& variable : variables) env.push_back(variable.data());
  env.push_back(nullptr);
  std::fflush(stdout);
  pid_t pager = -1;
  const int spawned =
      posix_spawnp(&pager, args.front(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(ends[0]);
  if (spawned != 0) {
    // No pager to be had (less is not installed): the text as it is.
    close(ends[1]);
    return write_output(command, text);
  }

  const PagerKeys keys;
  bool written = true;
  int error = 0;
  while (!text.empty()) {
    const ssize_t n = write(ends[1], text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = errno;
      // EPIPE: the pager was quit before the end, which is the person's choice.
      written = error == EPIPE;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  close(ends[1]);
  while (waitpid(pager, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!written) report(command, fill(tr("standard output: {1}"), {std::strerror(error)}));
  return written;
}

}  // namespace kestrand::ctl
