// What the in-game menus reach of the shell, filled at start-up.
#pragma once

void shell_install_menu_hooks();
