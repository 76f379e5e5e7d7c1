/*
 * Draws many times from the shared RandomUtil instance to check that integer ranges include both
 * ends and that real ranges exclude the upper one.
 */
#include "util/random_util.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace {

TEST(RandomUtilTest, IntegerDrawsStayInTheClosedRangeAndReachBothEnds) {
	const RandomUtil &random = RandomUtil::get_instance();
	for (int i = 0; i < 1000; ++i) {
		EXPECT_EQ(random.randi_range(5, 5), 5);
	}
	std::set<int32_t> kinds;
	for (int i = 0; i < 20000; ++i) {
		const int32_t damage = random.randi_range(1, 300);
		ASSERT_GE(damage, 1);
		ASSERT_LE(damage, 300);
		kinds.insert(random.randi_range(0, 2));
		const uint32_t name = random.randui_range(100, 999);
		ASSERT_GE(name, 100u);
		ASSERT_LE(name, 999u);
	}
	// If the three values are about equally likely, 20000 draws practically cannot miss one, so a
	// missing 0 or 2 means an end is cut off.
	EXPECT_EQ(kinds, (std::set<int32_t>{ 0, 1, 2 }));
	// One-value ranges at the limits of the types, where computing the upper end plus one would
	// overflow.
	EXPECT_EQ(random.randi_range(INT32_MIN, INT32_MIN), INT32_MIN);
	EXPECT_EQ(random.randui_range(UINT32_MAX, UINT32_MAX), UINT32_MAX);
}

TEST(RandomUtilTest, RealDrawsStayInTheHalfOpenRange) {
	const RandomUtil &random = RandomUtil::get_instance();
	const float two_pi = 2.0f * std::numbers::pi_v<float>;
	for (int i = 0; i < 20000; ++i) {
		const float angle = random.randf_range(0.0f, two_pi);
		ASSERT_GE(angle, 0.0f);
		ASSERT_LT(angle, two_pi);
		// The narrowest range a float can hold: only its lower end.
		ASSERT_EQ(random.randf_range(1.0f, std::nextafter(1.0f, 2.0f)), 1.0f);
		const double travel = random.randd_range(std::numbers::pi / 180.0, 2.0 * std::numbers::pi);
		ASSERT_GE(travel, std::numbers::pi / 180.0);
		ASSERT_LT(travel, 2.0 * std::numbers::pi);
	}
}

} // namespace
