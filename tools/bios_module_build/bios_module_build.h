// bios_module_build: turns a BIOS image into a loadable BIOS module library
// with the recompiler and the C++ compiler of the toolchain folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace VarnlodeV4 {

// The command line the runtime passes.
struct BuildRequest {
  std::filesystem::path image;      // --dump
  std::filesystem::path toolchain;  // --toolchain
  std::string stem;                 // --stem: the profile's name
  std::filesystem::path out;        // --out: the library to publish
  std::string flavor;               // --flavor
  std::string arch_abi;             // --arch-abi
  std::string compiler;             // --compiler: gcc or tcc
  std::string gcc;                  // --gcc: compiler.txt's compiler, when named
  std::string tcc;                  // --tcc
};

// Fills request from argv; false with error set on an unknown option, a
// missing value or a missing required option.
bool parse_build_request(int argc, char** argv, BuildRequest& request, std::string& error);

// The C++ driver and the options that make it compile C++ for the request;
// false with error set when the request names no compiler that can.
struct CxxDriver {
  std::string program;
  std::vector<std::string> compile_options;  // before the source
  std::vector<std::string> link_libraries;   // after the objects
};
bool choose_cxx_driver(const BuildRequest& request, CxxDriver& driver, std::string& error);

// Runs argv to its end with the builder's own standard output and error;
// false with error set when it cannot start or exits non-zero.
bool run_tool(const std::vector<std::string>& argv, std::string& error);
// Runs every command side by side and waits for all; false with the first
// failure's error set when any failed.
bool run_tools(const std::vector<std::vector<std::string>>& commands, std::string& error);

// The options of a module library, as the build compiles its own
// (varnlode_translate_guest with MODULE_KIND shared): hidden symbols but the
// exports, position-independent, bound to its own definitions first, and the
// build's optimisation options of translated code.
std::vector<std::string> module_compile_options();
std::vector<std::string> module_link_options();

// The names a shared library's dynamic symbol table defines; false with error
// set when the file is no shared object of this machine.
bool read_defined_symbols(const std::filesystem::path& library, std::set<std::string>& names, std::string& error);

// Checks that the library is a shared object exporting the four entry points
// of a BIOS module; false with error set otherwise.
bool check_module_exports(const std::filesystem::path& library, std::string& error);

}  // namespace VarnlodeV4
