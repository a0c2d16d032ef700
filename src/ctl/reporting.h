// SPDX-License-Identifier: GPL-3.0-or-later
// How kestrandctl's commands speak and end: every line on standard error names the command, a
// usage error is one line and a hint, and a reader that goes away ends every command the same
// quiet way, as it ends the coreutils.
#pragma once

#include <functional>
#include <string_view>

#include "client/feed_file.h"

namespace kestrand::ctl {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailed = 1;      // the job failed: a feed unread, the service unreachable
inline constexpr int kExitUsage = 2;       // a usage error, a file or output that failed
inline constexpr int kExitNotRunning = 3;  // status: the service is not running (as systemctl's)
inline constexpr int kExitNoTable = 4;     // counts: kestrand has no table yet (its first
                                           // download has not come in time)

/// Runs `run`, the work of `command`, and gives its exit status. A failure that no command expects
/// (memory exhausted, any other exception) ends it in one line, "kestrandctl COMMAND: REASON", with
/// kExitFailed, once unwinding has undone what the command set up (the terminal's modes).
int run_guarded(std::string_view command, const std::function<int()>& run);

/// "kestrandctl COMMAND: MESSAGE" on standard error ("kestrandctl: MESSAGE" for an empty command).
void report(std::string_view command, std::string_view message);

/// report(command, message), then "Try 'kestrandctl COMMAND --help'."; returns kExitUsage.
int usage_error(std::string_view command, std::string_view message);

/// The line that reports a feed that could not be read, without the command: "FILE: REASON", or
/// for a read error "FILE:LINE:COLUMN: MESSAGE", where editors and tools that read compilers'
/// messages find the place (the message made safe to show).
std::string feed_error_line(std::string_view path, const client::FeedFileError& error);

/// The exit status for a feed that could not be read: 2 for a file that could not be read, 1 for
/// a feed that could not be understood.
int feed_error_status(const client::FeedFileError& error);

/// Reports a feed that could not be read as `command` ("kestrandctl COMMAND: " and
/// feed_error_line); returns feed_error_status.
int report_feed_error(std::string_view command, std::string_view path,
                      const client::FeedFileError& error);

/// Writes `bytes` on standard output (after what stdio holds), in one write where it can. When
/// the reader has gone away (a closed pipe)
/// the process ends at once, by SIGPIPE and without a word; any other failure is reported
/// ("standard output: REASON") and gives false.
bool write_output(std::string_view command, std::string_view bytes);

/// Ends the process by SIGPIPE, as a write to a closed pipe ends the coreutils: no message, and
/// the status a shell shows as 141. For a reader seen to go away before anything is written.
[[noreturn]] void end_on_closed_pipe();

}  // namespace kestrand::ctl
