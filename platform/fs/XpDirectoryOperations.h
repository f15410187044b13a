#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fs/IXpFileOpProgressObserver.h"
#include "platform/result/XpResult.h"
#include "platform/text/XpString.h"

class XpTreeFolder;

// Creating, testing and removing folders.

// The index of the first ch in text at or after start; -1 when there is
// none or start is not inside text.
int32_t XpFindCharFrom(int32_t start, const XpString& text, char16_t ch);

// mkdir(path, 0777). A path that does not begin with '/' is refused with
// kXpErrPathNotFound. EEXIST gives kXpErrAlreadyExists, ENOENT
// kXpErrPathNotFound, EACCES, EPERM and EROFS kXpErrAccessDenied; any other
// failure kXpErrCreateDirFailed when the parent folder exists, else
// kXpErrPathNotFound.
[[nodiscard]] XpResult XpCreateDirectory(const XpString& path);
// Creates every missing level of path after its leading '/'; a path without
// it gives kXpErrCreateDirFailed. An existing level counts as made; any
// other failure ends the walk with its code. The result is that of the full
// path, so an existing folder gives kXpErrAlreadyExists.
[[nodiscard]] XpResult XpCreateDirectoryTree(const XpString& path);

// True for a folder that can be enumerated and has no entries.
bool XpIsDirectoryEmpty(const XpString& path);
// True when a file can be made in the existing folder dir: a new
// ".%08x.tmp" is created and deleted again, or an existing one that is not
// read-only opens for reading and writing.
bool XpIsDirectoryWritable(const XpString& dir);
// The same for the folder that folder holds, relative to its descriptor:
// a probe is made with O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK and
// removed again; an existing one is opened with O_NOFOLLOW | O_NONBLOCK and
// judged by fstat, so a link is never followed and a pipe or a device never
// waited on. An entry of the probe's name is never removed, whatever it
// is: nothing in a name tells a probe of this program from a file that has
// its shape. One that is no regular file of the folder's own with one name
// (a link, a pipe, a socket, a device, a second name of a file, an entry
// mounted from another file system) is never opened and is passed over for
// the next name.
bool XpIsFolderWritable(const XpTreeFolder& folder);
// Whether name (a leaf) is a probe's: "." + eight lower-case hexadecimal
// digits + ".tmp".
bool XpIsProbeName(std::string_view name);

// Permanently through XpRemoveDirectoryTree, or to the recycle bin through
// XpDeleteWithProgress; a folder sent to the recycle bin without
// withContents must be empty (XpIsDirectoryEmpty), else kXpErrDirNotEmpty.
[[nodiscard]] XpResult XpRemoveDirectory(const XpString& path, bool withContents, bool toRecycleBin,
                                         bool asList, IXpFileOpProgressObserver* observer);

// Flushes the folder to the medium, so that the renames and removals made in
// it last across a power cut; with withFiles first every plain file directly
// in it, data and metadata. A folder of a file system that keeps nothing to
// flush for folders (EINVAL) counts as flushed. The first failure ends the
// walk, with its result.
[[nodiscard]] XpResult XpSyncDirectory(const XpString& path, bool withFiles);

// Whether a folder's sync follows a link at its path.
enum class XpFolderLink { kFollow, kRefuse };
// Flushes the folder at path (UTF-8, with or without the closing '/') to
// the medium, so that the renames and removals made in it last; a file
// system that keeps nothing to flush for folders (EINVAL) counts as
// flushed. With kRefuse a link at path fails (ELOOP) instead of being
// followed.
[[nodiscard]] XpResult XpSyncFolder(const char* path, XpFolderLink link = XpFolderLink::kFollow);

// Waits once until everything written to the file system that holds path
// (a file or a folder) is on the medium: the data of every file, the names
// made, renamed and removed, and the folders. One wait stands in for an
// XpSyncDirectory with its files of every folder there.
[[nodiscard]] XpResult XpSyncFileSystem(const XpString& path);
