// Every refusal of the strict game.toml reader, each with its exact text and
// the check order where two faults meet in one file.
#include <gtest/gtest.h>

#include "tests/config/game_toml_fixture.h"

namespace {

// One row of the table: a complete input and the one message it must raise. The reader throws at
// the first fault it meets, so a file with two faults also fixes which check runs first. In "cone
// type offset -1" the object_reg of 40 is out of range as well, yet the offset message is
// expected; swapping those two checks would fail the row. The members are plain pointers to string
// literals, which live as long as the program, so copies of a row stay valid. The rows are
// brace-initialized by position, so the member order here must match them.
struct ErrorCase {
  // Serves twice: case_name turns it into the test's name, and a failed comparison prints it as
  // written. Two rows must therefore not share a label. Where a row holds two faults, the label
  // tends to say which one wins. "17 width sites before their addresses" lists the values 1 to 11
  // in hex, several of them not word-aligned, and expects the complaint about more than 16 sites,
  // so the count is checked ahead of the addresses.
  const char* label;
  const char* file;      // whole game.toml
  const char* expected;  // "{path}" stands for the file's absolute path
};

// Works by joining adjacent string literals at compile time, so each argument must itself be a
// literal or a macro for one. HEX_ERR("game.load_address", "zz", NO_DIGITS) becomes: config field
// 'game.load_address': expected hex string, got 'zz' (no hexadecimal digits to convert). The text
// between the quotes is the value just as the file wrote it, prefix included. For a list the field
// is the key without an index, so the bad second entry of ["1", "-"] is reported under
// netplay.local_viewport_state_values and is recognized by its text alone.
#define HEX_ERR(field, text, why) "config field '" field "': expected hex string, got '" text "' (" why ")"
// The reason given when the value does not begin with a number. The rows reach it with an empty
// string, a blank, a lone sign, and letters outside a to f. "g1" and "x4" do contain digits, but
// behind a character that ends the number before it starts; an x without a leading 0 is no prefix.
// Values such as "a" or "ff" would be valid hex, so a new row for this reason needs a first letter
// beyond f.
#define NO_DIGITS "no hexadecimal digits to convert"
// The reason given when the digits are fine but the number does not fit in 32 bits. Its row uses
// 0x100000000, which is 2^32 and so one more than the largest allowed value, 0xFFFFFFFF. Cutting
// it to 32 bits would give 0, which looks like a usable address, so the reader has to refuse it
// rather than wrap it.
#define TOO_LARGE "value out of range"

// Many rows sit one step outside a limit: 99 and 401 for an edge scale of 100 to 400, 257 for a
// guard of at most 256. Others catch a value that looks right once narrowed: a clip edge width of
// 4294967297 would be 1 in 32 bits. Instruction words are chosen by field. 24200010 is an ADDIU
// with rs=1 and rt=0, wrong in both registers, and the rs message must come first. 24850001 writes
// register 5 but reads register 4, so a clamp on register 5 refuses it. The helper macros defined
// between the rows must precede their first use.
const ErrorCase kCases[] = {
    // [game]
    {"no game table", RECOMPILER_HEAD, "{path}: missing [game] (or [program]) block"},
    {"program faults say game", "[program]\nname = \"T\"\n" RECOMPILER_HEAD,
     "{path}: [game] missing 'exe' or 'rom' field"},
    {"no load address, no exe", GAME_HEAD "text_size = \"1000\"\n" RECOMPILER_HEAD,
     "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
    {"no text size, no exe", GAME_HEAD "load_address = \"80010000\"\n" RECOMPILER_HEAD,
     "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
    {"load address without digits", GAME_HEAD "load_address = \"zz\"\ntext_size = \"1000\"\n" RECOMPILER_HEAD,
     HEX_ERR("game.load_address", "zz", NO_DIGITS)},
    {"load address of 2^32", GAME_HEAD "load_address = \"0x100000000\"\ntext_size = \"1000\"\n" RECOMPILER_HEAD,
     HEX_ERR("game.load_address", "0x100000000", TOO_LARGE)},
    {"entry pc sign only", GAME_HEAD "load_address = \"0\"\ntext_size = \"1\"\nentry_pc = \"+\"\n" RECOMPILER_HEAD,
     HEX_ERR("game.entry_pc", "+", NO_DIGITS)},
    {"text size", GAME_HEAD "load_address = \"0\"\ntext_size = \"g1\"\n" RECOMPILER_HEAD,
     HEX_ERR("game.text_size", "g1", NO_DIGITS)},
    {"stack base blank", GAME_HEAD "load_address = \"0\"\ntext_size = \"1\"\nstack_base = \" \"\n" RECOMPILER_HEAD,
     HEX_ERR("game.stack_base", " ", NO_DIGITS)},
    {"disc crc", GAME_HEAD GAME_ADDRESSES "disc_crc = \"x\"\n" RECOMPILER_HEAD,
     HEX_ERR("game.disc_crc", "x", NO_DIGITS)},

    // [netplay]
    {"viewport word", BASE "[netplay]\nlocal_viewport = \"Horizontal\"\n",
     "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
    {"aspect word", BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n",
     "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
    {"aspect without split", BASE "[netplay]\nlocal_viewport = \"\"\nlocal_viewport_aspect = \"16:9\"\n",
     "[netplay] local_viewport_aspect requires local_viewport"},
    {"empty renderer", BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n",
     "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
    {"renderer without split", BASE "[netplay]\nlocal_viewport_renderer = \"Projection\"\n",
     "[netplay] local_viewport_renderer requires local_viewport"},
    {"width sites with native wide",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"native_wide\"\n"
          "local_viewport_width_sites = [\"80010000\"]\n",
     "[netplay] local_viewport_width_sites requires projection renderer"},
    {"width sites without renderer",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_width_sites = [\"80010000\"]\n",
     "[netplay] local_viewport_width_sites requires projection renderer"},
    {"17 width sites before their addresses",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
          "local_viewport_width_sites = [\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"a\",\"b\",\"c\","
          "\"d\",\"e\",\"f\",\"10\",\"11\"]\n",
     "[netplay] local_viewport_width_sites supports at most 16 sites"},
    {"width site two bytes off",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
          "local_viewport_width_sites = [\"80010002\"]\n",
     "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
    {"width site past 8 MiB",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
          "local_viewport_width_sites = [\"80800000\"]\n",
     "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
    {"width site alias",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n"
          "local_viewport_width_sites = [\"00010000\", \"80010000\"]\n",
     "[netplay] duplicate local_viewport_width_sites address"},
    {"width site hex", BASE "[netplay]\nlocal_viewport_width_sites = [\"q\"]\n",
     HEX_ERR("netplay.local_viewport_width_sites", "q", NO_DIGITS)},
    {"state address alone", BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"1\"\n",
     "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
    {"state without split", BASE "[netplay]\nlocal_viewport_state_addr = \"1\"\nlocal_viewport_state_values = []\n",
     "[netplay] local_viewport_state_addr requires local_viewport"},
    {"empty state values",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"1\"\n"
          "local_viewport_state_values = []\n",
     "[netplay] local_viewport_state_values must not be empty"},
    {"state value hex",
     BASE "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"1\"\n"
          "local_viewport_state_values = [\"1\", \"-\"]\n",
     HEX_ERR("netplay.local_viewport_state_values", "-", NO_DIGITS)},

    // [recompiler]
    {"no recompiler", GAME_HEAD GAME_ADDRESSES "[netplay]\n", "{path}: missing [recompiler] block"},
    {"empty recompiler", GAME_HEAD GAME_ADDRESSES "[recompiler]\n", "{path}: [recompiler] missing 'seeds' field"},
    {"discovery in capitals", BASE "discovery = \"Reachable\"\n",
     "{path}: [recompiler].discovery must be 'whole-image' or 'reachable'"},
    {"empty patch id",
     BASE "[[recompiler.patch]]\nid = \"\"\naddress = \"80010001\"\nexpected = \"0\"\nreplacement = \"0\"\n",
     "recompiler.patch.id must not be empty"},
    {"patch hex", BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"\"\n",
     HEX_ERR("recompiler.patch.replacement", "", NO_DIGITS)},
    {"misaligned patch before its repeated id",
     BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
          "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010006\"\nexpected = \"0\"\nreplacement = \"0\"\n",
     "{path}: recompiler patch 'a' address 0x80010006 is not instruction-aligned"},
    {"repeated patch id",
     BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
          "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010004\"\nexpected = \"0\"\nreplacement = \"0\"\n",
     "{path}: duplicate [[recompiler.patch]] id 'a'"},
    {"patch alias prints the physical address",
     BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"0\"\nreplacement = \"0\"\n"
          "[[recompiler.patch]]\nid = \"b\"\naddress = \"A0010000\"\nexpected = \"0\"\nreplacement = \"0\"\n",
     "{path}: duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
    {"mod site in KSEG0 past 8 MiB", BASE "mod_instruction_sites = [\"807FFFFC\", \"80800000\"]\n",
     "mod instruction site must be aligned main RAM"},
    {"mod site in KSEG2", BASE "mod_instruction_sites = [\"C0000000\"]\n", "mod instruction site must be aligned main RAM"},
    {"mod site misaligned", BASE "mod_instruction_sites = [\"00010002\"]\n",
     "mod instruction site must be aligned main RAM"},
    {"hot funcs hex", BASE "hot_funcs = [\"nope\"]\n", HEX_ERR("recompiler.hot_funcs", "nope", NO_DIGITS)},
    {"data shard hex", BASE "[data_shards]\nfuncs = [\"z\"]\n", HEX_ERR("data_shards.funcs", "z", NO_DIGITS)},
    {"vsync query with func only", BASE "[load_accel.vsync_query]\nfunc = \"80010000\"\n",
     "{path}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
     "timer1_cache_addr must be set together"},
    {"vsync query hex",
     BASE "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\n"
          "timer1_ptr_addr = \"x4\"\ntimer1_cache_addr = \"5\"\n",
     HEX_ERR("load_accel.vsync_query.timer1_ptr_addr", "x4", NO_DIGITS)},

    // [widescreen]
    {"sprite tags without anchor", BASE "[widescreen]\nsprite_tag_funcs = [\"80010000\"]\nsprite_anchor_addr = \"0\"\n",
     "{path}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
    {"anchor word in capitals", BASE "[widescreen]\nauto_ui_anchor = \"Edges\"\n",
     "{path}: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
    {"size word", BASE "[widescreen]\nauto_ui_size = \"big\"\n",
     "{path}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
    {"gameplay values alone", BASE "[widescreen]\ngameplay_state_values = [\"1\"]\n",
     "{path}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
    {"gameplay values empty", BASE "[widescreen]\ngameplay_state_addr = \"1\"\ngameplay_state_values = []\n",
     "{path}: [widescreen] gameplay_state_values must not be empty"},
    {"hud packet lo alone", BASE "[widescreen]\nnw_left_hud_packet_lo = \"1\"\n",
     "{path}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
    {"hud packet range empty", BASE "[widescreen]\nnw_left_hud_packet_lo = \"5\"\nnw_left_hud_packet_hi = \"5\"\n",
     "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
    {"hud packet range reversed as written",
     BASE "[widescreen]\nnw_left_hud_packet_lo = \"80000010\"\nnw_left_hud_packet_hi = \"00000020\"\n",
     "{path}: [widescreen] nw_left_hud_packet range is empty or reversed"},
    {"edge scale 99", BASE "[widescreen]\nnw_textured_edge_scale = 99\n",
     "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
    {"edge scale 401", BASE "[widescreen]\nnw_textured_edge_scale = 401\n",
     "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
    {"edge scale -1", BASE "[widescreen]\nnw_textured_edge_scale = -1\n",
     "{path}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
    {"signed x ADDI", BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"20020010\"\n",
     "{path}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
    {"signed x rs before rt",
     BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"24200010\"\n",
     "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
    {"signed x ORI writing zero",
     BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"34000010\"\n",
     "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
    {"signed x zero edge", BASE "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"24020000\"\n",
     "{path}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
    {"signed x alias",
     BASE "[[widescreen.signed_x_bound]]\naddress = \"80010001\"\nexpected = \"3C21FFFF\"\n"
          "[[widescreen.signed_x_bound]]\naddress = \"00010001\"\nexpected = \"24020010\"\n",
     "{path}: duplicate [[widescreen.signed_x_bound]] address 0x00010001"},
    {"gameplay value hex", BASE "[widescreen]\ngameplay_state_addr = \"1\"\ngameplay_state_values = [\"1\", \"y\"]\n",
     HEX_ERR("widescreen.gameplay_state_values", "y", NO_DIGITS)},

    // [widescreen.cull]
    {"plain cull list hex", BASE "[widescreen.cull]\nnegsub_sites = [\"1\", \"k\"]\n",
     HEX_ERR("widescreen.cull.negsub_sites", "k", NO_DIGITS)},
    {"clip edge width 0", BASE "[widescreen.cull]\nclip_edge_width = 0\n",
     "{path}: [widescreen.cull] clip_edge_width must be 1..1024"},
    {"clip edge width 2^32+1", BASE "[widescreen.cull]\nclip_edge_width = 4294967297\n",
     "{path}: [widescreen.cull] clip_edge_width must be 1..1024"},
    {"masked reject misaligned",
     BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010002\"\nexpected = \"14400003\"\nreject_mask = \"1\"\n",
     "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
    {"masked reject rt not zero",
     BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14410003\"\nreject_mask = \"1\"\n",
     "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
    {"masked reject rs zero",
     BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14000003\"\nreject_mask = \"1\"\n",
     "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
    {"masked reject zero mask",
     BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14400003\"\nreject_mask = \"0\"\n",
     "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
    {"masked reject alias",
     BASE "[[widescreen.cull.masked_reject]]\naddress = \"80010000\"\nexpected = \"14400003\"\nreject_mask = \"1\"\n"
          "[[widescreen.cull.masked_reject]]\naddress = \"00010000\"\nexpected = \"14400003\"\nreject_mask = \"1\"\n",
     "duplicate masked_reject address"},
    {"keep BEQ", BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"10400003\"\nresult = 0\n",
     "{path}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
    {"keep result 2", BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"2C410010\"\nresult = 2\n",
     "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
    {"keep result -1", BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"0041182B\"\nresult = -1\n",
     "{path}: [[widescreen.cull.keep]] result must be 0 or 1"},
    {"keep alias",
     BASE "[[widescreen.cull.keep]]\naddress = \"80010000\"\nexpected = \"2C410010\"\nresult = 1\n"
          "[[widescreen.cull.keep]]\naddress = \"00010000\"\nexpected = \"2C410010\"\nresult = 1\n",
     "{path}: duplicate [[widescreen.cull.keep]] address 0x00010000"},
    {"scale operand in capitals before a wrong word",
     BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"10400003\"\noperand = \"RS\"\nhalf_extent = 0\n",
     "{path}: [[widescreen.cull.scale]] operand must be rs or rt"},
    {"scale half extent before a wrong word",
     BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"10400003\"\noperand = \"rt\"\nhalf_extent = 0\n",
     "{path}: [[widescreen.cull.scale]] half_extent must be 1..1024"},
    {"scale SLTI", BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"28410010\"\noperand = \"rs\"\nhalf_extent = 1024\n",
     "{path}: [[widescreen.cull.scale]] expected must be SLT/SLTU"},
    {"scale alias",
     BASE "[[widescreen.cull.scale]]\naddress = \"80010000\"\nexpected = \"0041182A\"\noperand = \"rs\"\nhalf_extent = 1\n"
          "[[widescreen.cull.scale]]\naddress = \"A0010000\"\nexpected = \"0041182A\"\noperand = \"rs\"\nhalf_extent = 1\n",
     "{path}: duplicate [[widescreen.cull.scale]] address 0xA0010000"},
    {"angle immediate 0x400", BASE "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"24020400\"\n",
     "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
    {"angle immediate -1", BASE "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"2002FFFF\"\n",
     "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
    {"angle rs before alignment", BASE "[[widescreen.cull.angle]]\naddress = \"80010002\"\nexpected = \"24220010\"\n",
     "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
    {"angle misaligned", BASE "[[widescreen.cull.angle]]\naddress = \"80010002\"\nexpected = \"240203FF\"\n",
     "{path}: cull-angle address 0x80010002 is not instruction-aligned"},
    {"angle alias",
     BASE "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"24020010\"\n"
          "[[widescreen.cull.angle]]\naddress = \"00010000\"\nexpected = \"24020011\"\n",
     "{path}: duplicate cull-angle address 0x00010000"},

    // [widescreen.cull.aspect_cone] and guards
#define CONE "[widescreen.cull.aspect_cone]\nforward_addr = \"80020000\"\nobject_type_offset = 4\n" \
             "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\n"
#define QUEUES "queue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\n" \
               "queue_capacities = [8, 8, 8]\nqueue_type_masks = [\"3\", \"4\", \"8\"]\n"
#define SITE(addr, word) "[[widescreen.cull.aspect_cone.sites]]\naddress = \"" addr "\"\nexpected = \"" word "\"\n"
    {"cone type offset -1", BASE "[widescreen.cull.aspect_cone]\nforward_addr = \"1\"\nobject_type_offset = -1\n"
                                 "object_reg = 40\nx_reg = 0\nz_reg = 0\ny_reg = 0\n",
     "{path}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]"},
    {"cone register 32", BASE "[widescreen.cull.aspect_cone]\nforward_addr = \"1\"\nobject_type_offset = 65535\n"
                             "object_reg = 0\nx_reg = 0\nz_reg = 32\ny_reg = 0\nhysteresis_pixels = 257\n",
     "{path}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]"},
    {"cone reserve 257", BASE CONE "queue_reserve = 257\n",
     "{path}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]"},
    {"cone forward odd", BASE "[widescreen.cull.aspect_cone]\nforward_addr = \"80020001\"\nobject_type_offset = 4\n"
                             "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\n",
     "{path}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned"},
    {"cone two count addresses", BASE CONE "queue_count_addrs = [\"80030000\", \"80030002\"]\n",
     "{path}: [widescreen.cull.aspect_cone] queue_count_addrs must contain exactly three values"},
    {"cone four capacities",
     BASE CONE "queue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\nqueue_capacities = [1, 2, 3, 4]\n",
     "{path}: [widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
    {"cone negative capacity",
     BASE CONE "queue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\nqueue_capacities = [1, -2, 3]\n",
     "{path}: [widescreen.cull.aspect_cone] queue_capacities values must be non-negative"},
    {"cone mask hex",
     BASE CONE "queue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\nqueue_capacities = [1, 2, 3]\n"
               "queue_type_masks = [\"1\", \"2\", \"w\"]\n",
     HEX_ERR("widescreen.cull.aspect_cone.queue_type_masks", "w", NO_DIGITS)},
    {"cone odd count address",
     BASE CONE "queue_count_addrs = [\"80030000\", \"80030003\", \"80030004\"]\nqueue_capacities = [8, 0, 8]\n"
               "queue_type_masks = [\"1\", \"2\", \"4\"]\n",
     "{path}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned"},
    {"cone capacity 32768",
     BASE CONE "queue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\nqueue_capacities = [8, 32768, 8]\n"
               "queue_type_masks = [\"1\", \"1\", \"4\"]\n",
     "{path}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
    {"cone reserve equal to a capacity",
     BASE CONE "queue_reserve = 8\nqueue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\n"
               "queue_capacities = [9, 9, 8]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n",
     "{path}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity"},
    {"cone masks 3 4 1",
     BASE CONE "queue_count_addrs = [\"80030000\", \"80030002\", \"80030004\"]\nqueue_capacities = [8, 8, 8]\n"
               "queue_type_masks = [\"3\", \"4\", \"1\"]\n",
     "{path}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
    {"cone without sites", BASE CONE QUEUES,
     "{path}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
    {"cone empty sites", BASE CONE QUEUES "sites = []\n",
     "{path}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
    {"cone site SLTIU", BASE CONE QUEUES SITE("80010000", "2C410010"),
     "{path}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
    {"cone site SLT with shift field", BASE CONE QUEUES SITE("80010000", "0041186A") "cosine_threshold = 5\n",
     "{path}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT"},
    {"cone site SLT without threshold", BASE CONE QUEUES SITE("80010000", "0041182A"),
     "{path}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
    {"cone site SLTI negative immediate", BASE CONE QUEUES SITE("80010000", "2841FFF0"),
     "{path}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
    {"cone site x_reg 32", BASE CONE QUEUES SITE("80010000", "28410200") "x_reg = 32\n",
     "{path}: [[widescreen.cull.aspect_cone.sites]] x_reg must be in [0, 31]"},
    {"cone site two bytes off", BASE CONE QUEUES SITE("80010002", "28410200"),
     "{path}: aspect-cone address 0x80010002 is not instruction-aligned"},
    {"cone site alias", BASE CONE QUEUES SITE("80010000", "28410200") SITE("A0010000", "28410200"),
     "{path}: duplicate aspect-cone address 0xA0010000"},
    {"guard 257", BASE "[widescreen.cull]\nguard_pixels = 257\n",
     "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
    {"activation guard 257", BASE "[widescreen.cull]\nactivation_guard_pixels = 257\n",
     "{path}: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
    {"screen h imms hex", BASE "[widescreen.cull]\nscreen_h_imms = [\"t\"]\n",
     HEX_ERR("widescreen.cull.screen_h_imms", "t", NO_DIGITS)},

    // [widescreen.bg2d], backdrop, dome, [[draw_distance.clamp]]
    {"ring cols 48", BASE "[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
    {"ring cols 0", BASE "[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
    {"ring cols 2^32", BASE "[widescreen.bg2d]\nring_cols = 4294967296\n",
     "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
    {"packet cap -1", BASE "[widescreen.bg2d]\npacket_cap = -1\n",
     "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
    {"bg2d hook hex", BASE "[widescreen.bg2d]\ncap_site = \"?\"\n", HEX_ERR("widescreen.bg2d.cap_site", "?", NO_DIGITS)},
    {"backdrop hex", BASE "[widescreen.backdrop]\nunsquash_funcs = [\"r\"]\n",
     HEX_ERR("widescreen.backdrop.unsquash_funcs", "r", NO_DIGITS)},
    {"dome hex", BASE "[widescreen.dome]\ncall_sites = [\"r\"]\n", HEX_ERR("widescreen.dome.call_sites", "r", NO_DIGITS)},
#define CLAMP(addr, word, reg, max) \
  "[[draw_distance.clamp]]\naddress = \"" addr "\"\nexpected = \"" word "\"\nreg = " reg "\nmax = " max "\n"
    {"clamp misaligned", BASE CLAMP("80010002", "24A50001", "5", "10"),
     "{path}: draw-distance clamp address 0x80010002 is not instruction-aligned"},
    {"clamp alias", BASE CLAMP("80010000", "24A50001", "5", "10") CLAMP("A0010000", "24A50001", "5", "10"),
     "{path}: duplicate draw-distance clamp address 0xA0010000"},
    {"clamp reg 0", BASE CLAMP("80010000", "24A50001", "0", "10"), "{path}: draw-distance clamp at 0x80010000: reg must be 1..31"},
    {"clamp reg 32", BASE CLAMP("80010000", "24A50001", "32", "10"), "{path}: draw-distance clamp at 0x80010000: reg must be 1..31"},
    {"clamp max 2^31", BASE CLAMP("80010000", "24A50001", "5", "2147483648"),
     "{path}: draw-distance clamp at 0x80010000: max is not a signed 32-bit value"},
    {"clamp ADDIU rt 5 rs 4", BASE CLAMP("80010000", "24850001", "5", "10"),
     "{path}: draw-distance clamp at 0x80010000: expected 0x24850001 must be an ALU instruction that reads reg 5"},
    {"clamp MULT", BASE CLAMP("80010000", "00A60018", "5", "10"),
     "{path}: draw-distance clamp at 0x80010000: expected 0x00A60018 must be an ALU instruction that reads reg 5"},
    {"clamp LW", BASE CLAMP("80010000", "8CA60000", "5", "10"),
     "{path}: draw-distance clamp at 0x80010000: expected 0x8CA60000 must be an ALU instruction that reads reg 5"},
    {"clamp LUI", BASE CLAMP("80010000", "3CA50001", "5", "10"),
     "{path}: draw-distance clamp at 0x80010000: expected 0x3CA50001 must be an ALU instruction that reads reg 5"},
    {"clamp after every widescreen check",
     BASE CLAMP("80010002", "0", "5", "10") "[widescreen]\nauto_ui_size = \"x\"\n",
     "{path}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"x\""},

    // sections in reading order: the earlier fault wins
    {"name before exe", "[game]\n" RECOMPILER_HEAD,
     "[error] key \"name\" not found\n --> {path}\n   |\n 1 | [game]\n   | ~~~~~~ in this table"},
    {"netplay before recompiler", GAME_HEAD GAME_ADDRESSES "[netplay]\nlocal_viewport = \"x\"\n",
     "[netplay] local_viewport must be \"vertical_split\", got 'x'"},
    {"patches before video", BASE "[[recompiler.patch]]\nid = \"\"\naddress = \"0\"\nexpected = \"0\"\nreplacement = \"0\"\n"
                                  "[video]\noffer_vulkan = 1\n",
     "recompiler.patch.id must not be empty"},
    {"video before data shards", BASE "[video]\noffer_vulkan = 1\n[data_shards]\nfuncs = [\"z\"]\n",
     "[error] toml::value::as_boolean(): bad_cast to boolean\n --> {path}\n    |\n"
     " 11 | offer_vulkan = 1\n    |                ^--- the actual type is integer"},
    {"recompiler site lists before widescreen", BASE "mod_instruction_sites = [\"1\"]\n[widescreen]\nauto_ui_size = \"x\"\n",
     "mod instruction site must be aligned main RAM"},
    {"widescreen base keys before cull", BASE "[widescreen]\nauto_ui_size = \"x\"\n[widescreen.cull]\nclip_edge_width = 0\n",
     "{path}: [widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"x\""},
    {"clip edge width before masked reject",
     BASE "[widescreen.cull]\nclip_edge_width = 0\n[[widescreen.cull.masked_reject]]\naddress = \"2\"\n"
          "expected = \"0\"\nreject_mask = \"0\"\n",
     "{path}: [widescreen.cull] clip_edge_width must be 1..1024"},
    {"masked reject before keep",
     BASE "[[widescreen.cull.keep]]\naddress = \"0\"\nexpected = \"0\"\nresult = 0\n"
          "[[widescreen.cull.masked_reject]]\naddress = \"2\"\nexpected = \"0\"\nreject_mask = \"0\"\n",
     "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
    {"keep before scale before angle",
     BASE "[[widescreen.cull.angle]]\naddress = \"0\"\nexpected = \"0\"\n"
          "[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0\"\noperand = \"x\"\nhalf_extent = 1\n"
          "[[widescreen.cull.keep]]\naddress = \"0\"\nexpected = \"0\"\nresult = 0\n",
     "{path}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
    {"scale before angle",
     BASE "[[widescreen.cull.angle]]\naddress = \"0\"\nexpected = \"0\"\n"
          "[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0\"\noperand = \"x\"\nhalf_extent = 1\n",
     "{path}: [[widescreen.cull.scale]] operand must be rs or rt"},
    {"cull entries before aspect cone",
     BASE "[[widescreen.cull.angle]]\naddress = \"0\"\nexpected = \"0\"\n" CONE QUEUES,
     "{path}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
    {"aspect cone before guards", BASE "[widescreen.cull]\nguard_pixels = 257\n" CONE QUEUES,
     "{path}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
    {"guards before bg2d", BASE "[widescreen.cull]\nguard_pixels = 257\n[widescreen.bg2d]\nring_cols = 48\n",
     "{path}: [widescreen.cull] guard_pixels must be in [0, 256]"},
    {"bg2d before backdrop before dome",
     BASE "[widescreen.dome]\ncall_sites = [\"r\"]\n[widescreen.backdrop]\nx_sites = [\"r\"]\n"
          "[widescreen.bg2d]\nring_cols = 48\n",
     "widescreen.bg2d.ring_cols must be a power of two"},
    {"backdrop before dome", BASE "[widescreen.dome]\ncall_sites = [\"r\"]\n[widescreen.backdrop]\nx_sites = [\"r\"]\n",
     HEX_ERR("widescreen.backdrop.x_sites", "r", NO_DIGITS)},

    // bytes that are not UTF-8 never reach toml11
    {"invalid UTF-8 in a literal string", "'\xFF'",
     "TOML syntax error in {path}: [error] invalid UTF-8 at byte offset 1: a TOML document must be UTF-8\n"
     " --> {path}"},

    // toml11's own errors pass through unchanged
    {"syntax error", "[game]\nname = \n",
     "TOML syntax error in {path}: [error] toml::parse_key_value_pair: missing value after key-value separator '='\n"
     " --> {path}\n   |\n 2 | name = \n   |        ^--- expected value, but got nothing"},
    {"name missing", "[game]\nexe = \"a\"\n",
     "[error] key \"name\" not found\n --> {path}\n   |\n 1 | [game]\n   | ~~~~~~ in this table"},
    {"address as integer", "[game]\nname = \"T\"\nexe = \"a\"\nload_address = 0x80010000\n",
     "[error] toml::value::as_string(): bad_cast to string\n --> {path}\n   |\n"
     " 4 | load_address = 0x80010000\n   |                ~~~~~~~~~~ the actual type is integer"},
    {"netplay not a table", "netplay = 5\n" BASE,
     "[error] toml::value::as_table(): bad_cast to table\n --> {path}\n   |\n"
     " 1 | netplay = 5\n   |           ^--- the actual type is integer"},
    {"patch without expected", BASE "[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nreplacement = \"0\"\n",
     "[error] key \"expected\" not found\n --> {path}\n    |\n"
     " 10 | [[recompiler.patch]]\n    | ~~~~~~~~~~~~~~~~~~~~ in this table"},
    {"guard pixels as string", BASE "[widescreen.cull]\nguard_pixels = \"4\"\n",
     "[error] toml::value::as_integer(): bad_cast to integer\n --> {path}\n    |\n"
     " 11 | guard_pixels = \"4\"\n    |                ~~~ the actual type is string"},
    {"bg2d hook as number", BASE "[widescreen.bg2d]\ncount_site = 0x80010000\n",
     "[error] toml::value::as_string(): bad_cast to string\n --> {path}\n    |\n"
     " 11 | count_site = 0x80010000\n    |              ~~~~~~~~~~ the actual type is integer"},
};

// Needs no members, because each row brings its whole input and the test makes its own folder. The
// rows under "sections in reading order" show that the sequence of checks belongs to the reader
// and not to the file. In "keep before scale before angle" the file lists angle, then scale, then
// keep, all three faulty, and the keep message is still the one expected. Together these rows pin
// netplay ahead of recompiler, patches ahead of video, the basic widescreen keys ahead of cull,
// the cull entries ahead of the aspect cone, then guards, bg2d, backdrop and dome. Moving a
// section in the reader means revisiting them.
class GameTomlError : public ::testing::TestWithParam<ErrorCase> {};

// Runs once per row: the row's text becomes a real file, the reader is run on it, and the text of
// its refusal is compared with the expected one. A real file is needed because many messages quote
// the path. Take "ring cols 48": the file is BASE plus a [widescreen.bg2d] table, 48 passes the
// check for a positive 32-bit integer, then fails as it is no power of two, and that second
// message is the result. The rows with 0 and 4294967296 stop at the first of those checks instead.
TEST_P(GameTomlError, RaisesItsExactText) {
  // A reference is enough: GoogleTest keeps the parameter alive for the whole run of the test, and
  // the row's strings are literals.
  const ErrorCase& c = GetParam();
  // A fresh folder for each row, so no row can read a game.toml left by another. It must outlive
  // the call to the reader below, since it holds the file being read.
  ScratchDir dir;
  // The returned path is reused for the comparison, so the path the reader prints and the one put
  // into the expected text come from the same value. The text goes in as a C string, so a row
  // cannot contain a zero byte; the byte 0xFF in the invalid UTF-8 row is passed on as it is.
  const auto file = write_file(dir.path() / "game.toml", c.file);
  // The comparison is for equality because near-identical messages differ in ways that matter.
  // Addresses 80010000, A0010000 and 00010000 name one physical location, so the second use is a
  // duplicate in any of these forms, but the printed form varies: a repeated patch at A0010000 is
  // reported as 0x00010000, while a repeated scale entry at A0010000 is reported as 0xA0010000. A
  // search for part of the text would let a change of that form slip through. The substitution
  // leaves an expected text without the placeholder unchanged.
  EXPECT_EQ(game_toml_error(file), replace_all(c.expected, "{path}", file.string())) << c.label;
}

// ValuesIn takes the whole table, so a new row becomes a test without further registration. The
// last argument names each test after its label instead of its index, which keeps names stable
// when rows are inserted. GoogleTest accepts only letters, digits and underscores in such names
// and requires them to be unique, so labels like "clip edge width 2^32+1" have to pass through
// case_name, and two labels that differ only in punctuation risk ending up with the same name.
INSTANTIATE_TEST_SUITE_P(Fixtures, GameTomlError, ::testing::ValuesIn(kCases),
                         [](const auto& test_info) { return case_name(test_info.param.label); });

// These two refusals depend on what the path points to rather than on file content, so they do not
// fit the table, where each row writes a file. The two messages come from different stages: a path
// with nothing behind it is caught by a check of the reader's own, whereas a folder passes that
// check and is turned down when toml11 tries to open it. If the existence check were narrowed to
// regular files, the second expectation would change.
TEST(GameTomlFile, MissingFileAndFolderAreRefusedBeforeParsing) {
  // The folder plays both parts: it is the parent of a file that is never made, and it is itself
  // handed in as the config path.
  ScratchDir dir;
  // Only a name is formed here; nothing is written, so the path does not exist when the reader is
  // called. Its parent does exist, so the refusal is about the file alone.
  const auto missing = dir.path() / "none.toml";
  // The path is printed bare, without quotes, and without the "TOML syntax error in" prefix that
  // the table expects for malformed documents. That prefix belongs to the parsing stage, which
  // this path does not reach.
  EXPECT_EQ(game_toml_error(missing), "game config not found: " + missing.string());
  // A folder exists, so it gets as far as the parse and fails there like an unreadable file.
  EXPECT_EQ(game_toml_error(dir.path()), "toml::parse: file open error -> " + dir.path().string());
}

}  // namespace
