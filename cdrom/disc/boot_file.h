// The boot file a disc's SYSTEM.CNF names, as the BIOS finds it.
#pragma once

#include <string>

#include "cdrom/disc/disc_image.h"

// The file name of SYSTEM.CNF's "cdrom:" boot path (its last component), or
// empty when the disc has no SYSTEM.CNF or it names no boot file.
std::string disc_boot_file_name(DiscImage& disc);
