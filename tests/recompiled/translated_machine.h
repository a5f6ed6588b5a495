// A freshly reset machine whose dispatcher finds the translated code the test
// links: the game module's lookups installed in the machine's table.
#pragma once

#include "recompiled/recompiled.h"
#include "tests/core/machine_fixture.h"

class TranslatedMachineTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    recompiled_install_hooks();
  }
};
