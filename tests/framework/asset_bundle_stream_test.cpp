#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/resources/asset_bundle_stream.h"

namespace {

using ovra::AssetBundles::AssetBundleStream;
using OvraEngine::MemoryStream;
using OvraEngine::SeekOrigin;

// Stores `plain` at `start` of a larger array under the rolling mask.
std::unique_ptr<MemoryStream> Stored(const std::vector<uint8_t>& plain, int start, uint8_t mask) {
    std::vector<uint8_t> bytes(start, 0xEE);
    for (size_t p = 0; p < plain.size(); ++p) bytes.push_back(plain[p] ^ mask ^ static_cast<uint8_t>(p & 0xFF));
    bytes.insert(bytes.end(), 7, 0xEE);  // bytes after the window are never read
    return std::make_unique<MemoryStream>(std::move(bytes));
}

TEST(AssetBundleStream, ReadsTheWindowUnmaskedByPositionAndSeeksInsideIt) {
    std::vector<uint8_t> plain(600);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    AssetBundleStream s(Stored(plain, 13, 0x5C), 13, 600, 0x5C);
    EXPECT_FALSE(s.CanWrite());
    EXPECT_EQ(s.Length(), 600);

    std::vector<uint8_t> got(700, 0);
    int total = 0;
    while (int n = s.Read(got.data(), total, 97)) total += n;
    ASSERT_EQ(total, 600);  // stops at the window's end
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin()));

    // The mask follows the position, also after a seek, and the caller's bytes before the offset
    // stay as they were.
    std::vector<uint8_t> part(10, 0xAA);
    ASSERT_EQ(s.Seek(300, SeekOrigin::Begin), 300);
    ASSERT_EQ(s.Read(part.data(), 4, 6), 6);
    EXPECT_EQ(part[0], 0xAA);
    EXPECT_TRUE(std::equal(plain.begin() + 300, plain.begin() + 306, part.begin() + 4));
    EXPECT_EQ(s.Seek(-1, SeekOrigin::Begin), -1);
    EXPECT_EQ(s.Seek(1, SeekOrigin::End), -1);
    EXPECT_EQ(s.Seek(-600, SeekOrigin::End), 0);
}

TEST(AssetBundleStream, AWindowPastTheEndEndsWithTheStream) {
    AssetBundleStream s(Stored({1, 2, 3}, 2, 0), 2, 1000, 0);
    EXPECT_EQ(s.Length(), 3 + 7);  // the stored tail after the window's bytes is all there is
    AssetBundleStream empty(nullptr, 0, 10, 0);
    uint8_t b[4];
    EXPECT_EQ(empty.Read(b, 0, 4), 0);
    EXPECT_FALSE(empty.CanRead());
}

}  // namespace
