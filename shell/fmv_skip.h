// Movie skipping a mod can turn on: while a movie decodes, the game is told
// it ended (through its own movie table) or Start is pressed, and the frames
// run muted with presentation thinned out.
#pragma once

#include <cstdint>

struct FmvSkipPolicy {
  bool on = false;
  bool without_xa = false;   // also movies that play no XA stream
  uint32_t without_xa_hold = 4;  // frames such a movie keeps being skipped
};

// Whether this frame skips, given the MDEC's decode count and whether an XA
// stream plays.
bool shell_fmv_skip_decide(const FmvSkipPolicy& policy, uint32_t decodes, bool xa);
// Ends the movie: writes end_total into the game's table at the entry of the
// current movie when it has a table, else presses Start on port 1.
void shell_fmv_skip_act(uint32_t table, uint32_t movie_id_address, uint32_t end_total);
// Back to no movie seen, for a fresh boot.
void shell_fmv_skip_reset();
