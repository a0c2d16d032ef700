// SPDX-License-Identifier: GPL-3.0-or-later
#include "bus/object_registry.h"

#include <algorithm>

#include "bus/counts_interface.h"

namespace kestrand {

namespace {

// The name of the child of `node` on the way to `path`, or empty when `path` is not below `node`.
std::string_view child_towards(std::string_view node, std::string_view path) {
  std::string_view rest;
  // The root already ends in the slash that other nodes lack, so the general rule below would look
  // for a second one. "/" itself is too short to be below the root.
  if (node == "/") {
    if (path.size() < 2 || path.front() != '/') return {};
    rest = path.substr(1);
  } else {
    // The character after the prefix must be a slash, or "/ab" would pass for a child of "/a". The
    // length test comes first and keeps the index within `path`.
    if (path.size() <= node.size() + 1 || !path.starts_with(node) || path[node.size()] != '/')
      return {};
    rest = path.substr(node.size() + 1);
  }
  // Only the first segment counts: from "/a" towards "/a/b/c" the rest is "b/c" and the child is
  // "b". Without a further slash the whole rest is taken.
  return rest.substr(0, rest.find('/'));
}

}  // namespace

void ObjectRegistry::add(std::string path, std::shared_ptr<const SignatureCounts> object) {
  entries_.push_back({std::move(path), kCountsInterface, std::move(object)});
}

// The first matching entry wins. The pointer is borrowed: the entry's shared_ptr keeps the object
// alive.
const SignatureCounts* ObjectRegistry::find(std::string_view path,
                                            std::string_view interface) const {
  for (const auto& entry : entries_)
    if (entry.path == path && entry.interface == interface) return entry.object.get();
  return nullptr;
}

// Ancestors are not stored but derived from the exported paths, so an empty registry has no nodes,
// not even "/".
bool ObjectRegistry::is_node(std::string_view path) const {
  return std::ranges::any_of(entries_, [&](const Entry& entry) {
    return entry.path == path || !child_towards(path, entry.path).empty();
  });
}

std::vector<std::string> ObjectRegistry::children(std::string_view path) const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) {
    const std::string_view child = child_towards(path, entry.path);
    // Several exports may lie below the same child, so a name already listed is skipped.
    if (!child.empty() && std::ranges::find(names, child) == names.end()) names.emplace_back(child);
  }
  return names;
}

std::vector<std::string_view> ObjectRegistry::interfaces(std::string_view path) const {
  std::vector<std::string_view> names;
  for (const auto& entry : entries_)
    if (entry.path == path) names.push_back(entry.interface);
  return names;
}

}  // namespace kestrand
