// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of kestrandctl. Each run_* takes the arguments after the command's name and
// returns the exit status (reporting.h: 0 success, 1 the job failed, 2 a usage or I/O error, and
// for status 3: the service is not running);
// each *_help is the command's --help, in the user's language.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kestrand::ctl {

int run_counts(std::span<const std::string_view> args);
int run_watch(std::span<const std::string_view> args);
int run_status(std::span<const std::string_view> args);
int run_parse(std::span<const std::string_view> args);
int run_qualify(std::span<const std::string_view> args);

std::string counts_help();
std::string watch_help();
std::string status_help();
std::string parse_help();
std::string qualify_help();

}  // namespace kestrand::ctl
