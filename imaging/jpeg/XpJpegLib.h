#pragma once

// The system libjpeg (IJG API 62) with the BGR pixel order of this system's
// pixmaps. jpeglib.h needs FILE and size_t declared before it; jerror.h
// needs the library's configuration from it, or its message codes (those
// of arithmetic coding among them) are not the library's.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

#if JPEG_LIB_VERSION != 62
#error "libjpeg with API version 62 is required"
#endif
#ifndef JCS_EXTENSIONS
#error "libjpeg with the extended colour spaces (JCS_EXT_BGR) is required"
#endif
