// Memory-card telemetry: a summary of the first completed read commands, and
// a probe that catches the first guest store of a byte just received from
// the card, so a developer can see where card data lands in RAM.
#pragma once

#include <cstdint>

struct CardReadRecord {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t function;
  uint32_t store_pc;
  uint16_t sector;
  uint8_t port;
  uint8_t command;
  uint8_t checksum;
  uint8_t sent;  // data bytes sent
  uint32_t destination;
  uint8_t data[16];  // the sector's first bytes
};

struct CardWriteRecord {
  uint64_t sequence;
  uint64_t cycle;
  uint32_t address;
  uint32_t store_pc;
  uint32_t function;
  uint32_t value;
  uint16_t card_state;
  uint8_t sent;
  uint8_t width;
  uint8_t port;
};

constexpr uint32_t kCardReadTableSize = 32;
constexpr uint32_t kCardWriteRingSize = 4096;

// Recorded only while fewer than 32 reads are; data may be null.
void diag_card_read_note(uint32_t port, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t sent,
                         const uint8_t* data);
// Points table at the records; returns their count.
uint32_t diag_card_read_summary(const CardReadRecord** table);
void diag_card_read_reset();
// The newest record's destination RAM address.
void diag_card_read_set_result(uint32_t address);

// Arms the probe for the next store whose low byte is `byte`.
void diag_card_write_arm(uint8_t byte, uint32_t card_state, uint32_t sent, uint32_t port);
// 1 when the store was recorded (and the probe disarmed).
int32_t diag_card_write_probe(uint32_t address, uint32_t value, uint8_t width);
// The newest min(total, 4096) records, oldest first, into out (room for
// 4096); the total ever recorded and the next write index.
uint32_t diag_card_writes_get(CardWriteRecord* out, uint64_t* total, uint32_t* index);
void diag_card_writes_reset();
