// The main loop as the engine runs it: physics ticks from elapsed time, the
// frame's own process delta, physics callbacks at the next tick's query
// flush, and deferred calls flushed where the engine flushes them.

#include "support/engine_fixture.hpp"

#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/rigid_body3d.hpp>
#include <godot_cpp/classes/sphere_shape3d.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <cmath>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

using namespace godot;

namespace {

std::vector<std::string> events;

// Counts its callbacks and keeps the process deltas; logs the order of
// things when told to.
class Probe : public Node {
	GDCLASS(Probe, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_process_frame"), &Probe::on_process_frame);
		ClassDB::bind_method(D_METHOD("on_physics_frame"), &Probe::on_physics_frame);
		ClassDB::bind_method(D_METHOD("deferred", "what"), &Probe::deferred);
		ClassDB::bind_method(D_METHOD("on_entered", "body"), &Probe::on_entered);
	}

public:
	int ticks = 0;
	std::vector<double> process_deltas;
	std::vector<double> physics_deltas;
	bool log = false;
	// What the entered handler does to the area or the body that reported.
	std::string on_enter;
	Object *monitor = nullptr;

	void _physics_process(double p_delta) override {
		++ticks;
		physics_deltas.push_back(p_delta);
		if (log) {
			events.push_back("physics");
		}
	}
	void _process(double p_delta) override {
		process_deltas.push_back(p_delta);
		if (log) {
			events.push_back("process");
		}
	}
	void on_process_frame() {
		events.push_back("process_frame");
		call_deferred("deferred", "after process_frame");
	}
	void on_physics_frame() { events.push_back("physics_frame"); }
	void deferred(const String &p_what) { events.push_back(p_what.utf8().get_data()); }
	void on_entered(Node *p_body) {
		events.push_back("+" + std::string(String(p_body->get_name()).utf8().get_data()));
		if (on_enter == "monitoring") {
			Object::cast_to<Area3D>(monitor)->set_monitoring(false);
		} else if (on_enter == "monitorable") {
			Object::cast_to<Area3D>(monitor)->set_monitorable(false);
		} else if (on_enter == "deferred monitoring") {
			monitor->set_deferred("monitoring", false);
		} else if (on_enter == "contact monitor") {
			Object::cast_to<RigidBody3D>(monitor)->set_contact_monitor(false);
		}
		call_deferred("deferred", "deferred by the handler");
	}
};

class MainLoopTest : public qv_test::EngineTest {
protected:
	Probe *probe_ = nullptr;

	void SetUp() override {
		static std::once_flag registered;
		std::call_once(registered, [] { ClassDB::register_class<Probe>(); });
		qv_test::EngineTest::SetUp();
		events.clear();
		probe_ = memnew(Probe);
		probe_->set_name("Probe");
		root()->add_child(probe_);
	}

