/* The cube's geometry through the GTE: a rotation about two axes from a
   quarter-wave sine table, perspective projection with RTPT, the winding
   test with NCLIP and the average depth with AVSZ3. */
#include "test_disc.h"

#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" ::"r"(value))
#define MFC2(out, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define COP2(command) __asm__ volatile("nop\n\tnop\n\tcop2 " #command "\n\tnop\n\tnop" ::: "memory")

/* 4096 * sin(2 pi i / 256) for the first quarter turn and its end. */
static const int16_t quarter_sine[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

static int32_t sine(uint32_t angle) {
  angle &= 255;
  int32_t s = quarter_sine[(angle & 64) ? 64 - (angle & 63) : (angle & 63)];
  return angle & 128 ? -s : s;
}

static int32_t cosine(uint32_t angle) { return sine(angle + 64); }

static uint32_t pair(int32_t low, int32_t high) { return ((uint32_t)low & 0xFFFFu) | ((uint32_t)high << 16); }

void gte_enable(void) {
  uint32_t sr;
  __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
  sr |= 0x40000000u;
  __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(sr));
  CTC2(160u << 16, 24); /* OFX, OFY: the screen centre */
  CTC2(120u << 16, 25);
  CTC2(240u, 26);       /* H: distance to the projection plane */
  CTC2(4096u / 3, 29);  /* ZSF3: AVSZ3 gives the mean depth */
  CTC2(4096u / 4, 30);
  CTC2(0u, 5);          /* TR: the cube 640 units in front */
  CTC2(0u, 6);
  CTC2(640u, 7);
}

/* R = Ry(angle) * Rx(angle / 2), each entry 1.3.12. */
void gte_set_view(uint32_t angle) {
  const int32_t cy = cosine(angle), sy = sine(angle);
  const int32_t cx = cosine(angle / 2), sx = sine(angle / 2);
  const int32_t r11 = cy, r12 = (sy * sx) >> 12, r13 = (sy * cx) >> 12;
  const int32_t r21 = 0, r22 = cx, r23 = -sx;
  const int32_t r31 = -sy, r32 = (cy * sx) >> 12, r33 = (cy * cx) >> 12;
  CTC2(pair(r11, r12), 0);
  CTC2(pair(r13, r21), 1);
  CTC2(pair(r22, r23), 2);
  CTC2(pair(r31, r32), 3);
  CTC2((uint32_t)r33 & 0xFFFFu, 4);
}

int gte_triangle(const int16_t* a, const int16_t* b, const int16_t* c, uint32_t xy[3], uint32_t* depth) {
  MTC2(pair(a[0], a[1]), 0);
  MTC2((uint32_t)(int32_t)a[2], 1);
  MTC2(pair(b[0], b[1]), 2);
  MTC2((uint32_t)(int32_t)b[2], 3);
  MTC2(pair(c[0], c[1]), 4);
  MTC2((uint32_t)(int32_t)c[2], 5);
  COP2(0x0280030); /* RTPT */
  COP2(0x1400006); /* NCLIP */
  int32_t winding;
  MFC2(winding, 24);
  COP2(0x158002D); /* AVSZ3 */
  MFC2(xy[0], 12);
  MFC2(xy[1], 13);
  MFC2(xy[2], 14);
  MFC2(*depth, 7);
  return winding > 0 ? 1 : winding < 0 ? -1 : 0;
}
