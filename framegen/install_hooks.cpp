#include "framegen/framegen.h"

void framegen_install_hooks() {
  framegen_hooks.framegen_blend_active = framegen_blend_active;
  framegen_hooks.framegen_set_blend_hold = framegen_set_blend_hold;
}
