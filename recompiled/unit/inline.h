// How the unit helpers that translated code calls on its hot paths are
// declared: inline into every caller. recompiled/inline_paths.h undefines it
// again once its pieces are in.
#pragma once

#define REC_INLINE [[gnu::always_inline]] inline
