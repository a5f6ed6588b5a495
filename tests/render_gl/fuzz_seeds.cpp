// Writes the seeds of the renderer's fuzz entries into the folder named on the
// command line: the built-in presets' own texts and a hand-made one using
// every directive.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "render_gl_preset";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "seed_0.pfx", std::ios::binary)
      << "pfx 1\npass fxaa\n shader builtin:fxaa\n input u_tex source\n uniform u_quality 1\n";
  std::ofstream(folder / "seed_1.pfx", std::ios::binary)
      << "pfx 1\n# every directive\npass bright\n shader builtin:bloom_bright\n input u_tex source_down\n"
         " input u_mask mask\n scale 0.25\n format rgba16f\n filter nearest\n uniform u_thr 0.55\n generated reuse\n"
         "pass blur\n shader builtin:blur\n input u_tex previous\n input u_first bright\n uniform u_dir 1 0 0 1\n"
         "pass composite\n shader builtin:bloom_composite\n input u_bloom previous\n blend screen\n"
         " uniform u_strength 1.0\n";
  return 0;
}
