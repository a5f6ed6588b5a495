# Entry of the SPU sine program: set up the stack, run spu_sine_main, then
# spin at spu_sine_done while the runner listens to the SPU.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    jal     spu_sine_main
    nop
    .globl spu_sine_done
spu_sine_done:
    b       spu_sine_done
    nop
    .size _start, . - _start
