// The words kestrandctl shows people: those of the clients' library (client/messages.h), through
// the same catalogues. What scripts read (the piped table, --json) never passes through here.
#pragma once

#include "client/messages.h"

namespace kestrand::ctl {

using client::fill;
using client::noop;
using client::ntr;
using client::set_up_messages;
using client::tr;

}  // namespace kestrand::ctl
