// The program's first step: every subsystem that a lower layer calls up into
// fills that layer's hooks here, before anything runs.
#pragma once

void shell_install_subsystem_hooks();
// The shell's own part: its netplay session, presenter and mod policies.
void shell_install_hooks();
