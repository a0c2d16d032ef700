// SPDX-License-Identifier: GPL-3.0-or-later
#include "soak/chaos_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kestrand::soak {
namespace {

// Runs a Python script as a child process and talks to it in lines over two pipes: plans go to its
// standard input, answers come back from its standard output. The constructor blocks until the
// child reports its port; enforce() then sends one plan and waits for the matching answer. Both
// read through read_line(), which keeps surplus bytes in pending_ for the next call. end() shuts
// the child down and reaps it.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw std::runtime_error("the chaos peer does not read its plans");
    // A pipe may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

ChaosPeer::ChaosPeer(const std::filesystem::path& script, const std::filesystem::path& work_dir) {
  int input[2], output[2];
  // Close-on-exec keeps the parent's ends out of the child, which would otherwise hold its own
  // input open and never see end of file. The dup2 copies below do not inherit the flag.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  const std::string script_text = script.string(), work_text = work_dir.string();
  std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"),
                             const_cast<char*>(script_text.c_str()),
                             const_cast<char*>(work_text.c_str()), nullptr};
  // Nothing of this machine's CA or proxy settings reaches the peer.
  std::vector<char*> envp = {const_cast<char*>("PATH=/usr/local/bin:/usr/bin:/bin"),
                             const_cast<char*>("LANG=C.UTF-8"),
                             const_cast<char*>("PYTHONDONTWRITEBYTECODE=1"), nullptr};
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held output[1], a dead child would never show as end of file in read_line().
  close(input[0]);
  close(output[1]);
  to_peer_ = input[1];
  from_peer_ = output[0];
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start /usr/bin/python3 " + script_text);
  }
  try {
    std::istringstream line(read_line(std::chrono::seconds(60)));
    std::string word, port;
    if (!(line >> word >> port >> ca_file_) || word != "listening")
      throw std::runtime_error("the chaos peer did not start");
    proxy_url_ = "http://127.0.0.1:" + port;
  } catch (...) {
    // The destructor does not run when a constructor throws. Killing first spares end() its
    // ten-second wait.
    kill_now();
    end();
    throw;
  }
}

ChaosPeer::~ChaosPeer() {
  end();
}

void ChaosPeer::end() {
  // End of file on its input tells the child to finish, so this comes before the wait.
  if (to_peer_ >= 0) close(to_peer_);
  to_peer_ = -1;
  if (pid_ > 0) {
    for (int waited_ms = 0; waitpid(pid_, nullptr, WNOHANG) == 0; waited_ms += 10) {
      if (waited_ms >= 10'000) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      poll(nullptr, 0, 10);
    }
    // Keeps a later kill_now() from signalling a PID the system has reused.
    pid_ = -1;
  }
  if (from_peer_ >= 0) close(from_peer_);
  from_peer_ = -1;
}

void ChaosPeer::kill_now() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void ChaosPeer::enforce(const Plan& plan) {
  write_all(to_peer_, to_json(plan) + "\n");
  const std::string line = read_line(std::chrono::seconds(30));
  std::istringstream words(line);
  std::string word;
  std::uint64_t cycle = 0;
  // For cycle 7, "ready 7 120" stores 120 connections, while "ready 6 120" throws.
  if (!(words >> word >> cycle >> connections_) || word != "ready" || cycle != plan.cycle)
    throw std::runtime_error("the chaos peer answered \"" + line + "\" to the plan of cycle " +
                             std::to_string(plan.cycle));
}

std::string ChaosPeer::read_line(std::chrono::seconds timeout) {
  // Fixed once, so partial lines and interrupted polls do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{from_peer_, POLLIN, 0};
    // A negative timeout would make poll() block without limit.
    const int ready = left.count() > 0 ? poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("the chaos peer said nothing in time");
    char buffer[4096];
    const ssize_t got = ::read(from_peer_, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error("the chaos peer is gone");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace kestrand::soak
