#pragma once

#include <cstdint>

#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class XpRootedTree;

// The marker file that an export leaves on the camera: its text names the
// folder that received the pictures, as a path from the volume's root.
inline constexpr const char16_t* kK2TransferMarkerName = u"TRANS.TXT";
// A marker names one DCF folder ("/DCIM/100ZXDCF"); a larger file is not one
// of ours and is not read.
inline constexpr int64_t kK2MaxTransferMarkerBytes = 64;

// Writes TRANS.TXT into the card's root holding "/" + the marked path
// relative to its volume's root, without one trailing '/', as UTF-8 bytes
// with no line end. The text is staged in a new file of its own name in the
// temporary folder, which is deleted again whatever happens; an existing
// marker is removed first (the entry itself, never what it points to). The
// staging failure, the removal's refusal or the copy's result is the result.
[[nodiscard]] XpResult K2WriteTransferMarker(const XpRootedTree& card, const XpString& markedPath);
// The same, staged in stagingFolder.
[[nodiscard]] XpResult K2WriteTransferMarker(const XpRootedTree& card, const XpString& markedPath,
                                             const XpString& stagingFolder);

// Deletes the card's TRANS.TXT (the entry itself) and flushes the root, so
// that the marker stays gone across a pulled card; the first failure is the
// result. *removed (when given) tells whether the entry went, so that a
// failure after it was the flush's.
[[nodiscard]] XpResult K2RemoveTransferMarker(const XpRootedTree& card, bool* removed = nullptr);

// The path of the card's TRANS.TXT.
XpString K2TransferMarkerPath(const XpRootedTree& card);

// Reads the card's TRANS.TXT: *marked gets the folder it names, with its
// trailing '/'; empty when there is no marker or it is empty (it names the
// root). The marker must be a regular file with one name and of at most
// kK2MaxTransferMarkerBytes, and its text "/DCIM/" and a DCF folder's name,
// as K2WriteTransferMarker writes it for a DCF folder. Anything else is
// refused: the refusal names the marker and why for the failure line
// (XpSysFailureSuffix) and is the result.
[[nodiscard]] XpResult K2ReadTransferMarker(const XpRootedTree& card, XpString* marked);

// The folder the card's marker names, when it is a real folder below the
// card: *folder gets it, with its trailing '/'. Empty when there is nothing
// to clear (no marker, the root, or a folder that is not there). A marker
// that K2ReadTransferMarker refuses, or a folder that is a link, lies
// through one, or is not a folder, is refused as it does.
[[nodiscard]] XpResult K2FindMarkedFolder(const XpRootedTree& card, XpString* folder);

// The marker's text for markedPath.
XpString K2TransferMarkerText(const XpString& markedPath);
