#pragma once

#include <cstdint>

#include "platform/fs/XpAbstractFile.h"

// The bytes of LZW data in the images of the GIF at offset: the sub-blocks
// of every image up to the trailer, or up to where the block structure
// ends or breaks. What pays for a GIF's pixels: its colour maps, its
// extensions (comments among them) and whatever follows its blocks buy
// nothing. The walk reads the file through a buffer of its own and seeks
// back to where the file stood; a failing read ends it as the end of the
// file does.
uint64_t XpGifDataBytes(XpAbstractFile& file, int64_t offset);
