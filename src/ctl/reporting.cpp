// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/reporting.h"

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "client/shown_text.h"
#include "ctl/messages.h"

namespace kestrand::ctl {
namespace {

// "kestrandctl COMMAND", or "kestrandctl" alone for an empty command.
std::string named(std::string_view command) {
  std::string name = "kestrandctl";
  if (!command.empty()) {
    name += ' ';
    name += command;
  }
  return name;
}

}  // namespace

int run_guarded(std::string_view command, const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, whose handler would otherwise take it.
    report(command, tr("out of memory"));
  } catch (const std::exception& error) {
    report(command, fill(tr("unexpected failure: {1}"), {client::shown_text(error.what()).text}));
  } catch (...) {
    report(command, tr("unexpected failure"));
  }
  return kExitFailed;
}

void report(std::string_view command, std::string_view message) {
  // Joined first so that the line goes out in one fwrite, not in pieces that other output could
  // fall between.
  const std::string line = named(command) + ": " + std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int usage_error(std::string_view command, std::string_view message) {
  report(command, message);
  // An empty command gives "Try 'kestrandctl --help'.", with no stray space before the option.
  const std::string hint = fill(tr("Try '{1} --help'."), {named(command)}) + "\n";
  std::fwrite(hint.data(), 1, hint.size(), stderr);
  return kExitUsage;
}

std::string feed_error_line(std::string_view path, const client::FeedFileError& error) {
  if (!error.read_error) return client::feed_name(path) + ": " + error.reason;
  const ReadError& read = *error.read_error;
  // Not passed through tr: the FILE:LINE:COLUMN shape has to stay the same in every language for
  // the tools that parse it.
  return fill("{1}:{2}:{3}: {4}",
              {client::feed_name(path), std::to_string(read.line), std::to_string(read.column),
               client::shown_text(read.message).text});
}

int feed_error_status(const client::FeedFileError& error) {
  return error.unreadable ? kExitUsage : kExitFailed;
}

int report_feed_error(std::string_view command, std::string_view path,
                      const client::FeedFileError& error) {
  report(command, feed_error_line(path, error));
  return feed_error_status(error);
}

bool write_output(std::string_view command, std::string_view bytes) {
  // One write for the whole text where the system allows it: a terminal then draws a frame of
  // the watch whole, never a half of it.
  bool written = std::fflush(stdout) == 0;
  // A short write is not a failure: if 6 of 10 bytes are taken, the next turn offers the other 4.
  // Empty text skips the loop and succeeds if the flush did.
  while (written && !bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    // A signal came before any byte was taken, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (written) return true;
  // Saved at once, since the calls below may change errno before strerror reads it.
  const int error = errno;
  // Seen only where SIGPIPE is ignored, blocked or handled; by default the write itself would have
  // ended the process. This call does not return.
  if (error == EPIPE) end_on_closed_pipe();
  report(command, fill(tr("standard output: {1}"), {std::strerror(error)}));
  return false;
}

void end_on_closed_pipe() {
  // A process can inherit SIGPIPE as ignored, and raise would then do nothing.
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  // While blocked, the signal would only stay pending and raise would return.
  sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
  // The fallback should raise return: the same 141 (128 + 13) as a status, leaving stdio's buffers
  // unflushed.
  _exit(128 + SIGPIPE);
}

}  // namespace kestrand::ctl
