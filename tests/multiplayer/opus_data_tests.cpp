/*
 * Pins down the size and ownership rules of OpusData: which sizes it reports as usable, how the
 * packet view is held within the buffer, and what a move leaves behind in its source.
 */
#include "multiplayer/opus_data.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <utility>

static_assert(!std::is_copy_constructible_v<OpusData> && !std::is_copy_assignable_v<OpusData>);
// With no copy to fall back on, a growing std::vector keeps its strong exception guarantee only if
// moving cannot throw.
static_assert(std::is_nothrow_move_constructible_v<OpusData> && std::is_nothrow_move_assignable_v<OpusData>);

TEST(OpusDataTest, ANewPacketIsEmptyWithAFullSizeBuffer) {
	OpusData packet;
	EXPECT_EQ(packet.get_size(), 0);
	ASSERT_NE(packet.get_data(), nullptr);
	// The whole capacity is writable (AddressSanitizer checks the bounds).
	std::memset(packet.get_data(), 0x5A, OpusData::BUFFER_SIZE);
	EXPECT_EQ(std::as_const(packet).get_data()[OpusData::BUFFER_SIZE - 1], 0x5A);
	EXPECT_EQ(OpusData::BUFFER_SIZE, 3828);
}

TEST(OpusDataTest, SetSizeStoresAndReportsAPositiveSize) {
	struct Case {
		int32_t size;
		bool result;
	};
	for (const Case c : { Case{ 0, false }, Case{ -5, false }, Case{ 1, true }, Case{ 120, true } }) {
		OpusData packet;
		// The result tells whether the size is positive, not whether it was stored: -5 returns
		// false, yet get_size then gives -5.
		EXPECT_EQ(packet.set_size(c.size), c.result) << c.size;
		EXPECT_EQ(packet.get_size(), c.size);
	}
}

TEST(OpusDataTest, ThePacketNeverReachesPastTheBuffer) {
	struct Case {
		int32_t size;
		size_t packet;
	};
	for (const Case c : { Case{ -5, 0 }, Case{ 0, 0 }, Case{ 120, 120 }, Case{ OpusData::BUFFER_SIZE, 3828 },
				 Case{ OpusData::BUFFER_SIZE + 1, 3828 } }) {
		OpusData packet;
		packet.set_size(c.size);
		// The view is clamped at both ends: a stored 3829 gives 3828 bytes, and -5 gives 0 instead
		// of wrapping to a huge size_t.
		EXPECT_EQ(packet.get_packet().size(), c.packet) << c.size;
		EXPECT_EQ(packet.get_packet().data() == packet.get_data(), c.packet != 0);
	}
}

TEST(OpusDataTest, MovesHandTheBufferOver) {
	OpusData source;
	source.get_data()[0] = 42;
	source.set_size(1);
	// Taken before the move, since the source gives null afterwards.
	uint8_t *buffer = source.get_data();

	OpusData moved(std::move(source));
	EXPECT_EQ(moved.get_data(), buffer);
	EXPECT_EQ(moved.get_size(), 1);
	EXPECT_EQ(source.get_data(), nullptr); // NOLINT(bugprone-use-after-move)
	EXPECT_EQ(source.get_size(), 0);
	EXPECT_TRUE(source.get_packet().empty());

	OpusData target;
	target = std::move(moved);
	EXPECT_EQ(target.get_data(), buffer);
	EXPECT_EQ(target.get_size(), 1);
	EXPECT_EQ(moved.get_data(), nullptr); // NOLINT(bugprone-use-after-move)

	OpusData &self = target;
	// An assignment that released its target first would lose the 42 here.
	target = std::move(self);
	EXPECT_EQ(target.get_data(), buffer);
	EXPECT_EQ(target.get_data()[0], 42);
}
