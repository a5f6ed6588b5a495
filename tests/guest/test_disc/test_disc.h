/* The bundled test disc's program: what its parts share. Each part reports
   its milestone through the kernel's printf as a checksum of what it made. */
#ifndef TEST_DISC_H
#define TEST_DISC_H

#include <stdint.h>

#define IO32(address) (*(volatile uint32_t*)(address))
#define IO16(address) (*(volatile uint16_t*)(address))
#define DMA_MADR(n) IO32(0xBF801080u + 16u * (n))
#define DMA_BCR(n) IO32(0xBF801084u + 16u * (n))
#define DMA_CHCR(n) IO32(0xBF801088u + 16u * (n))
#define DPCR IO32(0xBF8010F0u)
#define GP0 IO32(0xBF801810u)
#define GP1 IO32(0xBF801814u)
#define GPUREAD IO32(0xBF801810u)
#define GPUSTAT IO32(0xBF801814u)
/* DMA reads and writes RAM behind the compiler's back. */
#define MEMORY_BARRIER() __asm__ volatile("" ::: "memory")
#define RAM_ADDRESS(pointer) ((uint32_t)(pointer) & 0x1FFFFFu)

#define SCREEN_W 320
#define SCREEN_H 240

uint32_t crc32_update(uint32_t crc, const void* bytes, uint32_t length);
void dma_wait(int channel);

/* The GPU: display set-up, VRAM transfers, and the frame's ordering table. */
void gpu_start_display(void);
void gpu_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t* words);
uint32_t gpu_vram_crc(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_upload_texture(void);
/* Builds and sends one frame: the spinning cube at `angle`, the sprite at
   (sprite_x, sprite_y), the decoded picture and the frame number as text. */
void frame_draw(uint32_t angle, int sprite_x, int sprite_y, uint32_t frame);
/* Checksum of the screen positions and depths the GTE gave the last frame. */
uint32_t frame_geometry_crc(void);

/* The GTE: the cube's rotation and projection. */
void gte_enable(void);
void gte_set_view(uint32_t angle);
/* Projects three vertices: screen words into xy, returns the NCLIP
   result's sign (front-facing when positive) and the average depth. */
int gte_triangle(const int16_t* a, const int16_t* b, const int16_t* c, uint32_t xy[3], uint32_t* depth);

/* The MDEC picture read from the disc, decoded into VRAM at (x, y). */
#define PICTURE_X 640
#define PICTURE_Y 256
#define PICTURE_SIZE 32
int mdec_show_picture(void);

/* The SPU voice. */
uint32_t sound_start_voice(void);
uint32_t sound_voice_state(void);

/* XA audio from the disc into the SPU's CD input: the answers of the
   drive's commands, one hex digit each, or -1 without the stream; then
   whether the SPU captured sound from it. */
int xa_start(void);
/* Answers what the drive reports; returns its kind, 0 for nothing. */
int xa_poll(void);
int xa_heard(void);

/* Pads and memory card through the BIOS. */
void pads_start(void);
/* Buttons held on pad 1 (set bits held), 0 when no pad answered. */
uint32_t pads_buttons(void);
void card_start(void);
void card_save_and_load(uint32_t frame, uint32_t state);

#endif
