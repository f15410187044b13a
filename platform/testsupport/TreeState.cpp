/*
 * Walks a tree into a map from each entry's relative path to the caller's description of it, and
 * lists how two such maps differ: changed or removed entries first in name order, then new ones.
 */
#include "platform/testsupport/TreeState.h"

#include <sys/stat.h>

#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

std::string EntryTypeName(mode_t mode) {
  if (S_ISREG(mode)) return "file";
  if (S_ISDIR(mode)) return "folder";
  if (S_ISLNK(mode)) return "link";
  if (S_ISFIFO(mode)) return "pipe";
  return "other";
}

TreeState StateOfTree(const fs::path& root, const DescribeEntry& describe) {
  TreeState state;
  state["."] = describe(root);
  std::error_code error;
  // The error_code overloads end the walk at the first failure instead of throwing, so an
  // unreadable folder yields a partial state. The default options never descend into a linked
  // folder.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    state[it->path().lexically_relative(root).string()] = describe(it->path());
  }
  return state;
}

std::vector<std::string> TreeDifferences(const TreeState& before, const TreeState& after) {
  std::vector<std::string> changed;
  for (const auto& [name, state] : before) {
    const auto found = after.find(name);
    // A name absent from after reads as "missing", which gives a line such as "a/b: file =>
    // missing".
    const std::string now = found == after.end() ? "missing" : found->second;
    if (now != state) changed.push_back(name + ": " + state + " => " + now);
  }
  for (const auto& [name, state] : after) {
    if (before.count(name) == 0) changed.push_back(name + ": new " + state);
  }
  return changed;
}

}  // namespace testsupport
