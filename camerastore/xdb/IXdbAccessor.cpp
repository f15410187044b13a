/*
 * Default bodies for the accessor interface. The content numbers come from a walk over
 * GetAllContents, and the highest number within bounds is picked from GetContentNumbers, so an
 * implementation that overrides only GetContentNumbers changes both answers.
 */
#include "camerastore/xdb/IXdbAccessor.h"

#include <memory>
#include <utility>

#include "camerastore/xdb/IContentInfo.h"
#include "camerastore/xdb/IContentList.h"

namespace XdbAccessor {

IXdbAccessor::~IXdbAccessor() = default;

XpString IXdbAccessor::GetStoreIdentity() { return XpString(); }

std::vector<XdbContentNumber> IXdbAccessor::GetContentNumbers() {
  std::vector<XdbContentNumber> numbers;
  // A null list gives an empty vector, since the loop condition tests it first.
  const std::unique_ptr<IContentList> contents(GetAllContents());
  for (int32_t index = 0; contents && index < contents->GetCount(); ++index) {
    const IContentInfo* content = contents->GetAt(index);
    numbers.push_back({content->GetFolderNumber(), content->GetFileNumber()});
  }
  return numbers;
}

XdbContentNumber IXdbAccessor::GetHighestContentNumber(const XdbContentNumberBounds& bounds) {
  XdbContentNumber highest;
  for (const XdbContentNumber& number : GetContentNumbers()) {
    const bool within = number.folder >= bounds.lowFolder && number.folder <= bounds.highFolder &&
                        number.file >= bounds.lowFile && number.file <= bounds.highFile;
    // Pairs compare folder first, then file: (101, 1) beats (100, 9). highest starts at {0, 0}, so
    // a number within bounds that does not exceed {0, 0} leaves {0, 0}.
    if (within && std::pair(number.folder, number.file) > std::pair(highest.folder, highest.file)) {
      highest = number;
    }
  }
  return highest;
}

}  // namespace XdbAccessor
