// The table the GTE's widescreen queries read.
#include "gpu/widescreen/ws_gte_link.h"

WsGteLink ws_gte_link;
