// One post-mortem writer at a time (last-run report, freeze and crash
// dumps): they share static buffers with their stack walks and may be
// reached from several threads at once.
#pragma once

// 1 when the caller now owns the guard; 0 for a fault inside the caller's
// own report, or when another thread's report did not end in time.
int diag_report_guard_take();
void diag_report_guard_release();
