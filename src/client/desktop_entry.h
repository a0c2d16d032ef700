// SPDX-License-Identifier: GPL-3.0-or-later
// How the desktop knows kestrand's front ends: the application ID of the window, which names its
// desktop entry (org.brevink.Kestrand.desktop), its bus name and its AppStream metadata, and the
// name people read in the desktop's lists. Notifications carry both, so that the desktop's
// settings list them under the application's name and icon.
#pragma once

namespace kestrand::client {

inline constexpr const char* kApplicationId = "org.brevink.Kestrand";
/// The application's name, as the desktop entry's Name= gives it (the same in every language).
inline constexpr const char* kApplicationName = "Kestrand";

}  // namespace kestrand::client
