/*
 * Checks when Timer nodes start, fire and stop, by advancing whole frames and counting timeouts. A
 * TimeoutCounter under the root receives the signal from timers built by make_timer, while
 * TimerOwner looks at an autostarting child from its own _ready.
 */
#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

using namespace godot;

namespace {

class TimeoutCounter : public Node {
	GDCLASS(TimeoutCounter, Node)

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("on_timeout"), &TimeoutCounter::on_timeout); }

public:
	int count = 0;
	void on_timeout() { ++count; }
};

// Looks at its autostarting timer when it becomes ready.
class TimerOwner : public Node {
	GDCLASS(TimerOwner, Node)

protected:
	static void _bind_methods() {}

public:
	Timer *timer = nullptr;
	bool running_at_ready = false;

	TimerOwner() {
		timer = memnew(Timer);
		timer->set_autostart(true);
		add_child(timer);
	}
	// Children become ready before their parent, so the timer's autostart has already happened
	// here.
	void _ready() override { running_at_ready = !timer->is_stopped(); }
};

class TimerTest : public qv_test::EngineTest {
protected:
	TimeoutCounter *counter = nullptr;

	static void SetUpTestSuite() {
		ClassDB::register_class<TimeoutCounter>();
		ClassDB::register_class<TimerOwner>();
	}

	void SetUp() override {
		// The base must set up first, as root() is needed two lines below.
		qv_test::EngineTest::SetUp();
		counter = memnew(TimeoutCounter);
		root()->add_child(counter);
	}

	// Connects the timer to counter but doesn't add it to the tree. The caller must add it or free
	// it.
	Timer *make_timer(double p_wait, bool p_one_shot, bool p_autostart) {
		auto *timer = memnew(Timer);
		timer->set_wait_time(p_wait);
		timer->set_one_shot(p_one_shot);
		timer->set_autostart(p_autostart);
		EXPECT_EQ(timer->connect("timeout", Callable(counter, "on_timeout")), OK);
		return timer;
	}
};

TEST_F(TimerTest, RepeatingTimerTicksAtItsPeriod) {
	Timer *timer = make_timer(0.05, false, false);
	root()->add_child(timer);
	EXPECT_TRUE(timer->is_stopped());
	timer->start();
	EXPECT_FALSE(timer->is_stopped());
	frames(60); // one second at 60 frames per second
	// 1 s / 0.05 s gives 20 periods; rounding in the summed frame times may push the last one past
	// the final frame.
	EXPECT_GE(counter->count, 19);
	EXPECT_LE(counter->count, 20);
	timer->stop();
	EXPECT_TRUE(timer->is_stopped());
	frames(10);
	EXPECT_LE(counter->count, 20);
}

TEST_F(TimerTest, AtMostOneTimeoutPerFrame) {
	Timer *timer = make_timer(0.001, false, false);
	root()->add_child(timer);
	timer->start();
	frames(5);
	// Several 0.001 s periods fit into one frame, yet five frames give five timeouts.
	EXPECT_EQ(counter->count, 5);
}

TEST_F(TimerTest, OneShotAndAutostart) {
	Timer *one_shot = make_timer(0.03, true, true);
	root()->add_child(one_shot);
	EXPECT_FALSE(one_shot->is_stopped()) << "autostart starts it when it becomes ready";
	frames(10);
	EXPECT_EQ(counter->count, 1);
	EXPECT_TRUE(one_shot->is_stopped());
	// The argument replaces the wait time, and a finished one-shot can be started again.
	one_shot->start(0.02);
	EXPECT_DOUBLE_EQ(one_shot->get_wait_time(), 0.02);
	frames(10);
	EXPECT_EQ(counter->count, 2);
}

TEST_F(TimerTest, AnAutostartTimerRunsBeforeItsParentIsReady) {
	auto *owner = memnew(TimerOwner);
	EXPECT_TRUE(owner->timer->is_stopped()) << "not before it is in the tree";
	root()->add_child(owner);
	EXPECT_TRUE(owner->running_at_ready);
}

TEST_F(TimerTest, StartOutsideTheTreeIsRefused) {
	Timer *timer = make_timer(0.05, false, false);
	timer->start();
	EXPECT_TRUE(timer->is_stopped());
	// Starting needs the tree, so the call leaves the timer stopped and reports one error.
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
	memdelete(timer);
}

} // namespace
