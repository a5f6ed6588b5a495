// Private to resolution: the steps that build a ModPlan.
#pragma once

#include <map>
#include <string>

#include "modpkg/modpkg.h"

namespace VarnlodeV4 {

using ModActivePackages = std::map<std::string, const ModPackage*>;

std::string mods_hex_number(uint64_t value);
std::string mods_target_name(uint32_t target);
// "disc_user:0x930-0x931" for one byte of a stream.
std::string mods_byte_identifier(uint32_t target, uint64_t address);

// Appends the active packages to plan.packages, dependencies first.
void mods_dependency_walk(const ModActivePackages& active, ModPlan& plan);

// Appends one declarative package's writes (and encoding errors) to the plan.
void mods_encode_patches(const ModPackage& package, const ModSelection& selection, ModPlan& plan);

void mods_check_plugin_bindings(ModPlan& plan);
void mods_check_writes(ModPlan& plan);
void mods_check_overlays(ModPlan& plan);

}  // namespace VarnlodeV4
