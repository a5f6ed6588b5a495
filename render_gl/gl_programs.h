// The built-in shader programs and the one function that builds them.
#pragma once

#include "render_gl/gl_functions.h"

// Compiles and links a vertex and a fragment text; with dual_source the
// fragment outputs "frag" and "blend_factor" become colour 0 indices 0 and 1.
// Returns 0 when a stage does not compile or the link fails.
GLuint gl_build_program(const char* vertex_text, const char* fragment_text, int dual_source);

struct GlProgramTexts {
  const char* vertex;
  const char* fragment;
};

// Present program variants: the resample mode (0 plain, 1 sharp bilinear,
// 2 bicubic, 3 area mean) plus the FMV chroma bit and the look bit
// (scanlines or a gamma other than 1 in force).
constexpr int kPresentChroma = 4, kPresentLook = 8, kPresentVariants = 16;
GlProgramTexts gl_present_program_texts(int variant);
GlProgramTexts gl_blend_program_texts();
GlProgramTexts gl_flat_program_texts();
// Textured program variants: an index of these bits.
constexpr int kTexturedFilters = 1, kTexturedFromSurface = 2, kTexturedVariants = 4;
GlProgramTexts gl_textured_program_texts(int variant);
GlProgramTexts gl_copy_program_texts();
GlProgramTexts gl_copy_wide_program_texts();
GlProgramTexts gl_encode_program_texts();
GlProgramTexts gl_mask_program_texts();
