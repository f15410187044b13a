#pragma once

// The readers' byte budget, which the movie plug-ins share: it is defined
// beside their interface, where both sides see it.
#include "outside/plugins/include/XpReaderByteBudget.h"
