// Hands a download's body from the thread that receives it to a thread that reads it, so that the
// reading runs beside the download instead of after it. The bytes go through a few chunks of the
// pipe's own, one block mapped once and reused: they land in pages that are already there, and
// the body is never held whole.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "feed/page_block.h"

namespace kestrand {

class BodyPipe {
 public:
  /// Starts the reading thread, which gives each chunk of the body to `read`, in order.
  explicit BodyPipe(std::function<void(std::string_view)> read);
  BodyPipe(const BodyPipe&) = delete;
  BodyPipe& operator=(const BodyPipe&) = delete;
  /// Stops the reading thread (what it has not read yet is dropped) and joins it.
  ~BodyPipe();

  /// The next bytes of the body, on the receiving thread: copied into the chunk being filled; a
  /// full chunk goes to the reading thread, and when all are taken this waits for one to be read.
  /// Rethrows what `read` threw.
  void take(std::string_view bytes);
  /// The body has ended: waits until `read` has had all of it. Rethrows what `read` threw.
  void finish();

 private:
  static constexpr std::size_t kChunks = 16;
  static constexpr std::size_t kChunkBytes = std::size_t{64} << 10;

  std::byte* chunk(std::size_t index) { return block_.data() + (index % kChunks) * kChunkBytes; }
  void publish();
  void run();

  std::function<void(std::string_view)> reader_call_;
  PageBlock block_;
  std::size_t filled_ = 0;  // bytes in the chunk being filled, number `published_`

  std::mutex mutex_;
  std::condition_variable published_more_;
  std::condition_variable read_more_;
  std::size_t published_ = 0;  // chunks handed to the reading thread
  std::size_t read_ = 0;       // chunks it has read
  std::array<std::size_t, kChunks> sizes_{};
  bool ended_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;

  std::thread thread_;
};

}  // namespace kestrand
