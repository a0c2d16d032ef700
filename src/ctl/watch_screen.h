// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's modes while the watch's view is on it: the full screen (watch_frame draws in
// it) and keys read as they are typed. Each is set while its object lives and undone when it
// goes, so that the person gets the terminal back as it was, however the watch ends. Only
// kestrandctl's main thread uses them.
#pragma once

#include <termios.h>

namespace kestrand::ctl {

/// The terminal in full-screen mode (kEnterFullScreen on standard output) while this lives;
/// kLeaveFullScreen, flushed, when it goes.
class FullScreen {
 public:
  FullScreen();
  FullScreen(const FullScreen&) = delete;
  FullScreen& operator=(const FullScreen&) = delete;
  ~FullScreen();
};

/// Typed keys read one by one while this lives, neither echoed nor held until a line ends, so
/// that q quits as it is typed and nothing but the view is ever on the screen. Ctrl-C still sends
/// SIGINT. Does nothing when standard input is not a terminal.
class KeysAsTyped {
 public:
  KeysAsTyped();
  KeysAsTyped(const KeysAsTyped&) = delete;
  KeysAsTyped& operator=(const KeysAsTyped&) = delete;
  ~KeysAsTyped();

  /// Whether typed keys reach the watch one by one.
  bool reads_keys() const { return restore_; }

 private:
  termios saved_{};
  bool restore_ = false;
};

}  // namespace kestrand::ctl
