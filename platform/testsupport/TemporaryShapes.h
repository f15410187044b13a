#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

// A mark's shape (XpTemporaryMark) that is not the current user's.
std::string ForeignTemporaryMark();

// Plants in folder an entry of every shape of a temporary or leftover the
// program uses or used, none of them made by it: pending files' names of
// earlier builds and of this build with another user's mark, write probes,
// staged and re-encoded copies, export run folders of earlier builds and of
// another user, as files, and some as a link, a pipe or a folder. What
// each entry is, by name (EntriesNow).
std::map<std::string, std::string> PlantTemporaryShapes(const std::filesystem::path& folder);

// What each entry of planted is in folder now: its type and its bytes, its
// link's target or, for a folder, what it holds; "missing" when gone.
std::map<std::string, std::string> EntriesNow(const std::filesystem::path& folder,
                                              const std::map<std::string, std::string>& planted);

}  // namespace testsupport
