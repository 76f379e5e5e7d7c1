/*
 * Checks how arguments bound to a Callable or dropped from it reach the method, and when two such
 * callables compare equal. The fixture registers a node class that writes its arguments down as
 * text and puts a new instance under the root for each test. Both tests walk a table of callables
 * built on that node. The first calls them and reads back the recorded text and the engine's
 * errors, so both records are emptied before each row; the second only compares.
 */
#include "support/engine_fixture.hpp"

#include <standin/text.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace godot;

namespace {

// Records the arguments of each call.
class Recorder : public Node {
	GDCLASS(Recorder, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("take", "a", "b", "c"), &Recorder::take);
		ClassDB::bind_method(D_METHOD("other", "a", "b", "c"), &Recorder::other);
	}

public:
	std::vector<std::string> calls;

	// Joins the three values with commas, so one call with 1, 2 and 3 leaves the single entry
	// "1,2,3".
	void take(const Variant &p_a, const Variant &p_b, const Variant &p_c) {
		calls.push_back(standin::utf8(String(p_a)) + "," + standin::utf8(String(p_b)) + "," + standin::utf8(String(p_c)));
	}
	// A second method on the same object, for the equality test; it is bound but not called.
	void other(const Variant &, const Variant &, const Variant &) {}
};

class CallableTest : public qv_test::EngineTest {
protected:
	Recorder *recorder = nullptr;

	static void SetUpTestSuite() { ClassDB::register_class<Recorder>(); }

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		recorder = memnew(Recorder);
		root()->add_child(recorder);
	}
};

Array arguments(std::initializer_list<Variant> p_values) {
	Array array;
	for (const Variant &value : p_values) {
		array.push_back(value);
	}
	return array;
}

TEST_F(CallableTest, BoundArgumentsFollowTheCallsAndUnbindDropsTheLast) {
	const Callable take(recorder, "take");
	struct Case {
		const char *what;
		Callable callable;
		Array args;
		const char *received; // null: the call fails
	};
	// bindv is called on this copy because the original is const.
	Callable take_v = take;
	// The outermost wrapper acts first. For bind(3).bind(2) called with 1, the outer bind makes
	// 1,2 and the inner one 1,2,3. For unbind(1).bind(3) called with 1 and 2, the outer bind makes
	// 1,2,3, the unbind drops the 3 again, and two arguments are too few for the method.
	const std::vector<Case> cases = {
		{ "bind appends", take.bind(3), arguments({ 1, 2 }), "1,2,3" },
		{ "several bound", take.bind(2, 3), arguments({ 1 }), "1,2,3" },
		{ "bindv", take_v.bindv(arguments({ 2, 3 })), arguments({ 1 }), "1,2,3" },
		{ "the outer bind comes first", take.bind(3).bind(2), arguments({ 1 }), "1,2,3" },
		{ "unbind drops the last", take.unbind(1), arguments({ 1, 2, 3, 4 }), "1,2,3" },
		{ "unbind leaves bound arguments alone", take.bind(3, 4).unbind(1), arguments({ 1, 9 }), "1,3,4" },
		{ "the outer unbind comes before the inner bind", take.bind(3).unbind(1), arguments({ 1, 2, 9 }), "1,2,3" },
		{ "the inner unbind drops what the outer bind added", take.unbind(1).bind(3), arguments({ 1, 2 }), nullptr },
		{ "too few to unbind", take.unbind(2), arguments({ 1 }), nullptr },
	};
	for (const Case &c : cases) {
		recorder->calls.clear();
		standin::clear_engine_errors();
		c.callable.callv(c.args);
		if (c.received != nullptr) {
			// Comparing the whole list also proves that the method ran exactly once.
			EXPECT_EQ(recorder->calls, std::vector<std::string>{ c.received }) << c.what;
			EXPECT_TRUE(standin::take_engine_errors().empty()) << c.what;
		} else {
			EXPECT_TRUE(recorder->calls.empty()) << c.what;
			EXPECT_EQ(standin::take_engine_errors().size(), 1u) << c.what;
		}
		// The wrappers still report the object and method underneath, and a row whose call fails
		// is valid too: validity does not depend on the argument count.
		EXPECT_EQ(c.callable.get_object(), recorder) << c.what;
		EXPECT_EQ(c.callable.get_method(), StringName("take")) << c.what;
		EXPECT_TRUE(c.callable.is_custom()) << c.what;
		EXPECT_TRUE(c.callable.is_valid()) << c.what;
	}
	EXPECT_TRUE(take.is_standard());
}

TEST_F(CallableTest, EqualityComparesHowACallableIsBoundNotTheBoundValues) {
	const Callable take(recorder, "take");
	const Callable other(recorder, "other");
	struct Case {
		const char *what;
		Callable a;
		Callable b;
		bool equal;
	};
	// Only the shape counts: bind(1) equals bind(2) because each holds one value, while bind(1, 2)
	// holds two.
	const std::vector<Case> cases = {
		{ "same bound value", take.bind(1), take.bind(1), true },
		{ "other bound value", take.bind(1), take.bind(2), true },
		{ "other number of bound values", take.bind(1), take.bind(1, 2), false },
		{ "bound and plain", take.bind(1), take, false },
		{ "other method", take.bind(1), other.bind(1), false },
		{ "same unbind", take.unbind(1), take.unbind(1), true },
		{ "other unbind", take.unbind(1), take.unbind(2), false },
		{ "unbind and bind", take.unbind(1), take.bind(1), false },
		{ "nested the same way", take.bind(1).unbind(1), take.bind(2).unbind(1), true },
		{ "nested the other way", take.bind(1).unbind(1), take.unbind(1).bind(1), false },
		{ "binding nothing", take.bind(), take, true },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.a == c.b, c.equal) << c.what;
		EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
	}
}

} // namespace
