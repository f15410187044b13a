#pragma once

#include <cstdint>

#include "imaging/tags/XpTiffTagData.h"

// An entry whose type code is no TIFF type: nobody knows how many bytes its
// value has or whether its field is the value or an offset. It is kept as
// it stood, so that a rewrite loses nothing: the writer puts back the type
// code, the count and the 4 field bytes as read, in the block's order.
// As a value it shows the 4 field bytes as UNDEFINED; its type code is
// kXpTiffTypeUnknown.
class XpTiffTagDataUnknownType : public XpTiffTagData<XpTiffTagTypeUndefined> {
 public:
  static constexpr uint32_t kFieldBytes = 4;

  // The entry with its 4 field bytes as they stand in the block; null when
  // memory ran out.
  static XpTiffTagDataUnknownType* Create(uint16_t tag, uint16_t fileType, uint32_t fileCount,
                                          const uint8_t* field);

  uint16_t GetType() const override { return kXpTiffTypeUnknown; }
  XpTiffTagDataBase* Clone() const override;

  // The type code and the count of the entry as read.
  uint16_t GetFileType() const { return fileType_; }
  uint32_t GetFileCount() const { return fileCount_; }

 protected:
  XpTiffTagDataUnknownType(uint16_t tag, uint16_t fileType, uint32_t fileCount);

 private:
  uint16_t fileType_;
  uint32_t fileCount_;
};
