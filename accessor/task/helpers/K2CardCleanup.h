#pragma once

#include <set>

#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class XpRootedTree;

// What an export clears from the camera before it writes. The export holds
// the camera's mutexes, so no other writer of this program is at work on
// the card. A folder is reached only through the card's tree: one that is a
// link, or lies through one, is left alone. Only regular files with one
// name are removed, by their entry in that folder; a link is never
// followed.

// Removes every hidden partial copy of a pending file that a run of this
// user made (its name carries the user's mark, XpPendingFile::
// IsOwnTempName) in folder and that no living writer holds, whatever its
// age. A file that only has the shape of a temporary or of a write probe
// stays: nothing tells it was made here. kXpOk when the folder was listed
// whole and each of them is gone or held; else the first error (the seam
// keeps the call), the others still removed. A folder that is gone or a
// link is left alone.
[[nodiscard]] XpResult K2RemovePendingTemporaries(const XpRootedTree& card, const XpString& folder);

// Removes the files of folder that an export writes ("QMVS" pictures,
// "QMVM" movies and their ".THM" thumbnails, any letter case) whose DCF
// file number is not in recorded; the camera's own files are never
// touched; *removed gets the number of files removed. A folder that could
// not be opened or listed whole is an error (the seam keeps the call that
// failed) and nothing is removed; so is a file that could not be removed,
// after the others went. A folder that is gone or a link is left alone.
[[nodiscard]] XpResult K2RemoveUnrecordedExports(const XpRootedTree& card, const XpString& folder,
                                                 const std::set<int32_t>& recorded, size_t* removed);
