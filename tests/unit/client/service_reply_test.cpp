// SPDX-License-Identifier: GPL-3.0-or-later
#include "client/service_reply.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace kestrand::client {
namespace {

// The sorting goes by the error's name alone; the message plays no part in it.
TEST(ServiceReply, AnErrorMeansWhatItsNameSays) {
  // The near misses fix how exactly names are compared. A known name with a letter added, or the
  // same last part under another prefix, counts as refused. "Error.Spawn" and
  // "org.freedesktop.systemd1" without a further part are refused too, while the longer names
  // under them mean a failed start. An empty name is no answer from anybody, hence call_failed.
  const struct {
    std::string_view name;
    ServiceProblem problem;
  } cases[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown", ServiceProblem::absent},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", ServiceProblem::absent},
      // Installed, but what the bus started failed: an Exec that cannot run, exits or is killed.
      {"org.freedesktop.DBus.Error.Spawn.ExecFailed", ServiceProblem::failed_to_start},
      {"org.freedesktop.DBus.Error.Spawn.ChildExited", ServiceProblem::failed_to_start},
      {"org.freedesktop.DBus.Error.Spawn.ChildSignaled", ServiceProblem::failed_to_start},
      {"org.freedesktop.DBus.Error.Spawn.ServiceNotFound", ServiceProblem::failed_to_start},
      {"org.freedesktop.systemd1.NoSuchUnit", ServiceProblem::failed_to_start},
      {"org.freedesktop.DBus.Error.NoReply", ServiceProblem::no_answer},
      {"org.freedesktop.DBus.Error.Timeout", ServiceProblem::no_answer},
      {"org.freedesktop.DBus.Error.TimedOut", ServiceProblem::no_answer},
      // Anything else is an answer of the name's owner.
      {"org.freedesktop.DBus.Error.Failed", ServiceProblem::refused},
      {"org.freedesktop.DBus.Error.AccessDenied", ServiceProblem::refused},
      {"org.freedesktop.DBus.Error.UnknownMethod", ServiceProblem::refused},
      {"org.example.Error.ServiceUnknown", ServiceProblem::refused},
      {"org.freedesktop.DBus.Error.ServiceUnknownX", ServiceProblem::refused},
      {"org.freedesktop.DBus.Error.Spawn", ServiceProblem::refused},
      {"org.freedesktop.systemd1", ServiceProblem::refused},
      {"", ServiceProblem::call_failed},
  };
  for (const auto& c : cases) EXPECT_EQ(problem_of_error(c.name), c.problem) << c.name;
  // The message is carried along unchanged as the detail; escaping comes later, when failure_text
  // builds the line.
  EXPECT_EQ(failure_of_error("org.freedesktop.DBus.Error.NoReply", "Did not receive a reply"),
            (ServiceFailure{ServiceProblem::no_answer, "Did not receive a reply"}));
}

TEST(ServiceReply, OnlyAnArrayOfStringToUint32CarriesATable) {
  // The type may stand bare or inside exactly one pair of parentheses.
  for (const std::string_view right : {"a{su}", "(a{su})"}) EXPECT_TRUE(is_counts_reply(right));
  // Each wrong signature is close to a right one: key or value of another type, an unbalanced or
  // doubled parenthesis, or something before or after the table. A check for "a{su}" somewhere in
  // the text would let several of them through.
  for (const std::string_view wrong : {"", "()", "a{si}", "a{us}", "as", "s", "(a{su}", "a{su})",
                                       "(a{su})(", "a{su}u", "(a{su}u)", "((a{su}))", "aa{su}"})
    EXPECT_FALSE(is_counts_reply(wrong)) << wrong;
}

TEST(ServiceReply, EveryProblemHasASentenceOfItsOwn) {
  std::set<std::string> sentences;
  // This list is written by hand, so a new ServiceProblem is checked only once it is added here.
  for (const ServiceProblem problem :
       {ServiceProblem::no_session_bus, ServiceProblem::absent, ServiceProblem::failed_to_start,
        ServiceProblem::no_answer, ServiceProblem::wrong_reply, ServiceProblem::refused,
        ServiceProblem::call_failed}) {
    const std::string sentence = problem_sentence(problem);
    EXPECT_FALSE(sentence.empty());
    // insert reports false in `second` when the sentence is already in the set, so two problems
    // that share a wording fail here.
    EXPECT_TRUE(sentences.insert(sentence).second) << sentence;
  }
}

// The line is the problem's sentence, then a colon and the detail. For an absent service the
// detail is dropped, and an empty detail leaves no dangling colon.
TEST(ServiceReply, TheLineGivesTheSentenceThenTheDetailMadeSafe) {
  const struct {
    ServiceFailure failure;
    std::string_view line;
  } cases[] = {
      {{ServiceProblem::absent,
        "The name org.brevink.Quorvell was not provided by any .service "
        "files"},
       "kestrand is not running on the session bus"},
      {{ServiceProblem::failed_to_start,
        "Failed to execute program org.brevink.Quorvell: No such file or directory"},
       "kestrand is installed but could not be started: Failed to execute program "
       "org.brevink.Quorvell: No such file or directory"},
      {{ServiceProblem::no_session_bus, "No such file or directory"},
       "cannot use the session bus: No such file or directory"},
      {{ServiceProblem::no_answer, ""}, "kestrand did not answer"},
      // A stranger that owns the name writes what it likes: it cannot reach a terminal raw.
      {{ServiceProblem::refused, "\x1b]0;PWNED\a\x1b[2J\u202Eno"},
       "kestrand refused to give its table: \\x1b]0;PWNED\\x07\\x1b[2J\\u{202e}no"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.failure), c.line);
}

TEST(ServiceReply, AnEmptyTableBeforeTheFirstUpdateIsNoTableYet) {
  CountsMap one;
  one["A"] = 1;
  // An empty table is ambiguous by itself, so the flag decides: without an update it is still
  // pending, after one it is a real table with no rows. A table with rows counts as one whatever
  // the flag says.
  EXPECT_EQ(table_state({}, false), TableState::first_download_pending);
  EXPECT_EQ(table_state({}, true), TableState::table);
  EXPECT_EQ(table_state(one, false), TableState::table);
  EXPECT_EQ(table_state(one, true), TableState::table);
  // Only the difference between the two sentences is fixed here, not their wording.
  EXPECT_NE(first_download_sentence(true), first_download_sentence(false));
}

}  // namespace
}  // namespace kestrand::client
