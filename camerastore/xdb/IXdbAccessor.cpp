#include "camerastore/xdb/IXdbAccessor.h"

#include <memory>

#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"

namespace XdbAccessor {

IXdbAccessor::~IXdbAccessor() = default;

XpString IXdbAccessor::GetStoreIdentity() { return XpString(); }

std::vector<XdbContentNumber> IXdbAccessor::GetContentNumbers() {
  std::vector<XdbContentNumber> numbers;
  const std::unique_ptr<IContentList> contents(GetAllContents());
  for (int32_t index = 0; contents && index < contents->GetCount(); ++index) {
    const IContentInfo* content = contents->GetAt(index);
    numbers.push_back({content->GetFolderNumber(), content->GetFileNumber()});
  }
  return numbers;
}

}  // namespace XdbAccessor
