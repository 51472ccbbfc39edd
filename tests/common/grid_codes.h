#pragma once
// The grid engines' instruction sets as test parameters, named after the code.
#include <gtest/gtest.h>

#include <string>

#include "grid_mapping/grid_mapping.h"

namespace velmora::test {

inline const auto kEveryGridCode =
    testing::Values(GridCode::Portable, GridCode::Avx2, GridCode::Avx512, GridCode::Avx512Vnni);

// "AVX512VNNI" for GridCode::Avx512Vnni: test names take letters and digits only.
inline std::string GridCodeTestName(const testing::TestParamInfo<GridCode>& param) {
  std::string name = GridCodeName(param.param);
  std::erase_if(name, [](char c) { return c == '-' || c == ' '; });
  return name;
}

// A test run once per instruction set with the engines limited to it; skipped,
// and reported so, where the processor lacks that code.
class PerGridCode : public testing::TestWithParam<GridCode> {
 protected:
  void SetUp() override {
    LimitGridCode(GetParam());
    if (ActiveGridCode() != GetParam())
      GTEST_SKIP() << "this processor has no " << GridCodeName(GetParam()) << " code";
  }
  void TearDown() override { LimitGridCode(GridCode::Avx512Vnni); }
};

}  // namespace velmora::test
