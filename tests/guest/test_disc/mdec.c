/* The picture file of the disc: MDEC set-up words (scale and quantisation
   tables) then one decode command for 15-bit output, made at build time.
   Read through the BIOS's "cdrom:" device, fed to the MDEC by DMA channel 0
   and taken out by channel 1, which go to VRAM column by column. */
#include "../bios_kernel_calls.h"
#include "test_disc.h"

#define MDEC_COMMAND IO32(0xBF801820u)
#define MDEC_CONTROL IO32(0xBF801824u)
#define PICTURE_FILE "cdrom:\\PICTURE.MDC;1"
#define FILE_BYTES 8192
#define MACROBLOCK_WORDS 128 /* 16x16 15-bit pixels */
#define MACROBLOCKS (PICTURE_SIZE / 16 * PICTURE_SIZE / 16)

static uint32_t file_words[FILE_BYTES / 4];
static uint32_t decoded[MACROBLOCKS * MACROBLOCK_WORDS];

static void feed(const uint32_t* words, uint32_t count) {
  MEMORY_BARRIER();
  DMA_MADR(0) = RAM_ADDRESS(words);
  DMA_BCR(0) = count;
  DMA_CHCR(0) = 0x01000201u;
  dma_wait(0);
}

/* Word 0 counts the set-up words that follow; the decode command and its
   data come after them. */
int mdec_show_picture(void) {
  int fd = k_open(PICTURE_FILE, 1);
  if (fd < 0) return -1;
  const int bytes = k_read(fd, file_words, FILE_BYTES);
  k_close(fd);
  const uint32_t setup = file_words[0];
  const uint32_t* decode = &file_words[1 + setup];
  const uint32_t decode_words = 1 + (decode[0] & 0xFFFFu);
  if (bytes <= 0 || (1 + setup + decode_words) * 4 > (uint32_t)bytes) return -2;

  MDEC_CONTROL = 0x80000000u; /* reset */
  MDEC_CONTROL = 0x60000000u; /* DMA in and out */
  DPCR = DPCR | 0x00000088u;  /* channels 0 and 1 */
  feed(&file_words[1], setup);
  /* The input first, as the libraries order it; channel 1 then takes the
     macroblocks as the decoder makes them. */
  feed(decode, decode_words);
  DMA_MADR(1) = RAM_ADDRESS(decoded);
  DMA_BCR(1) = (MACROBLOCKS * MACROBLOCK_WORDS / 32u) << 16 | 32u;
  DMA_CHCR(1) = 0x01000200u;
  dma_wait(1);

  for (uint32_t m = 0; m < MACROBLOCKS; ++m) {
    const uint32_t column = m / (PICTURE_SIZE / 16), row = m % (PICTURE_SIZE / 16);
    gpu_upload(PICTURE_X + 16 * column, PICTURE_Y + 16 * row, 16, 16, &decoded[m * MACROBLOCK_WORDS]);
  }
  k_printf("mdec: %d bytes, output %08x, vram %08x\n", bytes, crc32_update(0, decoded, sizeof decoded),
           gpu_vram_crc(PICTURE_X, PICTURE_Y, PICTURE_SIZE, PICTURE_SIZE));
  return 0;
}
