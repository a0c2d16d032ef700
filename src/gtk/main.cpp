// SPDX-License-Identifier: GPL-3.0-or-later
// kestrand-gtk: the window on kestrand's live table, for people who do not use a terminal.
#include "gtk/application.h"
#include "gtk/messages.h"

int main(int argc, char* argv[]) {
  kestrand::client::set_up_messages(kestrand::gtk::kDomain);
  return kestrand::gtk::Application::create()->run(argc, argv);
}
