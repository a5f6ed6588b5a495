// The crash dump beside the last-run report: a freeze dump of wedge kind
// "fatal", written at most once per run by the fatal paths.
#pragma once

void diag_write_crash_dump(const char* reason);
