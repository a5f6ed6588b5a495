// Save states: the format, the slots, the requests and their executor, the
// menu's state and the entry points of absent features. The machine reaches
// the safe points through core/hooks/savestate.h; a state is made of the
// sections of core/state/section_ids.h.
#pragma once

#include "core/hooks/savestate.h"
#include "core/state/section_ids.h"
#include "savestate/absent_features.h"
#include "savestate/install_hooks.h"
#include "savestate/menu_state.h"
#include "savestate/requests.h"
#include "savestate/selfcheck.h"
#include "savestate/selfcheck_digest.h"
#include "savestate/slots.h"
#include "savestate/state_format.h"
