#pragma once

#include <cstdint>

#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

// The code a task ends with when this thread's failure record
// (XpSysFailure.h) tells what went wrong, so that the box the code picks
// says what the failure line says. Each gives code back when it is kXpOk or
// the record tells nothing more specific.

// Whether a failure with code, or with the system's error, means the disk
// or card it wrote to is full.
bool K2IsFullFailure(XpResult code, int error);

// A failure on the camera mounted at root: kK2ErrCameraGone when root is
// no longer a mount point (or the system says the device is gone; a card
// that fails its calls while mounted is not gone), kK2ErrCameraFull
// when the card is full, kK2ErrFolderNotWritable (a file is read-only) when
// the card refused the write.
[[nodiscard]] XpResult K2CardFailureCode(XpResult code, const XpString& root);

// A folder the camera mounted at root would not make: gone and full as
// K2CardFailureCode; kXpErrCreateDirFailed, whose box names a read-only
// destination, when the card refused the write or an entry was refused for
// what it is (its own box names it); kXpErrGeneric for any other cause.
[[nodiscard]] XpResult K2CardFolderFailureCode(const XpString& root);

// A failure of the album database of the camera mounted at root: gone and
// full as K2CardFailureCode, kK2ErrAlbumDatabaseWrite when the failing call
// wrote to the card.
[[nodiscard]] XpResult K2AlbumDatabaseFailureCode(XpResult code, const XpString& root);

// A commit of the album database of the camera mounted at root that failed
// with commitCode: gone as K2CardFailureCode, kK2ErrCameraFull when the
// card is full, else kK2ErrAlbumDatabaseWrite (a commit writes).
[[nodiscard]] XpResult K2CommitFailureCode(int32_t commitCode, const XpString& root);

// A failure to write a file on the PC: diskFullCode when the disk is full,
// kK2ErrFolderNotWritable when the write was refused.
[[nodiscard]] XpResult K2PcFailureCode(XpResult code, XpResult diskFullCode);

// A folder on the PC that could not be made (code, from the folder
// operations): kXpErrCreateDirFailed, whose box names a read-only
// destination, only when the system refused it; diskFullCode when the disk
// is full; kXpErrGeneric for any other cause.
[[nodiscard]] XpResult K2PcFolderFailureCode(XpResult code, XpResult diskFullCode);
