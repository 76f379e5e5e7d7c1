/*
 * Exercises signals, deferred calls and metadata with two node classes: an Emitter that declares
 * signals and a Receiver whose handlers write down what reached them. A test typically connects
 * the two by bound method name, emits, and then compares the returned error code, the receiver's
 * fields and the engine's error log. Handlers on ordinary connections have run by the time
 * emit_signal returns, while deferred ones wait for flush_deferred_calls or a frame.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/core/class_db.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/text.hpp>

#include <string>
#include <thread>
#include <vector>

using namespace godot;

namespace {

// A bound name need not be an identifier: this one has spaces, brackets, a semicolon and an
// ampersand. Receiver::on_hit is bound under it alone, so looking up plain "on_hit" must fail.
constexpr const char *ODD_NAME = "static const char* Resolver::resolve() [with T = Receiver; auto M = &Receiver::on_hit]";

class Emitter : public Node {
	GDCLASS(Emitter, Node)

protected:
	static void _bind_methods() {
		// One signal carries a value and the other none; the record test reads them back in this
		// order.
		ADD_SIGNAL(MethodInfo("hit", PropertyInfo(Variant::INT, "amount")));
		ADD_SIGNAL(MethodInfo("moved"));
	}
};

class Receiver : public Node {
	GDCLASS(Receiver, Node)

protected:
	static void _bind_methods() {
		// The order of these calls matters: the record test expects this method at index 0 and
		// on_pair at index 1.
		ClassDB::bind_method(D_METHOD(ODD_NAME, "amount"), &Receiver::on_hit);
		// Fewer argument names than parameters.
		ClassDB::bind_method(D_METHOD("on_pair"), &Receiver::on_pair);
		ClassDB::bind_method(D_METHOD("on_moved"), &Receiver::on_moved);
		ClassDB::bind_method(D_METHOD("get_total"), &Receiver::get_total);
		ClassDB::bind_method(D_METHOD("on_once"), &Receiver::on_once);
		ClassDB::bind_method(D_METHOD("on_receiver", "receiver"), &Receiver::on_receiver);
	}

public:
	int64_t total = 0;
	// Starts as the id of no thread, so it equals the test's own id only if on_hit ran there.
	std::thread::id thread;
	std::vector<std::string> pairs;
	// Must be set before on_once runs, since that handler dereferences it.
	Object *source = nullptr;
	std::vector<bool> connected_during_call;
	std::vector<Receiver *> receivers;

	void on_hit(int64_t p_amount) {
		total += p_amount;
		thread = std::this_thread::get_id();
	}
	// Joins both arguments into one entry, so 7 and "x" give "7:x" and a swapped or missing
	// argument would show.
	void on_pair(int64_t p_id, const String &p_text) { pairs.push_back(std::to_string(p_id) + ":" + standin::utf8(p_text)); }
	void on_moved() { ++total; }
	int64_t get_total() const { return total; }
	// Asks from inside the call whether the connection still exists, which cannot be found out
	// after emit_signal has returned.
	void on_once() { connected_during_call.push_back(source->is_connected("moved", Callable(this, "on_once"))); }
	void on_receiver(Receiver *p_receiver) { receivers.push_back(p_receiver); }
};

// Puts a fresh emitter and receiver under the root for each test, with no connections between
// them; each test makes its own.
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
	ASSERT_EQ(record.methods.size(), 6u);
	EXPECT_EQ(record.methods[0].name, ODD_NAME);
	EXPECT_EQ(record.methods[0].argument_names, std::vector<std::string>{ "amount" });
	EXPECT_EQ(record.methods[1].argument_count, 2);
	// on_pair was bound without argument names, yet the record still counts two parameters, since
	// the count comes from the method's signature.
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
	// Each row breaks one thing, and each must be refused with the same code and add one error to
	// the log.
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
	// Four refused rows and the repeated connect make five errors.
	EXPECT_EQ(standin::take_engine_errors().size(), cases.size() + 1);
}

TEST_F(SignalTest, EmitFailures) {
	// A declared signal without listeners returns ERR_UNAVAILABLE and logs nothing; the undeclared
	// one below returns the same code, so only the log tells them apart.
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(1)), ERR_UNAVAILABLE) << "nothing connected";
	EXPECT_TRUE(standin::take_engine_errors().empty());
	EXPECT_EQ(emitter->emit_signal("exploded"), ERR_UNAVAILABLE) << "not declared";
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);

	ASSERT_EQ(emitter->connect("hit", Callable(receiver, "on_pair")), OK);
	// The connection itself succeeds although on_pair takes two values; the mismatch comes out
	// only when the signal passes one.
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(1)), ERR_METHOD_NOT_FOUND) << "too few arguments for the handler";
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(7), String("x")), OK) << "extra arguments reach a handler that takes them";
	EXPECT_EQ(receiver->pairs, std::vector<std::string>{ "7:x" });
	emitter->disconnect("hit", Callable(receiver, "on_pair"));
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(1)), ERR_UNAVAILABLE) << "back to no connections";
}

TEST_F(SignalTest, ArgumentsOfTheWrongTypeAreConvertedAndReported) {
	ASSERT_EQ(emitter->connect("hit", Callable(receiver, ODD_NAME)), OK);
	struct Case {
		const char *what;
		Variant value;
		int64_t received;
		// Decides both the expected return code and whether one error is logged.
		bool reported;
	};
	// Receiving a usable value and being reported are separate matters: the text "12" arrives as
	// 12 but still counts as an error, whereas 2.9 is cut to 2 without one.
	const std::vector<Case> cases = {
		{ "a vector converts to no number", Vector3(1, 2, 3), 0, true },
		{ "a text is read as a number", String("12"), 12, true },
		{ "numbers convert among themselves", 2.9, 2, false },
		{ "so do booleans", true, 1, false },
	};
	for (const Case &c : cases) {
		// on_hit adds to the total, so it is reset to show this row's value alone.
		receiver->total = 0;
		standin::clear_engine_errors();
		EXPECT_EQ(emitter->emit_signal("hit", c.value), c.reported ? ERR_METHOD_NOT_FOUND : OK) << c.what;
		EXPECT_EQ(receiver->total, c.received) << c.what << ": the handler runs with the converted value";
		EXPECT_EQ(standin::take_engine_errors().size(), c.reported ? 1u : 0u) << c.what;
	}

	// Repeats the first row to read the wording of its error; the connection has survived the
	// failed emissions.
	emitter->emit_signal("hit", Vector3(1, 2, 3));
	const auto errors = standin::take_engine_errors();
	ASSERT_EQ(errors.size(), 1u);
	// Searched for in two parts, so the text between them is left open.
	EXPECT_NE(errors[0].find("Error calling from signal 'hit' to callable: 'Receiver::"), std::string::npos) << errors[0];
	EXPECT_NE(errors[0].find("Cannot convert argument 1 from Vector3 to int."), std::string::npos) << errors[0];
}

TEST_F(SignalTest, ObjectArgumentsOfAnotherClassArriveAsNull) {
	ASSERT_EQ(emitter->connect("hit", Callable(receiver, "on_receiver")), OK);
	EXPECT_EQ(emitter->emit_signal("hit", receiver), OK);
	EXPECT_EQ(emitter->emit_signal("hit", Variant()), OK) << "null fits any class";
	// The emitter is a Node but no Receiver, so the handler still runs, gets null, and the
	// emission reports the failure.
	EXPECT_EQ(emitter->emit_signal("hit", emitter), ERR_METHOD_NOT_FOUND);
	EXPECT_EQ(receiver->receivers, (std::vector<Receiver *>{ receiver, nullptr, nullptr }));
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
}

TEST_F(SignalTest, BlockedSignalsReachNoHandler) {
	ASSERT_EQ(emitter->connect("moved", Callable(receiver, "on_moved")), OK);
	emitter->set_block_signals(true);
	EXPECT_TRUE(emitter->is_blocking_signals());
	EXPECT_EQ(emitter->emit_signal("moved"), ERR_CANT_ACQUIRE_RESOURCE);
	// Blocking is checked before the signal's name, so an undeclared signal gives the same code
	// and no error.
	EXPECT_EQ(emitter->emit_signal("exploded"), ERR_CANT_ACQUIRE_RESOURCE) << "not even looked up";
	EXPECT_EQ(receiver->total, 0);
	EXPECT_TRUE(standin::take_engine_errors().empty());
	EXPECT_TRUE(emitter->is_connected("moved", Callable(receiver, "on_moved"))) << "connections stay";

	emitter->set_block_signals(false);
	EXPECT_EQ(emitter->emit_signal("moved"), OK);
	EXPECT_EQ(receiver->total, 1);
}

TEST_F(SignalTest, DeferredConnectionsRunAtTheNextFlush) {
	// Bound arguments follow the emitted ones: emitting 3 calls on_pair(3, "bound"), which
	// supplies its second parameter.
	ASSERT_EQ(emitter->connect("hit", Callable(receiver, "on_pair").bind(String("bound")), Object::CONNECT_DEFERRED), OK);
	// OK here means the call was queued, not that the handler has run.
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(3)), OK);
	EXPECT_TRUE(receiver->pairs.empty());
	EXPECT_EQ(standin::pending_deferred_calls(), 1u);
	standin::flush_deferred_calls();
	EXPECT_EQ(receiver->pairs, std::vector<std::string>{ "3:bound" }) << "with the emitted and the bound arguments";

	emitter->emit_signal("hit", int64_t(4));
	frames(1);
	EXPECT_EQ(receiver->pairs.size(), 2u) << "the main loop flushes it";

	// Queues a call and frees its target before the flush, which must discard it without reporting
	// an error.
	emitter->emit_signal("hit", int64_t(5));
	memdelete(receiver);
	// The fixture's pointer would otherwise refer to the freed node.
	receiver = nullptr;
	standin::flush_deferred_calls();
	EXPECT_EQ(standin::pending_deferred_calls(), 0u);
	EXPECT_TRUE(standin::take_engine_errors().empty()) << "a call to a freed target is dropped";
}

TEST_F(SignalTest, OneShotConnectionsGoBeforeTheirCall) {
	receiver->source = emitter;
	ASSERT_EQ(emitter->connect("moved", Callable(receiver, "on_once"), Object::CONNECT_ONE_SHOT), OK);
	EXPECT_EQ(emitter->emit_signal("moved"), OK);
	// The connection was already gone while the handler ran, so a handler that emits the same
	// signal again would not be called through it.
	EXPECT_EQ(receiver->connected_during_call, std::vector<bool>{ false });
	EXPECT_FALSE(emitter->is_connected("moved", Callable(receiver, "on_once")));
	EXPECT_EQ(emitter->emit_signal("moved"), ERR_UNAVAILABLE);
	EXPECT_EQ(receiver->connected_during_call.size(), 1u);
}

TEST_F(SignalTest, ReferenceCountedConnectionsGoAtZero) {
	const Callable handler(receiver, "on_moved");
	ASSERT_EQ(emitter->connect("moved", handler, Object::CONNECT_REFERENCE_COUNTED), OK);
	// An ordinary second connect is refused; with this flag it raises the count to 2.
	ASSERT_EQ(emitter->connect("moved", handler, Object::CONNECT_REFERENCE_COUNTED), OK);
	EXPECT_EQ(emitter->emit_signal("moved"), OK);
	EXPECT_EQ(receiver->total, 1) << "one connection, counted twice";

	emitter->disconnect("moved", handler);
	// The first disconnect takes the count from 2 to 1 and the connection stays; the second one
	// removes it.
	EXPECT_TRUE(emitter->is_connected("moved", handler));
	emitter->disconnect("moved", handler);
	EXPECT_FALSE(emitter->is_connected("moved", handler));
	EXPECT_TRUE(standin::take_engine_errors().empty());
	emitter->disconnect("moved", handler);
	EXPECT_EQ(standin::take_engine_errors().size(), 1u) << "nothing left to disconnect";
}

TEST_F(SignalTest, BoundCallablesAreConnectedByTheirMethod) {
	const Callable plain(receiver, ODD_NAME);
	// "moved" passes no value, so the bound 5 is the one argument on_hit receives.
	ASSERT_EQ(emitter->connect("moved", plain.bind(int64_t(5))), OK);
	EXPECT_TRUE(emitter->is_connected("moved", plain));
	// Bound values do not take part in the comparison: 9 matches the connection made with 5, which
	// is also why binding 6 is refused as a duplicate below.
	EXPECT_TRUE(emitter->is_connected("moved", plain.bind(int64_t(9))));
	EXPECT_EQ(emitter->connect("moved", plain.bind(int64_t(6))), ERR_INVALID_PARAMETER) << "already connected";
	EXPECT_EQ(emitter->connect("moved", plain), ERR_INVALID_PARAMETER);
	EXPECT_EQ(standin::take_engine_errors().size(), 2u);
	EXPECT_EQ(emitter->emit_signal("moved"), OK);
	EXPECT_EQ(receiver->total, 5);
	emitter->disconnect("moved", plain);
	EXPECT_FALSE(emitter->is_connected("moved", plain.bind(int64_t(5))));

	// A handler that takes nothing, on a signal that passes one value.
	ASSERT_EQ(emitter->connect("hit", Callable(receiver, "on_moved").unbind(1)), OK);
	EXPECT_EQ(emitter->emit_signal("hit", int64_t(40)), OK);
	EXPECT_EQ(receiver->total, 6);
}

TEST_F(SignalTest, CallsAndDeferredCallsByName) {
	EXPECT_EQ(static_cast<int64_t>(receiver->call("get_total")), 0);
	receiver->call_deferred(ODD_NAME, int64_t(4));
	receiver->call_deferred("on_moved");
	EXPECT_EQ(receiver->total, 0);
	standin::flush_deferred_calls();
	// Both queued calls ran: 4 from on_hit and 1 from on_moved.
	EXPECT_EQ(receiver->total, 5);

	// An unknown name can be queued; the error appears when the call is made at the flush.
	receiver->call_deferred("no_such_method");
	standin::flush_deferred_calls();
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);

	receiver->call_deferred("on_moved");
	// The node is freed during the frame below, so receiver must not be used after it.
	receiver->queue_free();
	frames(1);
	EXPECT_EQ(standin::pending_deferred_calls(), 0u);
}

TEST_F(SignalTest, DeferredCallsToAFreedObjectAreDropped) {
	auto *doomed = memnew(Receiver);
	// Taken while the object is alive, because it cannot be read from a freed one.
	const uint64_t id = doomed->get_instance_id();
	// The method exists, so an empty error log means the call was dropped, not that its lookup
	// failed.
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
	// A default given by the caller stands in for the missing entry and keeps the lookup from
	// being an error.
	EXPECT_EQ(static_cast<int64_t>(receiver->get_meta("other", int64_t(-1))), -1);
	receiver->remove_meta("player_id");
	EXPECT_FALSE(receiver->has_meta("player_id"));
	EXPECT_TRUE(standin::take_engine_errors().empty());

	// Without a default the same kind of lookup returns nil and reports it.
	EXPECT_EQ(receiver->get_meta("player_id").get_type(), Variant::NIL);
	EXPECT_EQ(standin::take_engine_errors().size(), 1u) << "a missing entry without a default is an error";
	receiver->set_meta("player_id", int64_t(7));
	// The entry is given a value first, so its absence afterwards is due to the null.
	receiver->set_meta("player_id", Variant());
	EXPECT_FALSE(receiver->has_meta("player_id")) << "setting null removes the entry";
}

} // namespace
