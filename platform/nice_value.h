// Internal: how the priority levels map onto Linux nice values, shared by
// threads and child processes.
#pragma once

#include "platform/platform.h"

namespace VarnlodeV4 {

int nice_value_of(PlatformPriority priority);

}  // namespace VarnlodeV4
