/*
 * Builds and copies entries whose type code is no TIFF type, holding their 4 field bytes as a
 * 4-element UNDEFINED value beside the type code and count read from the file.
 */
#include "imaging/tags/XpTiffTagDataUnknownType.h"

#include <cstring>
#include <new>

XpTiffTagDataUnknownType::XpTiffTagDataUnknownType(uint16_t tag, uint16_t fileType,
                                                   uint32_t fileCount)
    : XpTiffTagData<XpTiffTagTypeUndefined>(tag, kFieldBytes),
      fileType_(fileType),
      fileCount_(fileCount) {}

XpTiffTagDataUnknownType* XpTiffTagDataUnknownType::Create(uint16_t tag, uint16_t fileType,
                                                           uint32_t fileCount,
                                                           const uint8_t* field) {
  auto* value = new (std::nothrow) XpTiffTagDataUnknownType(tag, fileType, fileCount);
  // A value whose buffer could not be allocated is deleted, so a non-null result always holds the
  // 4 copied field bytes.
  if (value != nullptr && !value->HasBuffer()) {
    delete value;
    return nullptr;
  }
  if (value != nullptr) {
    std::memcpy(value->GetData(), field, kFieldBytes);
  }
  return value;
}

XpTiffTagDataBase* XpTiffTagDataUnknownType::Clone() const {
  // The copy takes this value's own bytes as its field, so it keeps the same type code, count and
  // bytes.
  return Create(GetTag(), fileType_, fileCount_, GetData());
}
