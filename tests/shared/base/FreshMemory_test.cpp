// Fresh blocks and the allocator that takes them for large containers.

#include "shared/base/FreshMemory.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FreshMemory, ABlockIsZeroedAndWritable)
{
    const std::size_t bytes = (std::size_t(3) << 20) + 123;
    auto* block = static_cast<unsigned char*>(MapFreshBlock(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[bytes - 1], 0);
    block[bytes - 1] = 7;
    EXPECT_EQ(block[bytes - 1], 7);
    UnmapFreshBlock(block, bytes);
}

// A container that grows from heap memory into fresh blocks and back keeps
// every value on each move.
TEST(FreshMemory, ContainersKeepTheirValuesAcrossBothKindsOfMemory)
{
    std::vector<int, FreshMemoryAllocator<int>> values;
    const int count = int(FreshMemoryAllocator<int>::LargeBytes / sizeof(int)) * 3;
    for (int i = 0; i < count; ++i)
        values.push_back(i * 7);
    values.resize(100);
    values.shrink_to_fit();
    ASSERT_EQ(values.size(), 100u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(values[size_t(i)], i * 7);
    values.reserve(size_t(count));
    EXPECT_EQ(values[99], 99 * 7);
}
