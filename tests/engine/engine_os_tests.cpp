/*
 * Checks that the feature tags and permissions of the host can be overridden by a test and return
 * to their defaults when a new engine host is made.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/os.hpp>

#include <standin/os_features.hpp>
#include <standin/os_permissions.hpp>

using namespace godot;

namespace {

using OSTest = qv_test::EngineTest;

TEST_F(OSTest, TheHostIsALinuxPcUnlessATestSaysOtherwise) {
	// The pointer is taken once and used again after the host is replaced, so the test relies on
	// the singleton staying the same object.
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

	// The old host has to go before the new one is made, so that its overrides end with it.
	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	EXPECT_FALSE(os->has_feature("mobile")) << "a new engine run answers as the host again";
	EXPECT_TRUE(os->has_feature("pc"));
}

TEST_F(OSTest, TheHostGrantsEveryPermissionUnlessATestRefusesIt) {
	OS *os = OS::get_singleton();
	EXPECT_TRUE(os->request_permission("RECORD_AUDIO"));
	standin::set_os_permission("RECORD_AUDIO", false);
	EXPECT_FALSE(os->request_permission("RECORD_AUDIO"));
	EXPECT_TRUE(os->request_permission("CAMERA")) << "only the permission refused changes";
	// Every request counts, the refused one included: two for RECORD_AUDIO and one for CAMERA. The
	// new host below starts counting from zero.
	EXPECT_EQ(standin::os_permission_requests(), 3);

	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	EXPECT_TRUE(os->request_permission("RECORD_AUDIO")) << "a new engine run grants again";
	EXPECT_EQ(standin::os_permission_requests(), 1);
}

} // namespace
