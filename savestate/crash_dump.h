// The crash dump beside the last-run report, written at most once per run.
#pragma once

void diag_write_crash_dump(const char* reason);
