#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "media/FFLoad.h"

std::string MediaPath(const std::string &name) { return std::string(VANTACEL_TEST_MEDIA_DIR) + "/" + name; }

void LoadMediaLibraries() {
  ASSERT_TRUE(FFLoader().Load(EncoderLibraries)) << FFLoader().LastErrorText();
}

TTempFolder::TTempFolder() {
  std::string pattern = std::string(VANTACEL_BINARY_DIR) + "/tmp-XXXXXX";
  std::filesystem::create_directories(VANTACEL_BINARY_DIR);
  if (mkdtemp(pattern.data())) FPath = pattern;
}

TTempFolder::~TTempFolder() {
  std::error_code ignored;
  if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
}
