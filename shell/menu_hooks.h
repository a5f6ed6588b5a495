// What the in-game menus reach of the shell, filled at start-up.
#pragma once

void shell_install_menu_hooks();
// After a modal loop: frame generation may blend again (its presents held
// blending off).
void shell_end_modal_presentation();
