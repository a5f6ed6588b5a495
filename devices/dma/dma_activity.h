// The DMA work in progress, which the bus and translated code's RAM stores read.
#pragma once

#include "core/mem/access_watch.h"
