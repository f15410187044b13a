#pragma once

#include <cstdint>

#include "platform/text/XpString.h"

// The open album database's own identifier (see XdbConnection.h for the
// connection and its threading rule): 0 with *identity set, "" for a
// database that has none yet; -7 when the script throws or no machine
// runs, *identity then "".
int32_t XdbGetStoreIdentity(XpString* identity);
