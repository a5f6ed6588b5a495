// Start-up: fills the machine's table of what it reports to the diagnostics
// (core/hooks/diagnostics.h).
#pragma once

void diag_install_hooks();
