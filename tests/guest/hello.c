/* The hello guest program: CRC-32 over a message and over a generated buffer.
   The results land in hello_result for runners to compare. */
#include <stdint.h>

struct HelloResult {
  uint32_t message_crc;
  uint32_t buffer_crc;
  uint32_t buffer_sum;
};

struct HelloResult hello_result;

static const char message[] = "Hello from the guest";
static uint32_t crc_table[256];
/* Large enough that the BSS reaches past the executable's padded text. */
static uint8_t buffer[4096];

static void build_crc_table(void) {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

static uint32_t crc32(const uint8_t* bytes, uint32_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < size; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

uint32_t hello_main(void) {
  build_crc_table();
  hello_result.message_crc = crc32((const uint8_t*)message, sizeof message - 1);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < sizeof buffer; ++i) {
    buffer[i] = (uint8_t)(i * 7 + 3);
    sum += buffer[i];
  }
  hello_result.buffer_crc = crc32(buffer, sizeof buffer);
  hello_result.buffer_sum = sum;
  return hello_result.message_crc;
}
