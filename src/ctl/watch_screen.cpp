// SPDX-License-Identifier: GPL-3.0-or-later
#include "ctl/watch_screen.h"

#include <unistd.h>
#include <cstdio>

#include "ctl/watch_frame.h"

namespace kestrand::ctl {

// Constructors change the terminal's modes and destructors undo them: the screen by escape
// sequences through stdout, the keys through termios on standard input.
FullScreen::FullScreen() {
  std::fwrite(kEnterFullScreen.data(), 1, kEnterFullScreen.size(), stdout);
}

FullScreen::~FullScreen() {
  std::fwrite(kLeaveFullScreen.data(), 1, kLeaveFullScreen.size(), stdout);
  // Sent now, so that text written to standard error afterwards lands on the restored screen.
  std::fflush(stdout);
}

KeysAsTyped::KeysAsTyped() {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    restore_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
  }
}

KeysAsTyped::~KeysAsTyped() {
  if (restore_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

}  // namespace kestrand::ctl
