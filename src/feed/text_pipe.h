// SPDX-License-Identifier: GPL-3.0-or-later
// Hands text from the thread that decodes it, as a download or a file gives it, to a thread that
// reads it, so that the reading runs beside the download instead of after it. The text goes
// through a few chunks of the pipe's own, one small block reused for the whole text: after the
// first chunks it lands in pages that are already there, and it is never held whole.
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
#include "text/text_decoder.h"

namespace kestrand {

class TextPipe final : public TextSink {
 public:
  /// Starts the reading thread, which gives each chunk of the text to `read`, in order.
  explicit TextPipe(std::function<void(std::string_view)> read);
  TextPipe(const TextPipe&) = delete;
  TextPipe& operator=(const TextPipe&) = delete;
  /// Stops the reading thread (what it has not read yet is dropped) and joins it.
  ~TextPipe();

  /// The next text, on the giving thread: copied into the chunk being filled; a full chunk goes to
  /// the reading thread, and when all are taken this waits for one to be read. Rethrows what
  /// `read` threw.
  void take(std::string_view text) override;
  /// The text has ended: waits until `read` has had all of it. Rethrows what `read` threw.
  void finish();

 private:
  static constexpr std::size_t kChunks = 8;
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