	template <typename T>
	T *add(const char *p_name, float p_radius, const Vector3 &p_position) {
		T *object = memnew(T);
		object->set_name(p_name);
		Ref<SphereShape3D> shape;
		shape.instantiate();
		shape->set_radius(p_radius);
		auto *holder = memnew(CollisionShape3D);
		holder->set_shape(shape);
		object->add_child(holder);
		object->set_position(p_position);
		root()->add_child(object);
		return object;
	}
};

// Main::iteration (main/main.cpp) with MainTimerSync::advance
// (main/main_timer_sync.cpp): a physics tick for each whole physics step of
// elapsed time, at most max_physics_steps_per_frame (8) in a frame, the time
// beyond them dropped from the process delta; the process delta is the
// frame's own time.
TEST_F(MainLoopTest, PhysicsTicksComeFromElapsedTimeAndTheProcessDeltaIsTheFramesOwn) {
	struct Case {
		const char *name;
		double frame_time;
		int frames;
		int ticks;           // in all
		double process_delta; // of each frame
	};
	const Case cases[] = {
		{ "60 fps: a tick a frame", 1.0 / 60, 60, 60, 1.0 / 60 },
		{ "30 fps: two a frame", 1.0 / 30, 30, 60, 1.0 / 30 },
		{ "144 fps: a second of them makes 60", 1.0 / 144, 144, 60, 1.0 / 144 },
		{ "a stall of a second: 8 ticks, the rest dropped", 1.0, 1, 8, 1.0 - 52.0 / 60 },
		{ "a frame shorter than a step: none yet", 0.01, 1, 0, 0.01 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		host_ = std::make_unique<standin::EngineHost>();
		probe_ = memnew(Probe);
		root()->add_child(probe_);
		for (int i = 0; i < c.frames; ++i) {
			host_->run_frame(c.frame_time);
		}
		EXPECT_EQ(probe_->ticks, c.ticks);
		ASSERT_EQ(probe_->process_deltas.size(), static_cast<size_t>(c.frames));
		for (double delta : probe_->process_deltas) {
			EXPECT_NEAR(delta, c.process_delta, 1e-9);
		}
		for (double delta : probe_->physics_deltas) {
			EXPECT_DOUBLE_EQ(delta, 1.0 / 60);
		}
	}
}

// The pacing of run_frames: frames of 1/fps, or jittered around it; the
// ticks follow the time that passed, whatever the frames were.
TEST_F(MainLoopTest, PacedFramesTickByTheTimeThatPassed) {
	for (const int fps : { 30, 60, 144 }) {
		for (const double jitter : { 0.0, 0.5 }) {
			SCOPED_TRACE(std::to_string(fps) + " fps, jitter " + std::to_string(jitter));
			host_ = std::make_unique<standin::EngineHost>();
			ASSERT_TRUE(host_->set_frame_pacing(standin::FramePacing{ fps, jitter, 7 }));
			probe_ = memnew(Probe);
			root()->add_child(probe_);
			host_->run_frames(fps * 3); // three seconds' worth
			const double elapsed = std::accumulate(probe_->process_deltas.begin(), probe_->process_deltas.end(), 0.0);
			if (jitter == 0.0) {
				EXPECT_NEAR(elapsed, 3.0, 1e-9);
			} else {
				EXPECT_NEAR(elapsed, 3.0, 0.2) << "jitter evens out";
				const auto [low, high] = std::minmax_element(probe_->process_deltas.begin(), probe_->process_deltas.end());
				EXPECT_LT(*low, 0.8 / fps);
				EXPECT_GT(*high, 1.2 / fps);
			}
			EXPECT_NEAR(probe_->ticks, elapsed * 60, 1.0);
		}
	}
	std::string error;
	EXPECT_FALSE(host_->set_frame_pacing(standin::FramePacing{ 1001, 0, 1 }, &error));
	EXPECT_NE(error.find("from 1 to 1000"), std::string::npos) << error;
	EXPECT_FALSE(host_->set_frame_pacing(standin::FramePacing{ 60, 1.0, 1 }, &error));
	EXPECT_NE(error.find("from 0 to 0.9"), std::string::npos) << error;
	EXPECT_EQ(host_->frame_pacing().frames_per_second, 144) << "a refused pacing changes nothing";
}

// SceneTree::process (scene/main/scene_tree.cpp): the "process_frame"
// signal, then a flush of the deferred calls, then the nodes' _process;
// SceneTree::physics_process: "physics_frame" before _physics_process.
TEST_F(MainLoopTest, CallsDeferredByProcessFrameRunBeforeTheNodesProcess) {
	probe_->log = true;
	ASSERT_EQ(tree()->connect("process_frame", Callable(probe_, "on_process_frame")), OK);
	ASSERT_EQ(tree()->connect("physics_frame", Callable(probe_, "on_physics_frame")), OK);
	host_->run_frame(1.0 / 60);
	EXPECT_EQ(events, (std::vector<std::string>{ "physics_frame", "physics", "process_frame", "after process_frame", "process" }));
}

// GodotPhysicsServer3D::flush_queries (servers/physics_3d/godot_physics_server_3d.cpp)
// delivers the overlaps at the start of the tick after the step found them,
// before _physics_process; a call the handler defers runs at the flush after
// the tree's physics step (Main::iteration, main/main.cpp).
TEST_F(MainLoopTest, OverlapsReachTheGameAtTheNextTicksFlushBeforeItsPhysicsCallbacks) {
	auto *area = add<Area3D>("Area", 1, Vector3());
	ASSERT_EQ(area->connect("body_entered", Callable(probe_, "on_entered")), OK);
	add<StaticBody3D>("Body", 0.5f, Vector3());
	probe_->log = true;
	host_->run_frame(1.0 / 60); // the step finds the overlap
	EXPECT_EQ(events, (std::vector<std::string>{ "physics", "process" }));
	events.clear();
	host_->run_frame(1.0 / 144); // no tick in this frame: nothing delivered
	EXPECT_EQ(events, (std::vector<std::string>{ "process" }));
	events.clear();
	host_->run_frame(1.0 / 30); // two ticks: the first delivers it
	EXPECT_EQ(events,
			(std::vector<std::string>{ "+Body", "physics", "deferred by the handler", "physics", "process" }));
}

// Area3D::set_monitoring and set_monitorable, RigidBody3D::set_contact_monitor
// (scene/3d/physics/): refused with the engine's error while the object's
// own in/out handlers run; set_deferred changes the flag after the flush.
TEST_F(MainLoopTest, MonitoringFlagsChangeOnlyDeferredFromTheirOwnHandlers) {
	struct Case {
		const char *action;
		std::string error; // empty: no error
		bool monitoring_after;
	};
	const Case cases[] = {
		{ "monitoring", "ERROR: Function blocked during in/out signal. Use set_deferred(\"monitoring\", true/false).", true },
		{ "monitorable", "ERROR: Function blocked during in/out signal. Use set_deferred(\"monitorable\", true/false).", true },
		{ "deferred monitoring", "", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.action);
		auto *area = add<Area3D>("Area", 1, Vector3());
		auto *body = add<StaticBody3D>("Body", 0.5f, Vector3());
		ASSERT_EQ(area->connect("body_entered", Callable(probe_, "on_entered")), OK);
		probe_->on_enter = c.action;
		probe_->monitor = area;
		standin::clear_engine_errors();
		events.clear();
		frames(2);
		EXPECT_EQ(events.front(), "+Body");
		const std::vector<std::string> errors = standin::take_engine_errors();
		if (c.error.empty()) {
			EXPECT_TRUE(errors.empty());
		} else {
			EXPECT_EQ(errors, std::vector<std::string>{ c.error });
		}
		EXPECT_EQ(area->is_monitoring(), c.monitoring_after);
		EXPECT_TRUE(area->is_monitorable());
		// Outside the handlers the flags change at once.
		area->set_monitorable(false);
		EXPECT_FALSE(area->is_monitorable());
		memdelete(area);
		memdelete(body);
	}

	auto *ground = add<StaticBody3D>("Ground", 1, Vector3());
	auto *ball = add<RigidBody3D>("Ball", 0.5f, Vector3(0, 1.4f, 0));
	ball->set_contact_monitor(true);
	ball->set_max_contacts_reported(1);
	ASSERT_EQ(ball->connect("body_entered", Callable(probe_, "on_entered")), OK);
	probe_->on_enter = "contact monitor";
	probe_->monitor = ball;
	standin::clear_engine_errors();
	events.clear();
	frames(30);
	ASSERT_FALSE(events.empty());
	EXPECT_EQ(events.front(), "+Ground");
	EXPECT_EQ(standin::take_engine_errors(),
			std::vector<std::string>{ "ERROR: Can't disable contact monitoring during in/out callback. Use "
									  "call_deferred(\"set_contact_monitor\", false) instead." });
	EXPECT_TRUE(ball->is_contact_monitor_enabled());
	ball->set_contact_monitor(false);
	EXPECT_FALSE(ball->is_contact_monitor_enabled());
	(void)ground;
}

// CharacterBody3D::move_and_slide (scene/3d/physics/character_body_3d.cpp):
// inside a physics tick the motion is the velocity over the physics step,
// outside it over the process delta of the frame.
TEST_F(MainLoopTest, AMoveOutsideThePhysicsTickGoesByTheProcessDelta) {
	auto *body = add<CharacterBody3D>("Body", 0.5f, Vector3());
	body->set_velocity(Vector3(3, 0, 0));
	host_->run_frame(1.0 / 30);
	body->move_and_slide();
	EXPECT_NEAR(body->get_position().x, 3.0 / 30, 1e-6);
	host_->run_frame(1.0 / 144);
	body->move_and_slide();
	EXPECT_NEAR(body->get_position().x, 3.0 / 30 + 3.0 / 144, 1e-6);
}

} // namespace
