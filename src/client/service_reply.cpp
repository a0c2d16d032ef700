// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/service_reply.h"

#include "bus/counts_interface.h"
#include "client/messages.h"
#include "client/shown_text.h"

namespace kestrand::client {
namespace {

// Classifies what came back from a call to the service and words it for a person. An error name
// goes through problem_of_error to a ServiceProblem, failure_of_error adds the detail, and
// failure_text makes the line to show. Replies that did arrive are checked by is_counts_reply for
// their type and by table_state for whether they are a table yet.
constexpr std::string_view kBusErrors = "org.freedesktop.DBus.Error.";

bool is_bus_error(std::string_view name, std::string_view member) {
  // The size test makes this an exact comparison without building a string. Prefix and suffix
  // alone would also accept a name with something between them, such as
  // "org.freedesktop.DBus.Error.Other.NoReply".
  return name.size() == kBusErrors.size() + member.size() && name.starts_with(kBusErrors) &&
         name.ends_with(member);
}

}  // namespace

bool says_absent(std::string_view error_name) {
  return is_bus_error(error_name, "ServiceUnknown") || is_bus_error(error_name, "NameHasNoOwner");
}

bool is_spawn_failure(std::string_view error_name) {
  return error_name.starts_with("org.freedesktop.DBus.Error.Spawn.");
}

// Tested from the specific to the general: refused is what remains, so
// "org.freedesktop.DBus.Error.AccessDenied" ends there, and a new case has to go above it.
ServiceProblem problem_of_error(std::string_view error_name) {
  if (error_name.empty()) return ServiceProblem::call_failed;
  if (says_absent(error_name)) return ServiceProblem::absent;
  if (is_spawn_failure(error_name) || error_name.starts_with("org.freedesktop.systemd1."))
    return ServiceProblem::failed_to_start;
  if (is_bus_error(error_name, "NoReply") || is_bus_error(error_name, "Timeout") ||
      is_bus_error(error_name, "TimedOut"))
    return ServiceProblem::no_answer;
  return ServiceProblem::refused;
}

ServiceFailure failure_of_error(std::string_view error_name, std::string_view message) {
  return {problem_of_error(error_name), std::string(message)};
}

bool is_counts_reply(std::string_view signature) {
  // Strips exactly one outer pair of parentheses, and only at the exact length, so "((a{su}))"
  // stays whole and fails the comparison.
  if (signature.size() == std::string_view(kCountsType).size() + 2 && signature.front() == '(' &&
      signature.back() == ')')
    signature = signature.substr(1, signature.size() - 2);
  return signature == kCountsType;
}

std::string problem_sentence(ServiceProblem problem) {
  switch (problem) {
    case ServiceProblem::no_session_bus:
      return tr("cannot use the session bus");
    case ServiceProblem::absent:
      return tr("kestrand is not running on the session bus");
    case ServiceProblem::failed_to_start:
      return tr("kestrand is installed but could not be started");
    case ServiceProblem::no_answer:
      return tr("kestrand did not answer");
    case ServiceProblem::wrong_reply:
      return fill(tr("the program that owns {1} did not answer with a table of counts"),
                  {kBusName});
    case ServiceProblem::refused:
      return tr("kestrand refused to give its table");
    case ServiceProblem::call_failed:
      return tr("the call to kestrand failed");
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

std::string failure_text(const ServiceFailure& failure) {
  const std::string sentence = problem_sentence(failure.problem);
  // For absent the sentence already says everything, so the detail is dropped even when there is
  // one.
  if (failure.problem == ServiceProblem::absent || failure.detail.empty()) return sentence;
  // The detail is outside input and goes through shown_text first. The joining pattern is itself
  // translated, so a language can space the colon its own way.
  return fill(tr("{1}: {2}"), {sentence, shown_text(failure.detail).text});
}

TableState table_state(const CountsMap& counts, bool updated_by_current_owner) {
  // Only an empty table with no update is pending: an empty one after an update is shown as it is,
  // and one with entries is shown whether or not an update was seen.
  return counts.empty() && !updated_by_current_owner ? TableState::first_download_pending
                                                     : TableState::table;
}

std::string first_download_sentence(bool just_started) {
  return just_started
             ? tr("kestrand has just started: its first download of the feed is on its way")
             : tr("kestrand has not finished its first download of the feed yet");
}

}  // namespace kestrand::client
