/*
 * Checks how the OS singleton answers feature tags and permission requests, and how the standin
 * functions change those answers for one test. What a test sets belongs to the running EngineHost,
 * so two tests replace host_ and then expect the defaults again. The last test connects a logging
 * node to the main loop's result signal and takes a permission through request, refusal, second
 * request and grant. Each of its steps relies on the state left by the step before, so their order
 * matters.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/main_loop.hpp>
#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/os_features.hpp>
#include <standin/os_permissions.hpp>
#include <standin/text.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

// Records each answer to a permission request.
class AnswerLog : public Node {
	GDCLASS(AnswerLog, Node)

protected:
	static void _bind_methods() {
		// The signal is connected through Callable(log, "on_answer"), which looks the method up by
		// its bound name.
		ClassDB::bind_method(D_METHOD("on_answer", "permission", "granted"), &AnswerLog::on_answer);
	}

public:
	std::vector<std::string> answers;
	void on_answer(const String &p_permission, bool p_granted) {
		answers.push_back(standin::utf8(p_permission) + (p_granted ? " granted" : " refused"));
	}
};

class OSTest : public qv_test::EngineTest {
protected:
	// Runs before the suite's first test, since the class must be registered before an AnswerLog
	// is created and connected by name.
	static void SetUpTestSuite() { ClassDB::register_class<AnswerLog>(); }
};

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

	// The old host is destroyed before the new one is built; assigning make_unique alone would
	// construct the second while the first still existed. The os pointer is used again afterwards,
	// so the singleton has to outlive an engine run.
	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	EXPECT_FALSE(os->has_feature("mobile")) << "a new engine run answers as the host again";
	EXPECT_TRUE(os->has_feature("pc"));
}

TEST_F(OSTest, TheHostGrantsEveryPermissionUnlessATestWithholdsIt) {
	OS *os = OS::get_singleton();
	EXPECT_TRUE(os->request_permission("RECORD_AUDIO"));
	EXPECT_FALSE(standin::has_open_os_permission_request("RECORD_AUDIO")) << "a granted permission asks nobody";
	standin::set_os_permission("RECORD_AUDIO", false);
	EXPECT_FALSE(os->request_permission("RECORD_AUDIO"));
	EXPECT_TRUE(standin::has_open_os_permission_request("RECORD_AUDIO"));
	EXPECT_TRUE(os->request_permission("CAMERA")) << "only the permission withheld changes";
	// Every request counts, granted or not: RECORD_AUDIO twice and CAMERA once make 3.
	EXPECT_EQ(standin::os_permission_requests(), 3);

	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	EXPECT_TRUE(os->request_permission("RECORD_AUDIO")) << "a new engine run grants again";
	EXPECT_FALSE(standin::has_open_os_permission_request("RECORD_AUDIO"));
	EXPECT_EQ(standin::os_permission_requests(), 1);
}

// As on a device: a permission not yet granted is asked for, request_permission
// answers false at once, and the player's answer arrives later as the main
// loop's signal, under the platform's full name of the permission.
TEST_F(OSTest, APermissionNotYetGrantedIsAnsweredLaterByTheMainLoop) {
	OS *os = OS::get_singleton();
	// The answer is awaited on tree(), so the tree must be the very main loop the engine reports.
	ASSERT_EQ(Engine::get_singleton()->get_main_loop(), tree());
	ASSERT_NE(Object::cast_to<MainLoop>(tree()), nullptr);
	auto *log = memnew(AnswerLog);
	root()->add_child(log);
	ASSERT_EQ(tree()->connect("on_request_permissions_result", Callable(log, "on_answer")), OK);

	EXPECT_FALSE(standin::answer_os_permission_request("RECORD_AUDIO", true)) << "nothing was asked yet";
	standin::set_os_permission("RECORD_AUDIO", false);
	EXPECT_FALSE(os->request_permission("RECORD_AUDIO"));
	frames(3);
	EXPECT_TRUE(log->answers.empty()) << "no answer until the player gives one";

	// Refused: the next request asks again.
	ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", false));
	// No frame runs between the answer and this check: the signal is emitted inside
	// answer_os_permission_request. The short name that was asked for comes back with its
	// android.permission prefix.
	EXPECT_EQ(log->answers, (std::vector<std::string>{ "android.permission.RECORD_AUDIO refused" }));
	EXPECT_FALSE(standin::has_open_os_permission_request("RECORD_AUDIO"));
	EXPECT_FALSE(standin::answer_os_permission_request("RECORD_AUDIO", true)) << "one answer per request";
	EXPECT_FALSE(os->request_permission("RECORD_AUDIO"));

	// Granted: later requests answer true and ask nobody.
	ASSERT_TRUE(standin::answer_os_permission_request("RECORD_AUDIO", true));
	// The grant is remembered by the host: set_os_permission is not called again, yet the same
	// request now answers true.
	EXPECT_TRUE(os->request_permission("RECORD_AUDIO"));
	EXPECT_FALSE(standin::has_open_os_permission_request("RECORD_AUDIO"));
	EXPECT_EQ(log->answers, (std::vector<std::string>{ "android.permission.RECORD_AUDIO refused",
									 "android.permission.RECORD_AUDIO granted" }));

	// Other names come back as they were asked.
	standin::set_os_permission("com.example.permission.RADIO", false);
	EXPECT_FALSE(os->request_permission("com.example.permission.RADIO"));
	ASSERT_TRUE(standin::answer_os_permission_request("com.example.permission.RADIO", true));
	EXPECT_EQ(log->answers.back(), "com.example.permission.RADIO granted");
}

} // namespace
