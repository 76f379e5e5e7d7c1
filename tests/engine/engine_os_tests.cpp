#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/os.hpp>

#include <standin/os_features.hpp>

using namespace godot;

namespace {

using OSTest = qv_test::EngineTest;

TEST_F(OSTest, TheHostIsALinuxPcUnlessATestSaysOtherwise) {
	const OS *os = OS::get_singleton();
	struct Case {
		const char *tag;
		bool present;
	};
	const Case host[] = { { "pc", true }, { "linux", true }, { "x86_64", true }, { "mobile", false }, { "android", false },
		{ "ios", false }, { "", false } };
	for (const Case &c : host) {
		EXPECT_EQ(os->has_feature(c.tag), c.present) << c.tag;
	}

	standin::set_os_feature("mobile", true);
	standin::set_os_feature("pc", false);
	EXPECT_TRUE(os->has_feature("mobile"));
	EXPECT_FALSE(os->has_feature("pc"));
	EXPECT_FALSE(os->has_feature("ios")) << "only the tags set change";

	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	EXPECT_FALSE(os->has_feature("mobile")) << "a new engine run answers as the host again";
	EXPECT_TRUE(os->has_feature("pc"));
}

} // namespace
