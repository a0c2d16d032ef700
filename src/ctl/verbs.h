// The verbs of kestrandctl. Each takes the arguments after its own name and returns the exit
// status: 0 success, 1 the job failed (a read error, the service is not on the bus), 2 a usage or
// I/O error.
#pragma once

#include <span>
#include <string_view>

namespace kestrand::ctl {

int run_parse(std::span<const std::string_view> args);
int run_qualify(std::span<const std::string_view> args);
int run_counts(std::span<const std::string_view> args);
int run_watch(std::span<const std::string_view> args);

}  // namespace kestrand::ctl
