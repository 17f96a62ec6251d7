#include "app/FitRect.h"

#include <gtest/gtest.h>

TEST(FitRect, KeepsTheAspectInsideTheTarget) {
  struct Case {
    int sw, sh;
    TRect target, fitted;
  };
  const Case cases[] = {
      {320, 240, {0, 0, 768, 358}, {145, 0, 623, 358}},  // taller source: bands left and right
      {1920, 800, {0, 0, 768, 358}, {0, 19, 768, 339}},  // wider source: bands above and below
      {768, 358, {0, 0, 768, 358}, {0, 0, 768, 358}},    // the same shape
      {100, 100, {10, 10, 110, 60}, {35, 10, 85, 60}},   // an offset target
      {3, 1, {0, 0, 10, 5}, {0, 1, 10, 4}},              // (5 - 10/3) / 2 = 0.83 rounds to 1
      {1, 1, {0, 0, 5, 4}, {0, 0, 5, 4}},                // (5 - 4) / 2 = 0.5 rounds to even: 0
      {0, 240, {0, 0, 768, 358}, {0, 0, 0, 0}},          // nothing to draw
  };
  for (const Case &c : cases) {
    const TRect r = FitRect(c.sw, c.sh, c.target);
    EXPECT_EQ(r.Left, c.fitted.Left) << c.sw << "x" << c.sh;
    EXPECT_EQ(r.Top, c.fitted.Top) << c.sw << "x" << c.sh;
    EXPECT_EQ(r.Right, c.fitted.Right) << c.sw << "x" << c.sh;
    EXPECT_EQ(r.Bottom, c.fitted.Bottom) << c.sw << "x" << c.sh;
  }
}
