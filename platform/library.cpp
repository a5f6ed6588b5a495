// Loading shared libraries (BIOS modules, native overlay modules).
#include "platform/platform.h"

#include <dlfcn.h>

namespace {

std::string last_loader_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader error";
}

}  // namespace

PlatformLibrary* platform_library_open(const std::filesystem::path& path, std::string& error) {
  // Binding every symbol now makes a module with a missing import fail here,
  // not at its first call in the middle of a frame.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) error = last_loader_error();
  return static_cast<PlatformLibrary*>(handle);
}

void* platform_library_symbol(PlatformLibrary* library, const char* name, std::string& error) {
  dlerror();
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) error = last_loader_error();
  return symbol;
}

void platform_library_close(PlatformLibrary* library) {
  if (library != nullptr) dlclose(library);
}
