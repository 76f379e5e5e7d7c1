// Linked with the scalable allocator's malloc and free wrapped (see
// CMakeLists.txt), to count the buffers and to make allocations fail.

#include "multiplayer/incoming_message.hpp"
#include "multiplayer/opus_data.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

extern "C" {
void *__real_scalable_malloc(size_t p_size);
void __real_scalable_free(void *p_pointer);

namespace {
bool fail_allocations = false;
std::vector<size_t> allocated_sizes;
int frees = 0;
} // namespace

void *__wrap_scalable_malloc(size_t p_size) {
	if (fail_allocations) {
		return nullptr;
	}
	allocated_sizes.push_back(p_size);
	return __real_scalable_malloc(p_size);
}

void __wrap_scalable_free(void *p_pointer) {
	++frees;
	__real_scalable_free(p_pointer);
}
}

namespace {

class AllocationTest : public ::testing::Test {
protected:
	void SetUp() override {
		fail_allocations = false;
		allocated_sizes.clear();
		frees = 0;
	}
	void TearDown() override { fail_allocations = false; }
};

} // namespace

TEST_F(AllocationTest, PacketsAreOneBufferEachAndReleaseItOnce) {
	{
		OpusData first;
		OpusData second;
		EXPECT_EQ(allocated_sizes, (std::vector<size_t>{ 3828, 3828 }));
		second = std::move(first); // second's own buffer goes first
		EXPECT_EQ(frees, 1);
		OpusData third(std::move(second));
		EXPECT_EQ(frees, 1);
	}
	// The two moved-from packets released nothing.
	EXPECT_EQ(frees, 2);
}

TEST_F(AllocationTest, DatagramsAreCopiedIntoBuffersOfTheirSize) {
	const std::vector<uint8_t> bytes(57, 1);
	{
		IncomingMessage message(1, 2, bytes);
		IncomingMessage empty(1, 2, std::span<const uint8_t>());
		IncomingMessage copy(message);
		IncomingMessage assigned(1, 2, std::vector<uint8_t>(5, 0));
		assigned = copy; // the old 5 bytes are freed first
		EXPECT_EQ(frees, 1);
		IncomingMessage moved(std::move(message));
		EXPECT_EQ(allocated_sizes, (std::vector<size_t>{ 57, 57, 5, 57 }));
	}
	EXPECT_EQ(frees, 4);
}

TEST_F(AllocationTest, FailedAllocationsThrowBadAlloc) {
	fail_allocations = true;
	EXPECT_THROW(OpusData(), std::bad_alloc);
	const std::vector<uint8_t> bytes(40, 0);
	EXPECT_THROW(IncomingMessage(1, 2, bytes), std::bad_alloc);
	// An empty datagram needs no buffer.
	EXPECT_NO_THROW(IncomingMessage(1, 2, std::span<const uint8_t>()));
	fail_allocations = false;
	EXPECT_EQ(frees, 0);
}
