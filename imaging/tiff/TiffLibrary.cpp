/*
 * Opens a shared library by name and fills a TiffLibrary with libtiff entry points looked up one
 * by one, yielding either a fully bound object or a default one whose IsLoaded is false; Default
 * keeps one such object per process, built on first use.
 */
#include "imaging/tiff/TiffLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "platform/process/XpLookUpFunction.h"

namespace {

// Stores the lookup result in entry even when it is null, and reports whether it was found.
template <typename Fn>
bool Bind(void* module, const char* name, Fn& entry) {
  entry = XpLookUpFunction<Fn>(module, name);
  return entry != nullptr;
}

}  // namespace

TiffLibrary TiffLibrary::Load(const char* soname) {
  TiffLibrary bound;
  // A null soname is refused because dlopen of null would return the running program itself.
  void* module = soname != nullptr ? dlopen(soname, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (module == nullptr) {
    return TiffLibrary();
  }
  const bool complete =
      Bind(module, "TIFFClose", bound.close) && Bind(module, "TIFFGetField", bound.getField) &&
      Bind(module, "TIFFRGBAImageOK", bound.rgbaImageOK) &&
      Bind(module, "_TIFFmalloc", bound.tiffMalloc) && Bind(module, "_TIFFfree", bound.tiffFree) &&
      Bind(module, "TIFFRGBAImageBegin", bound.rgbaImageBegin) &&
      Bind(module, "TIFFRGBAImageGet", bound.rgbaImageGet) &&
      Bind(module, "TIFFRGBAImageEnd", bound.rgbaImageEnd) &&
      Bind(module, "TIFFClientOpen", bound.clientOpen) &&
      Bind(module, "TIFFSetErrorHandler", bound.setErrorHandler) &&
      Bind(module, "TIFFSetWarningHandler", bound.setWarningHandler) &&
      Bind(module, "TIFFNumberOfStrips", bound.numberOfStrips) &&
      Bind(module, "TIFFNumberOfTiles", bound.numberOfTiles) &&
      Bind(module, "TIFFIsTiled", bound.isTiled) &&
      Bind(module, "TIFFReadScanline", bound.readScanline) &&
      Bind(module, "TIFFScanlineSize", bound.scanlineSize) &&
      Bind(module, "TIFFReadEncodedStrip", bound.readEncodedStrip);
  if (!complete) {
    // Nothing may call through a partial binding.
    return TiffLibrary();
  }
  bound.setErrorHandler(nullptr);
  bound.setWarningHandler(nullptr);
  bound.loaded_ = true;
  return bound;
}

const TiffLibrary& TiffLibrary::Default() {
  static std::once_flag once;
  static TiffLibrary library;
  // call_once makes concurrent first callers wait for a single Load; a failed load is kept and
  // never retried.
  std::call_once(once, [] { library = Load(kDefaultSoname); });
  return library;
}
