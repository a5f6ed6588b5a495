# Entry of the hello guest program: set up the stack, run hello_main, then
# spin at hello_done so a runner can stop on a known PC.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    jal     hello_main
    nop
    .globl hello_done
hello_done:
    b       hello_done
    nop
    .size _start, . - _start
