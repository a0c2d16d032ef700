// SPDX-License-Identifier: GPL-3.0-or-later
// The connection's own registry of exported objects, by path and interface. sd-bus keeps none
// that we can look an object up in, so the dispatcher and the watch loop's look-up share this one.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bus/signature_counts.h"

namespace kestrand {

/// Not thread-safe: used only on the strand that owns the connection (and before it exists).
class ObjectRegistry {
 public:
  /// Exports `object` at `path` under the counts interface.
  void add(std::string path, std::shared_ptr<const SignatureCounts> object);

  /// The object exported at `path` under `interface`, or nullptr.
  const SignatureCounts* find(std::string_view path, std::string_view interface) const;

  /// Whether `path` is a node of the object tree: an exported path or one of its ancestors.
  bool is_node(std::string_view path) const;

  /// The names of the direct children of the node `path`, each once, in the order of export.
  std::vector<std::string> children(std::string_view path) const;

  /// The interfaces exported at `path`, in the order of export.
  std::vector<std::string_view> interfaces(std::string_view path) const;

 private:
  struct Entry {
    std::string path;
    std::string_view interface;
    std::shared_ptr<const SignatureCounts> object;
  };
  std::vector<Entry> entries_;
};

}  // namespace kestrand
