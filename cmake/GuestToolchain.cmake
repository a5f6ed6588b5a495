# Guest (MIPS R3000A) programs built with the mipsel cross toolchain.
# Filled in by the guest toolchain work.
