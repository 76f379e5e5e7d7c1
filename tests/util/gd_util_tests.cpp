#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"

#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <string>

using namespace godot;

namespace {

class Announcer : public Node {
	GDCLASS(Announcer, Node)

protected:
	static void _bind_methods() {
		ADD_SIGNAL(MethodInfo("signal_announced", PropertyInfo(Variant::INT, "player_id")));
		ADD_SIGNAL(MethodInfo("signal_paired"));
	}
};

class Listener : public Node {
	GDCLASS(Listener, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD(FunctionNameResolver::resolve<Listener, &Listener::on_announced>(), "player_id"),
				&Listener::on_announced);
	}

public:
	int64_t last = 0;
	void on_announced(int64_t p_player_id) { last = p_player_id; }
};

class GDUtilTest : public qv_test::EngineTest {
protected:
	Announcer *announcer = nullptr;
	Listener *listener = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_class<Announcer>();
		ClassDB::register_class<Listener>();
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		announcer = memnew(Announcer);
		listener = memnew(Listener);
		root()->add_child(announcer);
		root()->add_child(listener);
	}
};

TEST(FunctionNameResolver, NamesTheClassAndTheMember) {
	const std::string name = FunctionNameResolver::resolve<Listener, &Listener::on_announced>();
	EXPECT_NE(name.find("FunctionNameResolver::resolve()"), std::string::npos) << name;
	EXPECT_NE(name.find("T = "), std::string::npos) << name;
	EXPECT_NE(name.find("Listener;"), std::string::npos) << name;
	EXPECT_NE(name.find("Method = &"), std::string::npos) << name;
	EXPECT_NE(name.find("Listener::on_announced]"), std::string::npos) << name;
	EXPECT_NE(name, std::string(FunctionNameResolver::resolve<Announcer, &Announcer::queue_free>()));
}

TEST_F(GDUtilTest, ConnectsByTheResolverNameOnly) {
	qv_test::LogCapture log;
	const char *handler = FunctionNameResolver::resolve<Listener, &Listener::on_announced>();
	EXPECT_TRUE(GDUtil::connect(announcer, "signal_announced", Callable(listener, handler), 0));
	EXPECT_TRUE(GDUtil::emit_signal(announcer, "signal_announced", int64_t(77)));
	EXPECT_EQ(listener->last, 77);
	EXPECT_TRUE(log.lines().empty());

	EXPECT_FALSE(GDUtil::connect(announcer, "signal_paired", Callable(listener, "on_announced"), 0));
	EXPECT_TRUE(log.contains("Failed to connect signal signal_paired to object Announcer (Listener::on_announced). "
							 "Reason: ERR_INVALID_PARAMETER"))
			<< log.text();
	EXPECT_TRUE(log.contains("| error |"));
	EXPECT_TRUE(log.contains("gd_util.cpp:"));
}

TEST_F(GDUtilTest, EmitFailuresAreLoggedWithTheEngineError) {
	qv_test::LogCapture log;
	EXPECT_FALSE(GDUtil::emit_signal(announcer, "signal_unknown"));
	EXPECT_TRUE(log.contains("Object Announcer failed to emit signal signal_unknown. Reason: ERR_UNAVAILABLE")) << log.text();
	log.clear();
	EXPECT_FALSE(GDUtil::emit_signal(announcer, "signal_announced", int64_t(1))) << "nothing connected";
	EXPECT_TRUE(log.contains("Object Announcer failed to emit signal signal_announced. Reason: ERR_UNAVAILABLE"));
	log.clear();
	EXPECT_FALSE(GDUtil::emit_signal(nullptr, "signal_announced"));
	EXPECT_TRUE(log.contains("Object null failed to emit signal signal_announced"));
}

TEST_F(GDUtilTest, EditorModeFollowsTheEngine) {
	EXPECT_FALSE(GDUtil::is_editor_mode());
	Engine::get_singleton()->set_editor_hint(true);
	EXPECT_TRUE(GDUtil::is_editor_mode());
	Engine::get_singleton()->set_editor_hint(false);
}

} // namespace
