/* The DMA list program: clears an ordering table with channel 6, links two
   fill packets into it, sends the table to the GPU with a channel-2 list and
   reads the channel back right after the store that started it; then sends a
   list that links to itself. Results go to 0x80180000. */
#include <stdint.h>

#define IO32(address) (*(volatile uint32_t*)(address))
#define DMA_MADR(n) IO32(0xBF801080u + 16u * (n))
#define DMA_BCR(n) IO32(0xBF801084u + 16u * (n))
#define DMA_CHCR(n) IO32(0xBF801088u + 16u * (n))
#define DPCR IO32(0xBF8010F0u)
#define DICR IO32(0xBF8010F4u)
#define I_STAT IO32(0xBF801070u)
#define GP0 IO32(0xBF801810u)

#define OT_ENTRIES 4
/* DMA reads and writes RAM behind the compiler's back. */
#define MEMORY_BARRIER() __asm__ volatile("" ::: "memory")
#define RAM(address) ((uint32_t)(address) & 0x1FFFFFu)

static uint32_t ot[OT_ENTRIES];
static uint32_t fills[2][4];
static uint32_t loop_packet;

static volatile uint32_t* const results = (volatile uint32_t*)0x80180000u;

/* Links a packet of `words` words in front of what ot[slot] points at. */
static void add_packet(int slot, uint32_t* packet, uint32_t words) {
  packet[0] = (words << 24) | (ot[slot] & 0xFFFFFFu);
  ot[slot] = RAM(packet);
}

static void fill(uint32_t* packet, uint32_t colour, uint32_t x, uint32_t y) {
  packet[1] = 0x02000000u | colour;
  packet[2] = (y << 16) | x;
  packet[3] = (8u << 16) | 16u;
}

void dma_list_main(void) {
  GP0 = 0xE3000000u;
  GP0 = 0xE4000000u | (511u << 10) | 1023u;
  DPCR = DPCR | 0x08000800u; /* channels 2 and 6 */
  DICR = 0x00840000u;        /* master and channel 2 interrupt enables */

  /* The table runs from ot[3] down to ot[0], which ends the list. */
  DMA_MADR(6) = RAM(&ot[OT_ENTRIES - 1]);
  DMA_BCR(6) = OT_ENTRIES;
  DMA_CHCR(6) = 0x11000002u;
  MEMORY_BARRIER();
  results[0] = ot[0];

  fill(fills[0], 0x0000FFu, 32, 16);
  fill(fills[1], 0x00FF00u, 64, 16);
  add_packet(2, fills[0], 3);
  add_packet(1, fills[1], 3);

  MEMORY_BARRIER();
  DMA_MADR(2) = RAM(&ot[OT_ENTRIES - 1]);
  DMA_BCR(2) = 0;
  DMA_CHCR(2) = 0x01000401u;
  results[1] = DMA_CHCR(2);
  results[2] = DMA_MADR(2);
  results[3] = I_STAT;

  loop_packet = RAM(&loop_packet);
  MEMORY_BARRIER();
  DMA_MADR(2) = RAM(&loop_packet);
  DMA_CHCR(2) = 0x01000401u;
  results[4] = DMA_CHCR(2);
  results[5] = DMA_MADR(2);
  results[6] = RAM(&loop_packet);
  results[7] = 0x600DF00Du;
}
