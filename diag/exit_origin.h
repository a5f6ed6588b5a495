// How the run ended, reported beside the last-run report's reason.
#pragma once

// The way the run ended ("unknown" until recorded); callers pass texts that
// live for the whole run, a null text is ignored.
void psx_set_exit_origin(const char* text);
const char* psx_exit_origin();
