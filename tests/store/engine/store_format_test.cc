// The page checksum is part of the file format: however it is computed on this processor, it
// gives the value files already hold.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "store/engine/format.h"

namespace store::testing {
namespace {

std::vector<std::uint8_t> Pattern() {
  std::vector<std::uint8_t> data(4096);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return data;
}

TEST(ChecksumTest, GivesTheValuesFilesHold) {
  struct Known {
    std::size_t length;
    std::uint64_t seed;
    std::uint64_t value;
  };
  // Computed by the first implementation of format version 2.
  const Known known[] = {{4088, 0x4c, 0xb606288ab3a25a34ULL},
                         {504, 0x26, 0xbaa3518c5d49b3d5ULL},
                         {31, 0x0, 0xdebf94867750ad89ULL},
                         {1000, 0xffffffff00000001ULL, 0x63c70c9bb2559e53ULL}};
  const std::vector<std::uint8_t> data = Pattern();
  for (const Known& k : known) {
    SCOPED_TRACE("length " + std::to_string(k.length));
    EXPECT_EQ(format::Checksum(data.data(), k.length, k.seed), k.value);
    EXPECT_EQ(format::PortableChecksum(data.data(), k.length, k.seed), k.value);
  }
}

TEST(ChecksumTest, TheFastWayAgreesWithThePortableOneEverywhere) {
  if (!format::ChecksumUsesAvx2()) GTEST_SKIP() << "this processor computes it one way only";
  std::mt19937_64 random(12);
  std::vector<std::uint8_t> data(4096 + 64);
  for (int round = 0; round < 200; ++round) {
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
    const std::size_t length = round < 100 ? static_cast<std::size_t>(round) : 4088 - (round % 40);
    const std::size_t offset = random() % 64;  // any alignment
    const std::uint64_t seed = random();
    ASSERT_EQ(format::Checksum(data.data() + offset, length, seed),
              format::PortableChecksum(data.data() + offset, length, seed))
        << "length " << length << " offset " << offset;
  }
}

}  // namespace
}  // namespace store::testing
