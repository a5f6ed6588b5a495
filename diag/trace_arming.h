// Start-up arming of the parity and device-event traces from
// PSX_PARITY_TRACE, PSX_PARITY_TCB, PSX_PARITY_TRIGGER, PSX_PARITY_WATCH and
// PSX_DEVTRACE.
#pragma once

void diag_traces_arm_from_environment();
