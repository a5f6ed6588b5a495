// CD-ROM drive and disc images: what other subsystems may use.
#pragma once

#include <cstdint>

#include "cdrom/controller/controller.h"
#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/disc_identity.h"
#include "cdrom/disc/disc_image.h"
#include "cdrom/disc/iso9660.h"
#include "cdrom/disc/mount_choice.h"
#include "cdrom/install_hooks.h"

// SHA-256 of a whole file, read in 1 MiB blocks. Returns 0 with the digest
// written, 1 when the file cannot be opened, 2 when reading failed; the
// digest is written only on success.
int sha256_file(const char* path, uint8_t digest[32]);
