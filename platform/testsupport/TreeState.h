#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// What a tree looked like: each entry's description by its path relative to
// the tree's root ("." for the root itself).
using TreeState = std::map<std::string, std::string>;

// Describes one entry of a tree; it must not follow a link or open anything
// but a regular file.
using DescribeEntry = std::function<std::string(const std::filesystem::path&)>;

// "file", "folder", "link", "pipe" or "other", for an entry's description.
std::string EntryTypeName(mode_t mode);

// root and every entry below it, walked without following a link.
//
// Example: nothing outside the card changed during a run.
//
//   const TreeState before = StateOfTree(outside, Describe);
//   Run();
//   EXPECT_THAT(TreeDifferences(before, StateOfTree(outside, Describe)), IsEmpty());
TreeState StateOfTree(const std::filesystem::path& root, const DescribeEntry& describe);

// The entries whose description differs, each as "name: before => after",
// then the new ones as "name: new after".
std::vector<std::string> TreeDifferences(const TreeState& before, const TreeState& after);

}  // namespace testsupport
