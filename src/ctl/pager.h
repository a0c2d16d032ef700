// SPDX-License-Identifier: GPL-3.0-or-later
// Long text for a person on a terminal goes through a pager, as git sends it: PAGER, else less
// with LESS=FRX (it quits at once when the text fits the screen, keeps colours, and leaves the
// text on the screen after it). Nothing is paged elsewhere.
#pragma once

#include <string_view>

namespace kestrand::ctl {

/// Writes `text` on standard output, through the pager when `page` and standard output is a
/// terminal of a known type (TERM set, and not dumb): $PAGER run by /bin/sh (an empty PAGER or
/// "cat": none), else less, found on PATH (none when it is not there), with LESS=FRX and LV=-c
/// where they are unset. While the pager runs, Ctrl-C and Ctrl-\ are its own. A pager that quits
/// before it has read everything (the person has seen enough) ends the writing quietly. Returns
/// false after reporting an output error (as write_output, as `command`).
bool page_output(std::string_view command, std::string_view text, bool page);

}  // namespace kestrand::ctl
