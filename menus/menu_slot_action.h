// Loading and saving the slot selected in the save-state menu.
#pragma once

// is_save 1 saves, 0 loads; the request's result (nonzero when accepted),
// which also closes the open menu. Refusals go to the on-screen messages.
int menu_savestate_slot_action(int is_save);
