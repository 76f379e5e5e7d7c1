#include "support/engine_fixture.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/text.hpp>

#include <string>
#include <thread>
#include <vector>

using namespace godot;

namespace {

constexpr const char *ODD_NAME = "static const char* Resolver::resolve() [with T = Receiver; auto M = &Receiver::on_hit]";

class Emitter : public Node {
	GDCLASS(Emitter, Node)

protected:
	static void _bind_methods() {
		ADD_SIGNAL(MethodInfo("hit", PropertyInfo(Variant::INT, "amount")));
		ADD_SIGNAL(MethodInfo("moved"));
	}
};

class Receiver : public Node {
	GDCLASS(Receiver, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD(ODD_NAME, "amount"), &Receiver::on_hit);
		// Fewer argument names than parameters.
		ClassDB::bind_method(D_METHOD("on_pair"), &Receiver::on_pair);
		ClassDB::bind_method(D_METHOD("on_moved"), &Receiver::on_moved);
		ClassDB::bind_method(D_METHOD("get_total"), &Receiver::get_total);
	}

public:
	int64_t total = 0;
	std::thread::id thread;
	std::vector<std::string> pairs;

	void on_hit(int64_t p_amount) {
		total += p_amount;
		thread = std::this_thread::get_id();
	}
	void on_pair(int64_t p_id, const String &p_text) { pairs.push_back(std::to_string(p_id) + ":" + standin::utf8(p_text)); }
	void on_moved() { ++total; }
	int64_t get_total() const { return total; }
};

class SignalTest : public qv_test::EngineTest {
protected:
	Emitter *emitter = nullptr;
	Receiver *receiver = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_class<Emitter>();
		ClassDB::register_class<Receiver>();
	}

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		emitter = memnew(Emitter);
		receiver = memnew(Receiver);
		root()->add_child(emitter);
		root()->add_child(receiver);
	}
};

TEST_F(SignalTest, ConnectsToAMethodBoundUnderAnyByteString) {
	ASSERT_EQ(emitter->connect("hit", Callable(receiver, ODD_NAME)), OK);
	EXPECT_TRUE(emitter->is_connected("hit", Callable(receiver, ODD_NAME)));
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(5)), OK);
	EXPECT_EQ(receiver->total, 5);
	EXPECT_EQ(receiver->thread, std::this_thread::get_id()) << "emission is synchronous on the caller's thread";

	const auto record = standin::find_class("Receiver");
	ASSERT_EQ(record.methods.size(), 4u);
	EXPECT_EQ(record.methods[0].name, ODD_NAME);
	EXPECT_EQ(record.methods[0].argument_names, std::vector<std::string>{ "amount" });
	EXPECT_EQ(record.methods[1].argument_count, 2);
	EXPECT_TRUE(record.methods[1].argument_names.empty());
	const auto signals = standin::find_class("Emitter").signals;
	ASSERT_EQ(signals.size(), 2u);
	EXPECT_EQ(signals[0].name, "hit");
	ASSERT_EQ(signals[0].arguments.size(), 1u);
	EXPECT_EQ(signals[0].arguments[0].type, Variant::INT);
	EXPECT_EQ(signals[0].arguments[0].name, "amount");
}

TEST_F(SignalTest, ConnectFailures) {
	struct Case {
		const char *what;
		Object *source;
		const char *signal;
		Callable callable;
	};
	const std::vector<Case> cases = {
		{ "signal the object does not have", emitter, "exploded", Callable(receiver, ODD_NAME) },
		{ "method the target did not bind (plain name)", emitter, "hit", Callable(receiver, "on_hit") },
		{ "null target", emitter, "hit", Callable(nullptr, ODD_NAME) },
		{ "empty callable", emitter, "hit", Callable() },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.source->connect(c.signal, c.callable), ERR_INVALID_PARAMETER) << c.what;
	}
	ASSERT_EQ(emitter->connect("moved", Callable(receiver, "on_moved")), OK);
	EXPECT_EQ(emitter->connect("moved", Callable(receiver, "on_moved")), ERR_INVALID_PARAMETER) << "twice";
	EXPECT_EQ(emitter->emit_signal("moved"), OK);
	EXPECT_EQ(receiver->total, 1) << "connected once";
	EXPECT_EQ(standin::take_engine_errors().size(), cases.size() + 1);
}

TEST_F(SignalTest, EmitFailures) {
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(1)), ERR_UNAVAILABLE) << "nothing connected";
	EXPECT_TRUE(standin::take_engine_errors().empty());
	EXPECT_EQ(emitter->emit_signal("exploded"), ERR_UNAVAILABLE) << "not declared";
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);

	ASSERT_EQ(emitter->connect("hit", Callable(receiver, "on_pair")), OK);
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(1)), ERR_METHOD_NOT_FOUND) << "too few arguments for the handler";
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(7), String("x")), OK) << "extra arguments reach a handler that takes them";
	EXPECT_EQ(receiver->pairs, std::vector<std::string>{ "7:x" });
	emitter->disconnect("hit", Callable(receiver, "on_pair"));
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(1)), ERR_UNAVAILABLE) << "back to no connections";
}

TEST_F(SignalTest, ArgumentsOfTheWrongTypeAreRefused) {
	ASSERT_EQ(emitter->connect("hit", Callable(receiver, ODD_NAME)), OK);
	EXPECT_EQ(emitter->emit_signal("hit", Vector3(1, 2, 3)), ERR_METHOD_NOT_FOUND);
	EXPECT_EQ(emitter->emit_signal("hit", 2.9), OK) << "numbers convert among themselves";
	EXPECT_EQ(receiver->total, 2);
}

TEST_F(SignalTest, CallsAndDeferredCallsByName) {
	EXPECT_EQ(static_cast<int64_t>(receiver->call("get_total")), 0);
	receiver->call_deferred(ODD_NAME, int64_t(4));
	receiver->call_deferred("on_moved");
	EXPECT_EQ(receiver->total, 0);
	standin::flush_deferred_calls();
	EXPECT_EQ(receiver->total, 5);

	receiver->call_deferred("no_such_method");
	standin::flush_deferred_calls();
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);

	receiver->call_deferred("on_moved");
	receiver->queue_free();
	frames(1);
	EXPECT_EQ(standin::pending_deferred_calls(), 0u);
}

TEST_F(SignalTest, DeferredCallsToAFreedObjectAreDropped) {
	auto *doomed = memnew(Receiver);
	const uint64_t id = doomed->get_instance_id();
	doomed->call_deferred(ODD_NAME, int64_t(1));
	memdelete(doomed);
	standin::flush_deferred_calls();
	EXPECT_EQ(ObjectDB::get_instance(id), nullptr);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(SignalTest, Metadata) {
	EXPECT_FALSE(receiver->has_meta("player_id"));
	receiver->set_meta("player_id", int64_t(42));
	EXPECT_EQ(static_cast<int64_t>(receiver->get_meta("player_id")), 42);
	EXPECT_EQ(static_cast<int64_t>(receiver->get_meta("other", int64_t(-1))), -1);
	receiver->remove_meta("player_id");
	EXPECT_FALSE(receiver->has_meta("player_id"));
}

} // namespace
