// SPDX-License-Identifier: GPL-3.0-or-later
// TextPipe between the thread that gives text and the thread that reads it: every byte comes
// through once and in order, whatever the pieces and whichever side is slower; a reader's failure
// reaches the giver; a pipe dropped midway stops its thread. Also run under ThreadSanitizer.
#include "feed/text_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <new>
#include <random>
#include <string>
#include <thread>

namespace kestrand {
namespace {

TEST(TextPipeRace, EveryByteComesThroughOnceAndInOrder) {
  const unsigned seed = std::getenv("KESTRAND_SEED") != nullptr
                            ? static_cast<unsigned>(std::stoul(std::getenv("KESTRAND_SEED")))
                            : std::random_device{}();
  std::cout
      << "seed " << seed << "; replay: KESTRAND_SEED=" << seed
      << " concurrency_tests --gtest_filter=TextPipeRace.EveryByteComesThroughOnceAndInOrder\n";
  std::mt19937 random(seed);
  std::string text(3 << 20, '\0');
  for (char& c : text) c = static_cast<char>('a' + random() % 26);
  // A reader that sometimes falls behind, and one that keeps up.
  for (const bool slow_reader : {true, false}) {
    SCOPED_TRACE(slow_reader ? "slow reader" : "quick reader");
    std::string read;
    std::mt19937 pauses(seed + 1);
    {
      TextPipe pipe([&](std::string_view chunk) {
        read += chunk;
        if (slow_reader && pauses() % 8 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
      });
      for (std::size_t at = 0; at < text.size();) {
        // Pieces from one byte to more than a chunk.
        const std::size_t size =
            std::min<std::size_t>(text.size() - at, 1 + random() % (200 << 10));
        pipe.take(std::string_view(text).substr(at, size));
        at += size;
      }
      pipe.finish();
    }
    EXPECT_TRUE(read == text) << read.size() << " bytes read of " << text.size();
  }
}

TEST(TextPipeRace, TheReadersFailureReachesTheGiver) {
  TextPipe pipe([](std::string_view) { throw std::bad_alloc(); });
  const std::string chunk(1 << 20, 'x');
  EXPECT_THROW(
      {
        // The first full chunk goes to the reader, which throws: a later take, or finish, says so.
        for (int i = 0; i < 64; ++i) pipe.take(chunk);
        pipe.finish();
      },
      std::bad_alloc);
}

TEST(TextPipeRace, APipeDroppedMidwayStopsItsThread) {
  std::size_t read = 0;
  {
    TextPipe pipe([&](std::string_view chunk) { read += chunk.size(); });
    pipe.take(std::string(1 << 20, 'x'));
  }  // no finish: the download failed
  EXPECT_LE(read, std::size_t{1} << 20);
}

}  // namespace
}  // namespace kestrand
