// The horizontal predictor's sixteen-byte sums against the element-by-element ones: every
// element width and every stride they take and beyond, rows of every length around the steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "horizontal_differences.hpp"

namespace {

TEST(HorizontalDifferences, SixteenBytesAtOnceSumAsOneElementAtATime) {
  std::mt19937 random(7);
  for (unsigned elementBytes : {1U, 2U, 4U}) {
    for (unsigned stride = 1; stride <= 20; ++stride) {
      for (std::uint64_t elements : {0U, 1U, 2U, 5U, 15U, 16U, 17U, 31U, 48U, 49U, 100U, 333U}) {
        std::vector<std::uint8_t> row(elements * elementBytes + 16);
        for (auto& b : row) b = static_cast<std::uint8_t>(random());
        std::vector<std::uint8_t> expected = row;
        // The predictor's definition: each element after the first pixel adds the one a pixel back.
        for (std::uint64_t i = stride; i < elements; ++i) {
          std::uint64_t a = 0, b = 0;
          std::memcpy(&a, &expected[i * elementBytes], elementBytes);
          std::memcpy(&b, &expected[(i - stride) * elementBytes], elementBytes);
          a += b;
          std::memcpy(&expected[i * elementBytes], &a, elementBytes);
        }
        std::vector<std::uint8_t> scalar = row;
        undoHorizontalDifferences(row.data(), elements, stride, elementBytes);
        undoHorizontalDifferencesScalar(scalar.data(), elements, stride, elementBytes);
        EXPECT_EQ(row, expected) << elementBytes << "-byte elements, stride " << stride << ", " << elements;
        EXPECT_EQ(scalar, expected) << elementBytes << "-byte elements, stride " << stride << ", " << elements;
      }
    }
  }
}

}  // namespace
