// Stands in for the BIOS module builder: records its arguments, speaks the
// builder's progress lines and publishes a module compiled with the tests.
// "mode" in the toolchain folder picks the outcome: ok, silent or fail.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string toolchain;
  std::string out;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string option = argv[i];
    if (option == "--toolchain") toolchain = argv[i + 1];
    if (option == "--out") out = argv[i + 1];
  }
  std::ofstream calls(toolchain + "/calls", std::ios::app);
  for (int i = 0; i < argc; ++i) calls << argv[i] << '\n';
  calls << "--\n";
  std::string mode = "ok";
  std::ifstream(toolchain + "/mode") >> mode;

  std::cout << "dump: reading the image\n";
  if (mode == "fail") return 3;
  std::cout << "  emit: 4 functions\n"
            << "warning: opcode 0x2F left to the interpreter\n"
            << "compile: gcc -O2\n"
            << "self-check: ok\r\n";
  if (mode == "silent") return 0;
  std::ifstream module(FAKE_BIOS_MODULE, std::ios::binary);
  std::ofstream(out, std::ios::binary) << module.rdbuf();
  std::cout << "PSX_BIOS_MODULE_PUBLISHED";  // the last line has no line feed
  return 0;
}
