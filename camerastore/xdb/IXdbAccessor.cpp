#include "camerastore/xdb/IXdbAccessor.h"

namespace XdbAccessor {

IXdbAccessor::~IXdbAccessor() = default;

XpString IXdbAccessor::GetStoreIdentity() { return XpString(); }

}  // namespace XdbAccessor
