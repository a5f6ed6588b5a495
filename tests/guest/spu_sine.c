/* The SPU sine program: encodes one period of a sine as a looping ADPCM
   block, uploads it through DMA channel 4 to sound RAM at 0x1000, and keys
   voice 0 on at unity pitch (44100 / 28 = 1575 Hz) with full volumes. The
   block's RAM address and the channel's address after the start go to
   0x80180000. */
#include <stdint.h>

#define SPU_REG(offset) (*(volatile uint16_t*)(0xBF801C00u + (offset)))
#define IO32(address) (*(volatile uint32_t*)(address))
#define DMA_MADR(n) IO32(0xBF801080u + 16u * (n))
#define DMA_BCR(n) IO32(0xBF801084u + 16u * (n))
#define DMA_CHCR(n) IO32(0xBF801088u + 16u * (n))
#define DPCR IO32(0xBF8010F0u)
/* DMA reads RAM behind the compiler's back. */
#define MEMORY_BARRIER() __asm__ volatile("" ::: "memory")

/* round(7 * sin(2 pi k / 28)): filter 0 and shift 0 make each nibble n the
   sample n * 4096. */
static const int8_t sine[28] = {0,  2,  3,  4,  5,  6,  7,  7,  7,  6,  5,  4,  3,  2,
                                0, -2, -3, -4, -5, -6, -7, -7, -7, -6, -5, -4, -3, -2};

static void spu_write(uint32_t offset, uint16_t value) { SPU_REG(offset) = value; }

static volatile uint32_t* const results = (volatile uint32_t*)0x80180000u;

void spu_sine_main(void) {
  static uint32_t words[4];
  uint8_t* block = (uint8_t*)words;
  block[0] = 0x00;  /* filter 0, shift 0 */
  block[1] = 0x07;  /* loop start, loop end, repeat: the block loops on itself */
  for (int i = 0; i < 14; ++i)
    block[2 + i] = (uint8_t)((sine[2 * i] & 0xF) | ((sine[2 * i + 1] & 0xF) << 4));

  spu_write(0x1AA, 0x0020);      /* SPUCNT: off, transfers by DMA write */
  spu_write(0x1A6, 0x1000 / 8);  /* transfer address */
  MEMORY_BARRIER();
  DPCR = DPCR | 0x00080000u;     /* channel 4 */
  DMA_MADR(4) = (uint32_t)words & 0x1FFFFFu;
  DMA_BCR(4) = (1u << 16) | 4u;  /* one block of four words */
  DMA_CHCR(4) = 0x01000201u;     /* from RAM, in blocks, start */
  results[0] = (uint32_t)words & 0x1FFFFFu;
  results[1] = DMA_MADR(4);

  spu_write(0x000, 0x3FFF);      /* voice 0 volume left and right */
  spu_write(0x002, 0x3FFF);
  spu_write(0x004, 0x1000);      /* pitch: one input sample per output sample */
  spu_write(0x006, 0x1000 / 8);  /* start address */
  spu_write(0x008, 0x00FF);      /* attack rate 0, slow decay, sustain level 15 */
  spu_write(0x00A, 0x1FC0);      /* sustain rate 127: the level holds */
  spu_write(0x180, 0x3FFF);      /* main volume */
  spu_write(0x182, 0x3FFF);
  spu_write(0x1AA, 0x8000);      /* SPU on */
  spu_write(0x188, 0x0001);      /* key on voice 0 */
}
