// SPDX-License-Identifier: GPL-3.0-or-later
#include "feed/text_pipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrand {

// Passes text from a giving thread to a reading thread through a ring of chunks. take() fills
// chunk `published_` without holding the lock, publish() hands it over under the lock, and run()
// reads it with the lock released; finish() comes after the last take(). `thread_` is declared
// last, so everything run() uses exists before the thread starts.
TextPipe::TextPipe(std::function<void(std::string_view)> read)
    : reader_call_(std::move(read)), block_(kChunks * kChunkBytes), thread_([this] { run(); }) {}

TextPipe::~TextPipe() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  published_more_.notify_one();
  thread_.join();
}

void TextPipe::take(std::string_view text) {
  while (!text.empty()) {
    if (filled_ == 0) {
      // The chunk to fill must have been read.
      std::unique_lock lock(mutex_);
      // With chunks 0 to 7 handed over and none read, 8 - 0 is not below 8, so this waits; once
      // chunk 0 is read, chunk 8 may reuse its bytes.
      read_more_.wait(lock, [&] { return published_ - read_ < kChunks || failure_; });
      if (failure_) std::rethrow_exception(failure_);
    }
    const std::size_t n = std::min(text.size(), kChunkBytes - filled_);
    std::memcpy(chunk(published_) + filled_, text.data(), n);
    filled_ += n;
    text.remove_prefix(n);
    if (filled_ == kChunkBytes) publish();
  }
}

void TextPipe::publish() {
  {
    const std::lock_guard lock(mutex_);
    sizes_[published_ % kChunks] = filled_;
    ++published_;
  }
  filled_ = 0;
  published_more_.notify_one();
}

void TextPipe::finish() {
  if (filled_ != 0) publish();
  std::unique_lock lock(mutex_);
  ended_ = true;
  published_more_.notify_one();
  read_more_.wait(lock, [&] { return read_ == published_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
}

void TextPipe::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    published_more_.wait(lock, [&] { return read_ < published_ || ended_ || stopped_; });
    // After `ended_` the queued chunks are still read, down to the last; `stopped_` leaves them
    // unread.
    if (stopped_ || read_ == published_) return;
    const std::size_t index = read_;
    const std::size_t size = sizes_[index % kChunks];
    lock.unlock();
    try {
      reader_call_(std::string_view(reinterpret_cast<const char*>(chunk(index)), size));
    } catch (...) {
      lock.lock();
      failure_ = std::current_exception();
      read_more_.notify_one();
      return;
    }
    lock.lock();
    // Counted only once the callback has returned, because this count lets take() overwrite the
    // chunk.
    ++read_;
    read_more_.notify_one();
  }
}

}  // namespace kestrand
