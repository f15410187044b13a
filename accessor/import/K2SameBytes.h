#pragma once

#include "platform/fs/XpSysCalls.h"

// Whether the two open files hold the same bytes: second a regular file of
// first's size, read to its end through calls. A read that fails counts as
// a difference.
bool K2SameBytes(XpSysCalls& calls, int first, int second);
