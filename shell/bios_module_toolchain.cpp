// The toolchain beside the executable: the BIOS module builder, our
// recompiler and a C compiler (tcc in the folder, the gcc that compiler.txt
// names, or one on PATH).
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "shell/bios_module_build.h"

namespace {

constexpr size_t kCompilerLineBytes = 1100;

template <size_t N>
void join(char (&out)[N], const char* folder, const char* name) {
  std::snprintf(out, N, "%s/%s", folder, name);
}

// The first line of compiler.txt, without trailing line ends and spaces, when
// it names an existing file.
void read_compiler_txt(const char* folder, char (&gcc)[kCompilerLineBytes]) {
  char path[kCompilerLineBytes];
  join(path, folder, "compiler.txt");
  std::FILE* file = std::fopen(path, "r");
  if (!file) return;
  char line[kCompilerLineBytes] = {};
  if (std::fgets(line, sizeof line, file)) {
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r' || line[length - 1] == ' ')) {
      line[--length] = '\0';
    }
    if (bios_module_file_exists(line)) std::memcpy(gcc, line, length + 1);
  }
  std::fclose(file);
}

}  // namespace

int32_t psx_bios_toolchain_probe(const char* base, BiosToolchain* out) {
  std::memset(out, 0, sizeof *out);
  if (!base || base[0] == '\0') return 0;
  join(out->folder, base, "overlay_toolchain");
  join(out->builder, out->folder, "bios_module_build");
  join(out->recompiler, out->folder, "varnlode-bios");
  join(out->tcc, out->folder, "tcc/tcc");
  if (!bios_module_file_exists(out->builder) || !bios_module_file_exists(out->recompiler)) return 0;
  out->tcc_present = bios_module_file_exists(out->tcc);
  read_compiler_txt(out->folder, out->gcc);
  if (out->gcc[0] != '\0') {
    out->gcc_mode = 1;
    return 1;
  }
  out->gcc_mode = overlay_find_gcc_on_path() ? 1 : 0;
  return out->gcc_mode || out->tcc_present;
}

int32_t psx_bios_toolchain_ready(const char* base) {
  BiosToolchain toolchain;
  return psx_bios_backend_first_bundled() && psx_bios_toolchain_probe(base, &toolchain);
}
