// The display keys of the settings store reach the renderer, the window and
// presentation through the same environment variables a player can set.
#pragma once

// Copies the non-empty display keys of shell_port_settings() into the
// environment, sets the post-processing preset of the chosen style, and
// defaults the fill switch to "1".
void shell_export_display_env();
