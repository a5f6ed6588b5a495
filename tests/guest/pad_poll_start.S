# Entry of the pad poll program: one frame's exchange with the pad on port 1
# per run from _start, then a spin at pad_poll_done where the runner stops.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    jal     pad_poll_main
    nop
    .globl pad_poll_done
pad_poll_done:
    b       pad_poll_done
    nop
    .size _start, . - _start
