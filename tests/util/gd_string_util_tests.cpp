/*
 * Checks the conversions between standard strings and the engine's strings, and from engine
 * strings to integers. The integer cases run from one table through both widths, comparing the
 * returned value and the logged failure, since a refused text yields 0.
 */
#include "support/log_capture.hpp"

#include "util/gd_string_util.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(GDStringUtil, Utf8BothWays) {
	const std::string bytes = "Ærøskøbing – 東京 🎮";
	const godot::String text = GDStringUtil::to_string(bytes);
	// The length counts code points, not bytes: the same text takes 29 bytes in UTF-8, with the
	// last character alone using four.
	EXPECT_EQ(text.length(), 17);
	EXPECT_EQ(GDStringUtil::to_string(text), bytes);
	EXPECT_EQ(GDStringUtil::to_string(godot::StringName(text)), bytes);
	EXPECT_EQ(GDStringUtil::to_string(std::string_view(bytes)), text);
	// The explicit length keeps the NUL and "cd" in the source string; both conversions are
	// expected to end at the NUL.
	const std::string with_nul("ab\0cd", 5);
	EXPECT_EQ(GDStringUtil::to_string(with_nul), godot::String("ab"));
	EXPECT_EQ(GDStringUtil::to_string(std::string_view(with_nul)), godot::String("ab"));
}

TEST(GDStringUtil, IntegerConversions) {
	struct Case {
		const char *text;
		int64_t int32_value; // 0 where the text is refused
		int64_t int64_value;
	};
	const Case cases[] = {
		{ "42", 42, 42 },
		{ "-2147483648", std::numeric_limits<int32_t>::min(), -2147483648LL },
		{ "2147483647", 2147483647, 2147483647 },
		{ "+7", 7, 7 },
		{ "007", 7, 7 },
		{ "2147483648", 0, 2147483648LL },
		{ "9223372036854775807", 0, std::numeric_limits<int64_t>::max() },
		{ "9223372036854775808", 0, 0 },
		{ " 42", 0, 0 },
		{ "42 ", 0, 0 },
		{ "4x", 0, 0 },
		{ "0x10", 0, 0 },
		{ "1.5", 0, 0 },
		{ "-", 0, 0 },
		{ "+", 0, 0 },
		{ "", 0, 0 },
		{ "--1", 0, 0 },
	};
	for (const Case &c : cases) {
		// A new capture for each row, so the counts below cover this text alone.
		qv_test::LogCapture log;
		const godot::String text = GDStringUtil::to_string(std::string(c.text));
		EXPECT_EQ(GDStringUtil::to_int32(text), c.int32_value) << "'" << c.text << "'";
		// "2147483648" is one above the 32-bit maximum: it logs one refusal here and none for the
		// 64-bit conversion below.
		EXPECT_EQ(log.count("Failed to convert godot::String '" + std::string(c.text) + "' to std::int32_t: bad lexical "
																					  "cast: source type value could not be interpreted as target"),
				c.int32_value == 0 && std::string(c.text) != "0" ? 1u : 0u)
				<< "'" << c.text << "'";
		EXPECT_EQ(GDStringUtil::to_int64(text), c.int64_value) << "'" << c.text << "'";
		// A row with an int64_value of 0 must be a refused text, because one message is expected
		// for it.
		EXPECT_EQ(log.count("to std::int64_t: bad lexical cast"), c.int64_value == 0 ? 1u : 0u) << "'" << c.text << "'";
	}
}

} // namespace
