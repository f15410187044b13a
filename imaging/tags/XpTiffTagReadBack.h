#pragma once

#include "imaging/tags/XpTiffTagManager.h"
#include "platform/fs/XpAbstractFile.h"
#include "platform/result/XpResult.h"

// The check every tag rewrite makes of what it wrote: the tree it wrote
// (after Write, which sorts it) against the tree that reads back from the
// result. A rewrite that fails the check is refused and its result dropped.

// Whether every value of written reads back the same from read: the same
// top-level IFDs, and in each IFD the same entries with the same type,
// count and bytes, a sub-IFD value holding the same IFDs in turn. A maker
// note without anything in it is not written, and is not looked for.
bool XpTiffTagsReadBackSame(const XpTiffTagManager& written, const XpTiffTagManager& read);

// Parses the TIFF block at the file's current position, its maker note in
// the form written holds it, and compares it with written. kXpOk when it
// reads back the same; kXpErrImaging when it does not or does not parse.
[[nodiscard]] XpResult XpTiffCheckReadBack(XpAbstractFile& file, const XpTiffTagManager& written);
