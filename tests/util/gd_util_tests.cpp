#include "support/engine_fixture.hpp"
#include "support/log_capture.hpp"

#include "util/function_name_resolver.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <fmt/format.h>

#include <string>
#include <vector>

using namespace godot;

namespace {

// Only declares signals. signal_announced carries one integer and is handled by Listener, while
// signal_paired has no arguments and serves for the connection that must fail.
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
		// The method is registered under the string that resolve() returns, not under
		// "on_announced". A Callable has to be built from the same resolve() call, because ClassDB
		// does not know the plain name.
		ClassDB::bind_method(D_METHOD(FunctionNameResolver::resolve<Listener, &Listener::on_announced>(), "player_id"),
				&Listener::on_announced);
	}

public:
	// Holds the argument of the latest call. It starts at 0, so a test has to emit a non-zero id
	// to prove that the call arrived.
	int64_t last = 0;
	void on_announced(int64_t p_player_id) { last = p_player_id; }
};

// One handler for each argument list the game emits signals with.
class Recorder : public Node {
	GDCLASS(Recorder, Node)

protected:
	static void _bind_methods() {
		// Signal sN belongs to handler hN, a pairing that the test rebuilds from the index. None
		// of the signals declares its arguments, although s1 to s7 are emitted with one or two.
		ADD_SIGNAL(MethodInfo("s0"));
		ADD_SIGNAL(MethodInfo("s1"));
		ADD_SIGNAL(MethodInfo("s2"));
		ADD_SIGNAL(MethodInfo("s3"));
		ADD_SIGNAL(MethodInfo("s4"));
		ADD_SIGNAL(MethodInfo("s5"));
		ADD_SIGNAL(MethodInfo("s6"));
		ADD_SIGNAL(MethodInfo("s7"));
		ClassDB::bind_method(D_METHOD("h0"), &Recorder::h0);
		ClassDB::bind_method(D_METHOD("h1"), &Recorder::h1);
		ClassDB::bind_method(D_METHOD("h2"), &Recorder::h2);
		ClassDB::bind_method(D_METHOD("h3"), &Recorder::h3);
		ClassDB::bind_method(D_METHOD("h4"), &Recorder::h4);
		ClassDB::bind_method(D_METHOD("h5"), &Recorder::h5);
		ClassDB::bind_method(D_METHOD("h6"), &Recorder::h6);
		ClassDB::bind_method(D_METHOD("h7"), &Recorder::h7);
	}

public:
	// Gets one entry per handled signal in call order, so a lost, repeated or reordered delivery
	// changes the vector.
	std::vector<std::string> seen;
	void h0() { seen.push_back("none"); }
	void h1(bool p_on) { seen.push_back(p_on ? "true" : "false"); }
	void h2(int64_t p_id) { seen.push_back(std::to_string(p_id)); }
	void h3(int64_t p_id, Vector3 p_at) { seen.push_back(std::to_string(p_id) + "@" + std::to_string(p_at.z)); }
	void h4(int64_t p_id, int32_t p_character) { seen.push_back(std::to_string(p_id) + "/" + std::to_string(p_character)); }
	void h5(int64_t p_id, float p_volume) { seen.push_back(std::to_string(p_id) + "~" + std::to_string(p_volume)); }
	void h6(const String &p_text) { seen.push_back(GDStringUtil::to_string(p_text)); }
	void h7(const PackedByteArray &p_bytes) { seen.push_back("bytes " + std::to_string(p_bytes.size())); }
};

class GDUtilTest : public qv_test::EngineTest {
protected:
	Announcer *announcer = nullptr;
	Listener *listener = nullptr;

	// ClassDB is shared by the whole process and has to know these classes before the first memnew
	// of them, so registration runs once and not in SetUp().
	static void SetUpTestSuite() {
		ClassDB::register_class<Announcer>();
		ClassDB::register_class<Listener>();
		ClassDB::register_class<Recorder>();
	}

	void SetUp() override {
		// The base fixture is set up before root() is used. Once added, the nodes belong to their
		// parent, so the tests do not delete them.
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
	// The pieces are searched for separately, so whatever stands between "T = " and "Listener;",
	// such as an enclosing namespace, does not matter.
	EXPECT_NE(name.find("T = "), std::string::npos) << name;
	EXPECT_NE(name.find("Listener;"), std::string::npos) << name;
	EXPECT_NE(name.find("Method = &"), std::string::npos) << name;
	EXPECT_NE(name.find("Listener::on_announced]"), std::string::npos) << name;
	// The string serves as the registered method name, so two different members must not share
	// one.
	EXPECT_NE(name, std::string(FunctionNameResolver::resolve<Announcer, &Announcer::queue_free>()));
}

TEST_F(GDUtilTest, ConnectsByTheResolverNameOnly) {
	qv_test::LogCapture log;
	const char *handler = FunctionNameResolver::resolve<Listener, &Listener::on_announced>();
	EXPECT_TRUE(GDUtil::connect(announcer, "signal_announced", Callable(listener, handler), 0));
	EXPECT_TRUE(GDUtil::emit_signal(announcer, "signal_announced", int64_t(77)));
	EXPECT_EQ(listener->last, 77);
	EXPECT_TRUE(log.lines().empty());

	// The signal exists and the object is valid; it is the plain handler name that cannot be
	// resolved, so the connection fails on the Callable.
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
	// A declared signal that nobody hears is emitted all the same.
	EXPECT_TRUE(GDUtil::emit_signal(announcer, "signal_announced", int64_t(1))) << "nothing connected";
	EXPECT_TRUE(log.lines().empty()) << log.text();
	EXPECT_FALSE(GDUtil::emit_signal(nullptr, "signal_announced"));
	EXPECT_TRUE(log.contains("Object null failed to emit signal signal_announced"));
}

TEST_F(GDUtilTest, EmitsEveryArgumentListTheGameUses) {
	auto *recorder = memnew(Recorder);
	root()->add_child(recorder);
	for (int i = 0; i < 8; ++i) {
		const std::string signal = fmt::format("s{}", i);
		const std::string handler = fmt::format("h{}", i);
		// Stops at the first failed connection, because the comparison of the whole vector at the
		// end would then say little.
		ASSERT_TRUE(GDUtil::connect(recorder, signal.c_str(), Callable(recorder, handler.c_str()), 0));
	}
	PackedByteArray bytes;
	bytes.resize(3);
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s0"));
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s1", true));
	// This value does not fit into 32 bits, so an id narrowed anywhere on the way would arrive as
	// another number.
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s2", int64_t(-9000000000)));
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s3", int64_t(5), Vector3(1, 2, 3.5f)));
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s4", int64_t(6), int32_t(2)));
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s5", int64_t(7), 0.5f));
	// The text goes from std::string to String and back again in h6. The ë takes two bytes in
	// UTF-8, so a conversion that treats bytes as characters would change it.
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s6", GDStringUtil::to_string(std::string("Zoë"))));
	EXPECT_TRUE(GDUtil::emit_signal(recorder, "s7", bytes));
	EXPECT_EQ(recorder->seen, (std::vector<std::string>{ "none", "true", "-9000000000", "5@3.500000", "6/2", "7~0.500000",
									  "Zoë", "bytes 3" }));
}

TEST_F(GDUtilTest, EditorModeFollowsTheEngine) {
	EXPECT_FALSE(GDUtil::is_editor_mode());
	standin::EngineHost::set_editor_hint(true);
	EXPECT_TRUE(GDUtil::is_editor_mode());
	// The hint is shared by the process, so it is put back before later tests run.
	standin::EngineHost::set_editor_hint(false);
}

} // namespace
