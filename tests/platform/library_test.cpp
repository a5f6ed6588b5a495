/*
 * A test library is opened, asked for a symbol and closed again; the failure cases must return
 * null and name the missing symbol or file in the error text.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(PlatformLibrary, LoadsAndCallsAnExport) {
  std::string error;
  PlatformLibrary* library = platform_library_open(PLATFORM_TEST_LIBRARY, error);
  ASSERT_NE(library, nullptr) << error;
  // The cast must match the export's real signature, as nothing checks it. The pointer may only be
  // called before the library is closed.
  auto* answer = reinterpret_cast<int (*)()>(platform_library_symbol(library, "platform_test_answer", error));
  ASSERT_NE(answer, nullptr) << error;
  EXPECT_EQ(answer(), 42);
  platform_library_close(library);
}

TEST(PlatformLibrary, MissingSymbolAndMissingFileReportWhy) {
  std::string error;
  PlatformLibrary* library = platform_library_open(PLATFORM_TEST_LIBRARY, error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(platform_library_symbol(library, "psx_bios_module_abi", error), nullptr);
  EXPECT_NE(error.find("psx_bios_module_abi"), std::string::npos) << error;
  platform_library_close(library);

  error.clear();
  EXPECT_EQ(platform_library_open("/nonexistent/module.so", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/module.so"), std::string::npos) << error;
}
