# Every third-party library, found once, each behind a dep:: target.
function(varnlode_dependency name)
  add_library(dep_${name} INTERFACE)
  target_link_libraries(dep_${name} INTERFACE ${ARGN})
  add_library(dep::${name} ALIAS dep_${name})
endfunction()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(SDL3 3.2 CONFIG REQUIRED)
varnlode_dependency(sdl3 SDL3::SDL3)

find_package(toml11 CONFIG REQUIRED)
varnlode_dependency(toml11 toml11::toml11)

find_package(fmt CONFIG REQUIRED)
varnlode_dependency(fmt fmt::fmt)

find_package(ZLIB REQUIRED)
varnlode_dependency(zlib ZLIB::ZLIB)

pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
varnlode_dependency(webp PkgConfig::WEBP)

pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
varnlode_dependency(xxhash PkgConfig::XXHASH)

pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
varnlode_dependency(stb)
target_include_directories(dep_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

find_path(CHDR_INCLUDE_DIR libchdr/chd.h REQUIRED)
find_library(CHDR_LIBRARY NAMES libchdr.a chdr REQUIRED)
varnlode_dependency(chdr ${CHDR_LIBRARY} ZLIB::ZLIB PkgConfig::ZSTD)
target_include_directories(dep_chdr SYSTEM INTERFACE ${CHDR_INCLUDE_DIR})

if(VARNLODE_TESTS)
  find_package(GTest CONFIG REQUIRED)
endif()
if(VARNLODE_BENCH)
  find_package(benchmark CONFIG REQUIRED)
endif()
