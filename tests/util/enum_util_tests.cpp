/*
 * Checks that enum values turn into the names they are declared with, and that a value without a
 * declared name gives an empty text instead of a failure. The engine's error codes are tried
 * first, then local enums that differ in scope, signedness and underlying type.
 */
#include "util/enum_util.hpp"

#include <godot_cpp/classes/global_constants.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The values sit at both ends of uint8_t with gaps between them, so 8 is a valid value that has no
// name.
enum class Scoped : uint8_t {
	FIRST = 0,
	SECOND = 7,
	LAST = 255,
};

enum Unscoped : int16_t {
	NEGATIVE = -5,
	ZERO = 0,
};

struct Holder {
	enum Inner : int32_t {
		INNER_ONE = 1,
	};
};

TEST(EnumUtil, EngineErrorNames) {
	EXPECT_EQ(EnumUtil::to_string(godot::OK), "OK");
	EXPECT_EQ(EnumUtil::to_string(godot::FAILED), "FAILED");
	EXPECT_EQ(EnumUtil::to_string(godot::ERR_UNAVAILABLE), "ERR_UNAVAILABLE");
	EXPECT_EQ(EnumUtil::to_string(godot::ERR_INVALID_PARAMETER), "ERR_INVALID_PARAMETER");
	EXPECT_EQ(EnumUtil::to_string(godot::ERR_PRINTER_ON_FIRE), "ERR_PRINTER_ON_FIRE");
	// One past ERR_PRINTER_ON_FIRE, which is 48, the last declared code.
	EXPECT_EQ(EnumUtil::to_string(static_cast<godot::Error>(49)), "");
	// Every engine error code from 0 to 48 has its name.
	for (int value = 0; value <= 48; ++value) {
		EXPECT_FALSE(EnumUtil::to_string(static_cast<godot::Error>(value)).empty()) << value;
	}
}

TEST(EnumUtil, DeclaredNamesAndTheEmptyText) {
	EXPECT_EQ(EnumUtil::to_string(Scoped::FIRST), "FIRST");
	EXPECT_EQ(EnumUtil::to_string(Scoped::SECOND), "SECOND");
	EXPECT_EQ(EnumUtil::to_string(Scoped::LAST), "LAST");
	EXPECT_EQ(EnumUtil::to_string(static_cast<Scoped>(8)), "");
	EXPECT_EQ(EnumUtil::to_string(NEGATIVE), "NEGATIVE");
	EXPECT_EQ(EnumUtil::to_string(static_cast<Unscoped>(-6)), "");
	// The fixed int16_t type makes 1000 a legal value of the enum, so the empty text comes from
	// the name look-up and not from the cast.
	EXPECT_EQ(EnumUtil::to_string(static_cast<Unscoped>(1000)), "") << "outside the names' range";
	EXPECT_EQ(EnumUtil::to_string(Holder::INNER_ONE), "INNER_ONE");
}

} // namespace
