// kestrand-gtk: the window on kestrand's live table, for people who do not use a terminal.
#include "gtk/application.h"
#include "gtk/messages.h"

int main(int argc, char* argv[]) {
  kestrand::gtk::set_up_messages();
  return kestrand::gtk::Application::create()->run(argc, argv);
}
