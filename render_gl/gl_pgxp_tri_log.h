// The triangle log of precision geometry: one line per queued triangle while
// a switch file exists beside the log.
#pragma once

#include <cstdio>

// The log named by PSX_PGXP_TRI_LOG (read once), open while "<name>.on"
// exists; null otherwise.
FILE* gl_pgxp_tri_log_file();
// Names the log in place of the variable (an empty name turns it off).
void gl_pgxp_tri_log_set_path(const char* path);
// One triangle: a letter, its flags and the three vertices with depths.
void gl_pgxp_tri_log_write(char letter, int depth_tested, int semi, int depth_valid, const float* xs,
                           const float* ys, const float* zs);
void gl_pgxp_tri_log_clear();
