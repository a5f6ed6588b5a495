// Keeps every shared library loaded at the call in memory until the process
// ends. The leak check names a frame's module only while that module is
// loaded: a GL driver that SDL unloads at its teardown would leave the
// driver's own blocks under frames that no suppression can name.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

inline void pin_loaded_libraries() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        return 0;
      },
      &names);
  // Each extra reference is never dropped.
  for (const std::string& name : names) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
}
