# Entry of the DMA list program: set up the stack, run dma_list_main, then
# spin at dma_list_done while the runner looks at video memory.
    .set noreorder
    .section .text.start, "ax"
    .globl _start
    .type _start, @function
_start:
    la      $sp, _stack_top
    jal     dma_list_main
    nop
    .globl dma_list_done
dma_list_done:
    b       dma_list_done
    nop
    .size _start, . - _start
