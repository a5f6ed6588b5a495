// Text documents the program reads: TOML through the checks toml11 needs.
// What other subsystems may use; text/toml_parse.h brings toml11 itself, for
// the .cpp files that parse a document.
#pragma once

#include "text/toml_file.h"
#include "text/toml_fwd.h"
