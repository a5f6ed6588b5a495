// [data_shards], the [recompiler] site lists and [load_accel.vsync_query].
#include <fmt/format.h>
#include <toml.hpp>

#include <stdexcept>

#include "config/config_parse.h"
#include "config/game_toml_sections.h"

namespace {

// Collects the address lists and switches that tell the recompiler which functions and instruction
// sites get special treatment, plus the description of one vsync query routine. Absent lists leave
// their vectors as they were, and present ones are appended in file order. The [recompiler] table
// is fetched with at(), which throws if it is missing, so its own reader, which reports that case
// clearly, should run first.
void append_list_if_present(const toml::value& table, const std::string& key, std::string_view field,
                            std::vector<uint32_t>& out) {
  if (const toml::value* list = config_toml_find(table, key)) config_toml_append_hex_list(*list, field, out);
}

// The five addresses describe one routine, so they are accepted as a full set or not at all.
// Everything is counted before anything is stored, so a partial set throws with these fields still
// unchanged.
void read_vsync_query(const toml::value& query, const std::string& path, GameConfig& config) {
  static const char* const kAddressKeys[] = {"func", "counter_addr", "gpustat_ptr_addr",
                                             "timer1_ptr_addr", "timer1_cache_addr"};
  int present = 0;
  // Counts keys by presence, so an address of zero still counts as given.
  for (const char* key : kAddressKeys) present += config_toml_find(query, key) ? 1 : 0;
  if (present == 0) return;  // the event-horizon keys only count with a routine to replace
  if (present != 5) {
    throw std::runtime_error(fmt::format(
        "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
        "timer1_cache_addr must be set together",
        path));
  }
  config.vsync_query_func = config_toml_hex(query, "func", "load_accel.vsync_query.func");
  config.vsync_counter_addr = config_toml_hex(query, "counter_addr", "load_accel.vsync_query.counter_addr");
  config.vsync_gpustat_ptr_addr =
      config_toml_hex(query, "gpustat_ptr_addr", "load_accel.vsync_query.gpustat_ptr_addr");
  config.vsync_timer1_ptr_addr =
      config_toml_hex(query, "timer1_ptr_addr", "load_accel.vsync_query.timer1_ptr_addr");
  config.vsync_timer1_cache_addr =
      config_toml_hex(query, "timer1_cache_addr", "load_accel.vsync_query.timer1_cache_addr");
  append_list_if_present(query, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                         config.event_horizon_sites);
  append_list_if_present(query, "event_horizon_extra_sites",
                         "load_accel.vsync_query.event_horizon_extra_sites",
                         config.event_horizon_extra_sites);
  config.event_horizon_any = config_toml_bool_or(query, "event_horizon_any", false);
}

}  // namespace

void game_toml_read_load_accel(const GameTomlReading& reading, GameConfig& config) {
  if (const toml::value* shards = config_toml_find(reading.root, "data_shards")) {
    append_list_if_present(*shards, "funcs", "data_shards.funcs", config.data_shard_funcs);
  }

  const toml::value& recompiler = reading.root.at("recompiler");
  if (const toml::value* sites = config_toml_find(recompiler, "mod_instruction_sites")) {
    for (const toml::value& element : sites->as_array()) {
      const uint32_t site =
          config_parse_hex_field(element.as_string().str, "recompiler.mod_instruction_sites");
      // Word-aligned, KUSEG/KSEG0/KSEG1, inside the first 8 MiB.
      if (site > 0xBFFFFFFFu || (site & 0x1F800003u) != 0) {
        throw std::runtime_error("mod instruction site must be aligned main RAM");
      }
      config.mod_instruction_sites.push_back(site);
    }
  }
  // These entries are function addresses and do not go through the RAM and alignment test applied
  // to the sites above.
  append_list_if_present(recompiler, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                         config.mod_function_entry_funcs);
  append_list_if_present(recompiler, "hot_funcs", "recompiler.hot_funcs", config.hot_funcs);
  config.load_charge_batch = config_toml_bool_or(recompiler, "load_charge_batch", false);
  append_list_if_present(recompiler, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs",
                         config.load_charge_batch_funcs);
  // With batching on and no functions named, the hot functions are used instead. This must follow
  // the reading of hot_funcs, or the copy would be empty. With batching off, the list stays as
  // read.
  if (config.load_charge_batch && config.load_charge_batch_funcs.empty()) {
    config.load_charge_batch_funcs = config.hot_funcs;
  }

  if (const toml::value* load_accel = config_toml_find(reading.root, "load_accel")) {
    if (const toml::value* query = config_toml_find(*load_accel, "vsync_query")) {
      read_vsync_query(*query, reading.path, config);
    }
  }
}
