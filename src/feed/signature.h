// SPDX-License-Identifier: GPL-3.0-or-later
// One sponsorship record, as the feed publishes it.
#pragma once

#include <string_view>

namespace kestrand {

/// One sponsorship, as published: eight texts. A record read from a feed views the text buffer of
/// its RecordList, valid as long as the list (moving the list keeps it valid).
struct Signature {
  std::string_view Civilite, Nom, Prenom, Mandat, Circonscription, Departement, Candidat,
      DatePublication;
};

}  // namespace kestrand
