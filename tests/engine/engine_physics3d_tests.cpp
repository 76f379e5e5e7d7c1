// The 3D physics of the headless engine: layers and masks, shapes, character
// bodies sliding and reporting what they touch, rigid bodies falling and
// reporting contacts, areas reporting bodies, all within the frame order.

#include "support/engine_fixture.hpp"
#include "support/physics3d_objects.hpp"

#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/capsule_shape3d.hpp>
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/classes/rigid_body3d.hpp>
#include <godot_cpp/classes/sphere_shape3d.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/engine_host.hpp>
#include <standin/text.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace godot;

namespace {

// What happened, in order, across every recorder and mover of a test.
std::vector<std::string> events;

// Gives "?" for null and for an object that is no Node, so an unexpected collider shows up as a
// wrong name in a comparison instead of ending the test run.
std::string name_of(const Object *p_object) {
	const Node *node = Object::cast_to<Node>(p_object);
	return node != nullptr ? standin::utf8(String(node->get_name())) : "?";
}

// Writes the signals of the areas and rigid bodies it is connected to.
class Recorder : public Node {
	GDCLASS(Recorder, Node)

protected:
	static void _bind_methods() {
		// The signals are connected by method name, so both handlers have to be bound under
		// exactly the names that listen uses.
		ClassDB::bind_method(D_METHOD("on_entered", "body"), &Recorder::on_entered);
		ClassDB::bind_method(D_METHOD("on_exited", "body"), &Recorder::on_exited);
	}

public:
	void on_entered(Object *p_body) { events.push_back(std::string("+") + name_of(p_body)); }
	void on_exited(Object *p_body) { events.push_back(std::string("-") + name_of(p_body)); }
};

// A character body that slides by its velocity in every physics frame and
// keeps what it collided with.
class Mover : public CharacterBody3D {
	GDCLASS(Mover, CharacterBody3D)

protected:
	static void _bind_methods() {}

public:
	// Off by default because a Mover writes into the same events as the Recorder, and its frame
	// entries would mix with the signals a test compares.
	bool log_frames = false;
	// Per call of move_and_slide: the colliders' names, per slide.
	std::vector<std::vector<std::string>> touched;

	void _physics_process(double) override {
		if (log_frames) {
			events.push_back("physics " + name_of(this));
		}
		// The slide list belongs to the latest move_and_slide, so it is read only after this call.
		// The names of all slides go into one flat list: a wall met by two slides appears twice. A
		// tick without contact still adds an empty list, so touched.back() is the latest tick's
		// result.
		move_and_slide();
		std::vector<std::string> names;
		for (int32_t i = 0; i < get_slide_collision_count(); ++i) {
			const Ref<KinematicCollision3D> collision = get_slide_collision(i);
			for (int32_t j = 0; j < collision->get_collision_count(); ++j) {
				names.push_back(name_of(collision->get_collider(j)));
			}
		}
		touched.push_back(names);
	}
	void _process(double) override {
		if (log_frames) {
			events.push_back("process " + name_of(this));
		}
	}
};

using qv_test::box;
using qv_test::capsule;
using qv_test::sphere;

class Physics3DTest : public qv_test::EngineTest {
protected:
	Recorder *recorder_ = nullptr;

	void SetUp() override {
		static std::once_flag registered;
		// Each test gets a new fixture object but they share one process, so the flag is static
		// and the classes are registered once, before the first Recorder or Mover is made.
		std::call_once(registered, [] {
			ClassDB::register_class<Recorder>();
			ClassDB::register_class<Mover>();
		});
		qv_test::EngineTest::SetUp();
		// The vector is global and outlives a test; anything left in it would turn up in the next
		// test's first take_events.
		events.clear();
		recorder_ = memnew(Recorder);
		root()->add_child(recorder_);
	}

	// An object with one shape, placed in the world.
	template <typename T>
	T *add(const char *p_name, const Ref<Shape3D> &p_shape, const Vector3 &p_position, uint32_t p_layer = 1,
			uint32_t p_mask = 1) {
		return qv_test::add_collision_object<T>(root(), p_name, p_shape, p_position, p_layer, p_mask);
	}

	// Areas and rigid bodies use the same two signal names, so one helper serves both. A failed
	// ASSERT here leaves only this helper, not the test that called it, though the failure is
	// still recorded.
	void listen(Object *p_emitter) {
		ASSERT_EQ(p_emitter->connect("body_entered", Callable(recorder_, "on_entered")), OK);
		ASSERT_EQ(p_emitter->connect("body_exited", Callable(recorder_, "on_exited")), OK);
	}

	// Frames, then what the last physics step found delivered, as the next
	// tick's query flush would deliver it before anything else of that tick.
	void frames(int p_count) {
		qv_test::EngineTest::frames(p_count);
		// Without this flush the findings of the last step would wait for a further tick, and a
		// test would need one frame more to see them. A test about the moment of delivery has to
		// call host_->run_frames instead.
		host_->flush_physics_queries();
	}

	std::vector<std::string> take_events() {
		std::vector<std::string> taken;
		// Swapping leaves the global vector empty, so each call returns only what happened since
		// the one before.
		taken.swap(events);
		return taken;
	}
};

using Events = std::vector<std::string>;

TEST_F(Physics3DTest, LayerAndMaskBitsByLayerNumber) {
	auto *body = memnew(StaticBody3D);
	root()->add_child(body);
	EXPECT_EQ(body->get_collision_layer(), 1u);
	EXPECT_EQ(body->get_collision_mask(), 1u);
	// Layer number n is bit n - 1: number 32 sets 0x80000000, and number 5 adds 0x10 to the mask's
	// default 1, giving 0x11.
	body->set_collision_layer_value(32, true);
	body->set_collision_layer_value(1, false);
	body->set_collision_mask_value(5, true);
	EXPECT_EQ(body->get_collision_layer(), 0x80000000u);
	EXPECT_EQ(body->get_collision_mask(), 0x11u);
	EXPECT_TRUE(body->get_collision_mask_value(5));
	EXPECT_FALSE(body->get_collision_layer_value(1));
	body->set_collision_mask_value(5, false);
	EXPECT_EQ(body->get_collision_mask(), 1u);
	EXPECT_TRUE(standin::take_engine_errors().empty());

	// Valid numbers run from 1 to 32, and these two lie just outside. The setter and the getter
	// report one error each, hence 2, and the mask stays as it was.
	for (int32_t number : { 0, 33 }) {
		body->set_collision_mask_value(number, true);
		EXPECT_FALSE(body->get_collision_layer_value(number));
		EXPECT_EQ(standin::take_engine_errors().size(), 2u) << number;
	}
	EXPECT_EQ(body->get_collision_mask(), 1u);
	// The property takes the bits themselves, not a layer number: 32 here is the bit of layer 6.
	body->set("collision_layer", 32);
	body->set("collision_mask", 1);
	EXPECT_EQ(body->get_collision_layer(), 32u);
}

TEST_F(Physics3DTest, ShapeDefaultsAndTheCapsulesHeightCoveringItsCaps) {
	Ref<CapsuleShape3D> shape;
	shape.instantiate();
	EXPECT_FLOAT_EQ(shape->get_radius(), 0.5f);
	EXPECT_FLOAT_EQ(shape->get_height(), 2.0f);
	// The height includes both caps and so cannot be less than twice the radius. Radius 1.5 lifts
	// the height from 2 to 3; height 1 then pulls the radius down to 0.5.
	shape->set_radius(1.5f);
	EXPECT_FLOAT_EQ(shape->get_height(), 3.0f);
	shape->set_height(1.0f);
	EXPECT_FLOAT_EQ(shape->get_radius(), 0.5f);
	Ref<SphereShape3D> ball;
	ball.instantiate();
	EXPECT_FLOAT_EQ(ball->get_radius(), 0.5f);
	Ref<BoxShape3D> cube;
	cube.instantiate();
	EXPECT_EQ(cube->get_size(), Vector3(1, 1, 1));
	EXPECT_TRUE(ClassDB::is_parent_class("SphereShape3D", "Shape3D"));
	EXPECT_TRUE(ClassDB::is_parent_class("Shape3D", "Resource"));
}

// Every pair of shape kinds, just apart and just overlapping: the area sees
// the body only when they overlap.
TEST_F(Physics3DTest, AreasSeeBodiesWhoseShapesOverlap) {
	// An eighth of a full turn about the vertical axis points an edge of the 2 x 2 x 2 box at the
	// area, so it reaches sqrt(2) instead of 1.
	const Basis turned(Vector3(0, 1, 0), static_cast<real_t>(Math_PI / 4));
	struct Case {
		const char *name;
		Ref<Shape3D> area_shape;
		Ref<Shape3D> body_shape;
		Basis body_basis;
		Vector3 direction; // of the body from the area
		float touching_distance; // of the origins
	};
	// The touching distance is the sum of how far both shapes reach along the direction. A capsule
	// of radius 0.5 and height 3 reaches 1.5 upwards but 0.5 sideways, so beside a sphere of
	// radius 1 it touches at 2.5 or at 1.5. The box's corner lies sqrt(3) from its middle.
	const Case cases[] = {
		{ "sphere-sphere", sphere(1), sphere(0.5f), Basis(), Vector3(1, 0, 0), 1.5f },
		{ "sphere-capsule end", sphere(1), capsule(0.5f, 3), Basis(), Vector3(0, 1, 0), 2.5f },
		{ "sphere-capsule side", sphere(1), capsule(0.5f, 3), Basis(), Vector3(0, 0, 1), 1.5f },
		{ "capsule-capsule", capsule(0.5f, 2), capsule(0.25f, 2), Basis(), Vector3(1, 0, 0), 0.75f },
		{ "capsule-box", capsule(0.5f, 2), box(Vector3(2, 2, 2)), Basis(), Vector3(0, -1, 0), 2.0f },
		{ "sphere-box corner", sphere(1), box(Vector3(2, 2, 2)), Basis(), Vector3(1, 1, 1).normalized(),
				1.0f + std::sqrt(3.0f) },
		{ "sphere-turned box", sphere(1), box(Vector3(2, 2, 2)), turned, Vector3(1, 0, 0), 1.0f + std::sqrt(2.0f) },
		{ "box-box", box(Vector3(2, 2, 2)), box(Vector3(1, 1, 1)), Basis(), Vector3(0, 0, 1), 1.5f },
	};
	for (const Case &c : cases) {
		for (const float gap : { 0.01f, -0.01f }) {
			const std::string label = std::string(c.name) + (gap > 0 ? " apart" : " overlapping");
			auto *area = add<Area3D>("Area", c.area_shape, Vector3(3, 0, -2));
			auto *body = add<StaticBody3D>("Body", c.body_shape, Vector3(3, 0, -2) + c.direction * (c.touching_distance + gap));
			Transform3D placed = body->get_transform();
			// Only the basis is replaced, so the body keeps the origin that the distance was
			// worked out for.
			placed.basis = c.body_basis;
			body->set_transform(placed);
			frames(1);
			EXPECT_EQ(area->overlaps_body(body), gap < 0) << label;
			area->queue_free();
			body->queue_free();
			// queue_free waits for the frame to run; without this one the old pair would still
			// stand where the next case puts its own.
			frames(1);
		}
	}
}

TEST_F(Physics3DTest, AnAreaReportsBodiesComingGoingAndNoLongerMatching) {
	// The mask 0b110 looks for layers 2 and 3. Only the area's mask against the body's layer
	// decides: further down, mask 0 ends the overlap although the walker's own mask still holds
	// the area's layer.
	auto *area = add<Area3D>("Area", sphere(1), Vector3(), 1, 0b110);
	listen(area);
	auto *walker = add<StaticBody3D>("Walker", sphere(0.5f), Vector3(5, 0, 0), 0b010);
	auto *ghost = add<StaticBody3D>("Ghost", sphere(0.5f), Vector3(), 0b001);
	frames(2);
	EXPECT_EQ(take_events(), Events{}) << "the ghost's layer is not in the area's mask";

	// The radii add up to 1.5, so the walker overlaps at distance 1 and is clear of the area at 3.
	walker->set_position(Vector3(1, 0, 0));
	frames(3);
	EXPECT_EQ(take_events(), Events{ "+Walker" }) << "reported once, while it stays";
	walker->set_position(Vector3(3, 0, 0));
	frames(1);
	EXPECT_EQ(take_events(), Events{ "-Walker" });

	walker->set_position(Vector3());
	frames(1);
	// Changed after the step found the walker but before the events are taken: the arrival is
	// already delivered, and the new layer counts from the next step on.
	walker->set_collision_layer(0b001);
	EXPECT_EQ(take_events(), Events{ "+Walker" });
	frames(1);
	EXPECT_EQ(take_events(), Events{ "-Walker" }) << "a layer change ends the match at the next step";
	walker->set_collision_layer(0b100);
	frames(1);
	EXPECT_EQ(take_events(), Events{ "+Walker" });
	area->set_collision_mask(0);
	frames(1);
	EXPECT_EQ(take_events(), Events{ "-Walker" }) << "so does a mask change";
	EXPECT_TRUE(area->is_monitoring());
	(void)ghost;
}

TEST_F(Physics3DTest, LeavingTheTreeEndsTheOverlapAtOnce) {
	auto *area = add<Area3D>("Area", sphere(1), Vector3());
	listen(area);
	auto *first = add<StaticBody3D>("First", sphere(0.5f), Vector3());
	auto *second = add<StaticBody3D>("Second", sphere(0.5f), Vector3(0.5f, 0, 0));
	frames(1);
	EXPECT_EQ(take_events(), (Events{ "+First", "+Second" }));

	// The body leaves: reported while it leaves, not at the next step.
	root()->remove_child(first);
	EXPECT_EQ(take_events(), Events{ "-First" });
	EXPECT_FALSE(area->overlaps_body(first));
	root()->add_child(first);
	EXPECT_EQ(take_events(), Events{ "+First" }) << "back before the step noticed it was gone";
	frames(1);
	// The step finds an overlap that add_child has already reported, and does not report it a
	// second time.
	EXPECT_EQ(take_events(), Events{});

	// The area leaves: every body inside is reported, then nothing more.
	root()->remove_child(area);
	EXPECT_EQ(take_events(), (Events{ "-First", "-Second" }));
	frames(1);
	EXPECT_EQ(take_events(), Events{});
	root()->add_child(area);
	frames(1);
	// First was taken out and added again above, so Second has now been in the tree for longer.
	EXPECT_EQ(take_events(), (Events{ "+Second", "+First" })) << "in the order the bodies entered the tree";

	area->set_monitoring(false);
	EXPECT_EQ(take_events(), (Events{ "-Second", "-First" }));
	frames(1);
	EXPECT_EQ(take_events(), Events{});

	area->set_monitoring(true);
	frames(1);
	// The new arrivals are taken and dropped, so that the next check sees only the departure.
	take_events();
	second->queue_free();
	frames(1);
	EXPECT_EQ(take_events(), Events{ "-Second" }) << "a freed body leaves the tree first";
}

// What a physics step finds reaches the game at the query flush of the next
// tick, before that tick's _physics_process (Main::iteration in
// main/main.cpp: PhysicsServer3D::flush_queries before the main loop's
// physics_process; GodotPhysicsServer3D::flush_queries delivers the
// areas' monitor callbacks).
TEST_F(Physics3DTest, WhatAStepFindsArrivesBeforeTheNextTicksPhysicsCallbacks) {
	auto *area = add<Area3D>("Area", sphere(1), Vector3());
	listen(area);
	// The shapes touch at distance 1 + 0.5 = 1.5. From 1.65 the mover reaches 1.55 in the first
	// tick, still outside, and 1.45 in the second, whose step finds the overlap; the third tick
	// delivers it. With mask 0 nothing stops the mover on its way.
	auto *mover = add<Mover>("Mover", sphere(0.5f), Vector3(1.65f, 0, 0), 1, 0);
	mover->log_frames = true;
	mover->set_velocity(Vector3(-6, 0, 0)); // 0.1 units a frame
	// Called on the host directly, because this fixture's own frames would flush after the tick
	// and deliver the overlap too early.
	host_->run_frames(1);
	EXPECT_EQ(take_events(), (Events{ "physics Mover", "process Mover" }));
	host_->run_frames(1);
	EXPECT_EQ(take_events(), (Events{ "physics Mover", "process Mover" })) << "the step found the overlap";
	host_->run_frames(1);
	EXPECT_EQ(take_events(), (Events{ "+Mover", "physics Mover", "process Mover" }));
}

TEST_F(Physics3DTest, ACharacterStopsAtAWallSlidesAlongItAndReportsIt) {
	add<StaticBody3D>("Wall", box(Vector3(1, 10, 10)), Vector3(2, 0, 0));
	add<StaticBody3D>("Elsewhere", box(Vector3(1, 1, 1)), Vector3(-20, 0, 0), 4);
	auto *mover = add<Mover>("Mover", capsule(0.5f, 2), Vector3(0.95f, 0, 0));
	// One tick asks for 0.1 in x and 0.05 in z. The wall's face is at 2 - 0.5 = 1.5, so a capsule
	// of radius 0.5 has to stop at x 1.0, while 0.95 + 0.1 would take it to 1.05.
	mover->set_velocity(Vector3(6, 0, 3));
	frames(1);
	// 0.1 right would take it into the wall: it stops within the margin, and
	// slides on along the wall; both slides report the wall.
	EXPECT_LE(mover->get_position().x, 1.0f);
	EXPECT_GT(mover->get_position().x, 1.0f - 0.001f);
	EXPECT_NEAR(mover->get_position().z, 0.05f, 1e-4f);
	EXPECT_EQ(mover->touched.back(), (std::vector<std::string>{ "Wall", "Wall" }));
	EXPECT_NEAR(mover->get_velocity().x, 0.0f, 1e-5f) << "the part into the wall is lost";
	EXPECT_FLOAT_EQ(mover->get_velocity().z, 3.0f);

	// The slide took away the x part, so the velocity is set afresh. Ten more ticks of 0.05 along
	// the wall bring z from 0.05 to 0.55.
	mover->set_velocity(Vector3(6, 0, 3));
	frames(10);
	EXPECT_NEAR(mover->get_position().z, 0.55f, 1e-3f);
	EXPECT_LE(mover->get_position().x, 1.0f);
	const Ref<KinematicCollision3D> last = mover->get_last_slide_collision();
	ASSERT_TRUE(last.is_valid());
	// The normal points from the wall towards the mover, and the contact lies on the wall's face
	// at x 1.5.
	EXPECT_NEAR(last->get_normal().x, -1.0f, 1e-5f);
	EXPECT_NEAR(last->get_position().x, 1.5f, 1e-5f);
	EXPECT_EQ(mover->touched.back(), std::vector<std::string>{ "Wall" });
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(Physics3DTest, AMotionTooLongForTheFloatToMeasureStillMoves) {
	// The motion's length overflows to infinity; the motion is sampled as
	// finely as the world allows and the body stays at a finite place.
	add<StaticBody3D>("Wall", box(Vector3(1, 10, 10)), Vector3(2, 0, 0));
	auto *mover = add<Mover>("Mover", capsule(0.5f, 2), Vector3(0, 0, 0));
	// Squaring 1e30 gives 1e60, far beyond a float's largest value of about 3.4e38, so the length
	// becomes infinite although each component is finite.
	mover->set_velocity(Vector3(1e30f, 1e30f, 1e30f));
	frames(1);
	EXPECT_TRUE(mover->get_position().is_finite());
	EXPECT_NE(mover->get_position(), Vector3());
}

TEST_F(Physics3DTest, TouchingBodiesAreReportedEvenStandingStill) {
	struct Case {
		const char *name;
		float gap;
		uint32_t layer;
		bool reported;
	};
	// Two radii of 0.5 touch at distance 1, and the gap is added to that. The body's safe margin
	// is 0.001, so 0.0005 counts as touching and 0.002 does not. Layer 2 is missing from the
	// mover's mask 1, so even a deep overlap goes unreported there.
	const Case cases[] = {
		{ "within the margin", 0.0005f, 1, true },
		{ "beyond the margin", 0.002f, 1, false },
		{ "overlapping", -0.2f, 1, true },
		{ "not in the mask", -0.2f, 2, false },
	};
	for (const Case &c : cases) {
		auto *other = add<StaticBody3D>("Other", sphere(0.5f), Vector3(1.0f + c.gap, 0, 0), c.layer);
		auto *mover = add<Mover>("Mover", sphere(0.5f), Vector3());
		frames(1);
		EXPECT_EQ(mover->get_slide_collision_count(), c.reported ? 1 : 0) << c.name;
		frames(1);
		EXPECT_EQ(mover->touched.back().size(), c.reported ? 1u : 0u) << c.name << ", the next frame too";
		other->queue_free();
		// Other is freed only after the first frame's _physics_process, so it takes a second tick
		// for a slide to run without it.
		frames(2);
		EXPECT_EQ(mover->get_slide_collision_count(), 0) << c.name << ": the list is the last call's";
		mover->queue_free();
		frames(1);
	}
}

TEST_F(Physics3DTest, ACharacterRunsIntoAnotherWhichThenFeelsItWithoutMoving) {
	auto *soldier = add<Mover>("Soldier", capsule(0.5f, 2), Vector3(0, 0, 0));
	auto *enemy = add<Mover>("Enemy", capsule(0.5f, 2), Vector3(3, 0, 0));
	enemy->set_velocity(Vector3(-3, 0, 0));
	// In one second the enemy would cover 3 units and reach the soldier's middle; the two radii
	// stop it at distance 1. The soldier has no velocity, yet its own slide in each tick still
	// reports the touch.
	frames(60);
	EXPECT_NEAR(enemy->get_position().x, 1.0f, 0.001f);
	EXPECT_EQ(enemy->touched.back(), std::vector<std::string>{ "Soldier" });
	EXPECT_EQ(soldier->touched.back(), std::vector<std::string>{ "Enemy" });
	EXPECT_EQ(soldier->get_position(), Vector3()) << "a body only touched is not pushed";

	// A collider freed since the slide reads as null.
	const Ref<KinematicCollision3D> collision = soldier->get_slide_collision(0);
	// memdelete frees the enemy at once. The collision is held by its Ref and keeps its count of
	// 1, only the collider is gone.
	memdelete(enemy);
	EXPECT_EQ(collision->get_collider(), nullptr);
	EXPECT_EQ(collision->get_collision_count(), 1);
	EXPECT_FALSE(soldier->get_slide_collision(1).is_valid());
	EXPECT_EQ(standin::take_engine_errors().size(), 1u) << "an index out of range is an error";
}

TEST_F(Physics3DTest, DisabledShapesAndBodiesWithoutShapesCollideWithNothing) {
	auto *wall = add<StaticBody3D>("Wall", box(Vector3(1, 10, 10)), Vector3(2, 0, 0));
	Object::cast_to<CollisionShape3D>(wall->get_child(0))->set_disabled(true);
	auto *mover = add<Mover>("Mover", sphere(0.5f), Vector3());
	mover->set_velocity(Vector3(60, 0, 0));
	frames(1);
	// The tick's motion is 60 / 60 = 1, which ends with the sphere right against the face at x
	// 1.5, where an enabled wall would be reported.
	EXPECT_NEAR(mover->get_position().x, 1.0f, 1e-5f);
	EXPECT_EQ(mover->get_slide_collision_count(), 0);

	auto *shapeless = memnew(Mover);
	root()->add_child(shapeless);
	shapeless->set_velocity(Vector3(60, 0, 0));
	frames(1);
	EXPECT_NEAR(shapeless->get_position().x, 1.0f, 1e-5f);
}

// A moving body sees every change to the others at once, also between
// frames: shapes resized, disabled or moved.
TEST_F(Physics3DTest, MotionSeesShapeAndPlacementChangesAtOnce) {
	auto *mover = add<Mover>("Mover", sphere(0.5f), Vector3());
	auto *other = add<StaticBody3D>("Other", sphere(0.5f), Vector3(1.2f, 0, 0));
	auto *holder = Object::cast_to<CollisionShape3D>(other->get_child(0));
	ASSERT_NE(holder, nullptr);
	const Ref<SphereShape3D> shape = holder->get_shape();
	// Calls move_and_slide itself, outside any frame, so no physics step lies between a change and
	// the check that has to see it.
	const auto touches = [mover] {
		mover->move_and_slide();
		return mover->get_slide_collision_count() == 1;
	};
	// Nothing here overlaps, so the mover itself never moves.
	frames(1);
	EXPECT_FALSE(touches());
	// The middles are 1.2 apart and the radii now make 0.5 + 0.6995 = 1.1995, which leaves a gap
	// of 0.0005, inside the margin.
	shape->set_radius(0.6995f);
	EXPECT_TRUE(touches());
	holder->set_disabled(true);
	EXPECT_FALSE(touches());
	holder->set_disabled(false);
	other->set_position(Vector3(3, 0, 0));
	EXPECT_FALSE(touches());
	other->set_position(Vector3(1.2f, 0, 0));
	EXPECT_TRUE(touches());
	// While it is out of the tree the holder belongs to nobody but the test; adding it back hands
	// it to the body again.
	other->remove_child(holder);
	EXPECT_FALSE(touches());
	other->add_child(holder);
	EXPECT_TRUE(touches());
	holder->set_shape(box(Vector3(1.399f, 1, 1)));
	EXPECT_TRUE(touches()) << "the box's face is as near as the sphere's was";
	holder->set_position(Vector3(0.2f, 0, 0));
	EXPECT_FALSE(touches()) << "moved with its holder";
}

TEST_F(Physics3DTest, ARigidBodyFallsAndSettlesOnTheGround) {
	add<StaticBody3D>("Island", box(Vector3(20, 2, 20)), Vector3(0, -1, 0));
	auto *gold = add<RigidBody3D>("Gold", sphere(0.5f), Vector3(0, 20, 0));
	// One second of falling at 60 steps: v += g dt, damped by 0.1 per second.
	frames(60);
	double expected = 0;
	for (int i = 0; i < 60; ++i) {
		// Gravity is added before the damping is applied; the other order would give a slightly
		// different speed.
		expected = (expected + 9.8 / 60) * (1 - 0.1 / 60);
	}
	EXPECT_NEAR(gold->get_linear_velocity().y, -expected, 1e-3);
	// A free fall covers about 4.9 in the first second, and the bound of 4.5 leaves room for
	// damping and stepping.
	EXPECT_LT(gold->get_position().y, 20.0f - 4.5f);

	// The centre has 19.5 to fall in all, about two seconds' worth, so four more seconds leave
	// time to settle.
	frames(240);
	EXPECT_NEAR(gold->get_position().y, 0.5f, 1e-3f) << "rests on the top of the island";
	EXPECT_NEAR(gold->get_linear_velocity().y, 0.0f, 0.2f);

	gold->set_gravity_scale(0);
	gold->set_linear_velocity(Vector3(1, 0, 0));
	frames(60);
	// Each step damps the speed and then moves by a sixtieth of it, so sixty steps add up to about
	// 0.951 instead of 1.
	EXPECT_NEAR(gold->get_position().x, 0.951f, 0.001f) << "no gravity: it glides, damped by 0.1 per second";
	EXPECT_NEAR(gold->get_position().y, 0.5f, 1e-3f);
}

TEST_F(Physics3DTest, APositionSetFromCodeIsKeptWithTheFallVelocity) {
	auto *spear = add<RigidBody3D>("Spear", capsule(0.1f, 2), Vector3(0, 20, 0));
	frames(30);
	const Vector3 velocity = spear->get_linear_velocity();
	spear->set_global_position(Vector3(4, 10, -3));
	EXPECT_EQ(spear->get_linear_velocity(), velocity);
	frames(1);
	EXPECT_FLOAT_EQ(spear->get_position().x, 4.0f);
	EXPECT_FLOAT_EQ(spear->get_position().z, -3.0f);
	// The step updates the velocity first and moves by the new value, so the velocity read after
	// the frame explains the distance covered in it.
	EXPECT_NEAR(spear->get_position().y, 10.0f + spear->get_linear_velocity().y / 60, 1e-4f);

	spear->set_freeze_enabled(true);
	const Vector3 frozen_at = spear->get_position();
	frames(10);
	EXPECT_EQ(spear->get_position(), frozen_at);
}

TEST_F(Physics3DTest, ContactMonitoringReportsTheBodiesALandingBodyTouches) {
	add<StaticBody3D>("Island", box(Vector3(20, 2, 20)), Vector3(0, -1, 0));
	auto *spear = add<RigidBody3D>("Spear", capsule(0.2f, 2), Vector3(0, 6, 0));
	listen(spear);
	frames(120);
	EXPECT_EQ(take_events(), Events{}) << "contact monitoring is off by default";

	// The spear already lies on the island, so it is lifted to land once more with monitoring
	// switched on. Falling 5 takes about one second of the two that follow.
	spear->set_position(Vector3(0, 6, 0));
	spear->set_contact_monitor(true);
	EXPECT_EQ(spear->get_max_contacts_reported(), 0);
	frames(120);
	EXPECT_EQ(take_events(), Events{}) << "nothing is reported with no room for contacts";

	spear->set_max_contacts_reported(2);
	spear->set_position(Vector3(0, 6, 0));
	frames(120);
	EXPECT_EQ(take_events(), Events{ "+Island" }) << "once, and not again while it lies there";
	EXPECT_NEAR(spear->get_position().y, 1.0f, 1e-3f);

	// An enemy walks into the lying spear, which looks for its layer.
	auto *enemy = add<Mover>("Enemy", capsule(0.5f, 2), Vector3(3, 1.1f, 0), 1, 1);
	// At height 1.1 the enemy's lower end hangs 0.1 above the island, and nothing pulls a Mover
	// down, so the spear is the only body it can touch.
	enemy->set_velocity(Vector3(-3, 0, 0));
	frames(60);
	EXPECT_EQ(take_events(), Events{ "+Enemy" });
	EXPECT_EQ(enemy->touched.back(), std::vector<std::string>{ "Spear" });
	// The island and the enemy fill the room for two contacts set above.
	EXPECT_EQ(spear->get_contact_count(), 2);

	spear->set_global_position(Vector3(0, 30, 0));
	frames(1);
	EXPECT_EQ(take_events(), (Events{ "-Island", "-Enemy" }));
}

TEST_F(Physics3DTest, ABodyAtRestSleepsUntilMovedPushedTouchedOrLeftWithoutGround) {
	auto *island = add<StaticBody3D>("Island", box(Vector3(20, 2, 20)), Vector3(0, -1, 0));
	auto *gold = add<RigidBody3D>("Gold", sphere(0.5f), Vector3(0, 3, 0));
	EXPECT_TRUE(gold->is_able_to_sleep());
	EXPECT_FALSE(gold->is_sleeping());
	// Works from a high start as well as from rest: the first 20 frames are less than the half
	// second of rest that sleep needs, and the 100 after them cover both landing and resting. An
	// ASSERT in here leaves only the lambda.
	const auto settle = [&] {
		frames(20);
		EXPECT_FALSE(gold->is_sleeping()) << "not while it moves or has rested for less than half a second";
		frames(100);
		ASSERT_TRUE(gold->is_sleeping());
		EXPECT_EQ(gold->get_linear_velocity(), Vector3());
		EXPECT_NEAR(gold->get_position().y, 0.5f, 1e-3f);
	};
	settle();

	// Set by the last waker and freed by the loop, so that the character is gone before the gold
	// has to settle again.
	Mover *soldier = nullptr;
	struct Waker {
		const char *what;
		std::function<void()> act;
	};
	const std::vector<Waker> wakers = {
		{ "a velocity", [&] { gold->set_linear_velocity(Vector3(0, 2, 0)); } },
		{ "a place set from code", [&] { gold->set_global_position(Vector3(2, 2, 0)); } },
		{ "a new layer", [&] { gold->set_collision_layer(3); } },
		{ "no more sleep allowed", [&] { gold->set_can_sleep(false); } },
		{ "a character walking into it", [&] {
			 // The gap is 0.02 and a tick moves the soldier by 3 / 60 = 0.05, so it touches the
			 // gold within the single frame the loop allows.
			 const Vector3 at = gold->get_global_position();
			 soldier = add<Mover>("Soldier", sphere(0.5f), at + Vector3(1.02f, 0, 0));
			 soldier->set_velocity(Vector3(-3, 0, 0));
		 } },
	};
	for (const Waker &waker : wakers) {
		SCOPED_TRACE(waker.what);
		waker.act();
		frames(1);
		EXPECT_FALSE(gold->is_sleeping());
		// Needed after the waker that forbids sleep, as settle could not succeed otherwise; for
		// the other wakers it changes nothing.
		gold->set_can_sleep(true);
		if (soldier != nullptr) {
			soldier->queue_free();
			soldier = nullptr;
		}
		settle();
	}

	// A character standing near it, and a body far off falling, leave it asleep.
	add<Mover>("Guard", sphere(0.5f), gold->get_global_position() + Vector3(1.3f, 0, 0));
	// In the 30 frames below it falls only about 1.2 from height 5, so it is still moving in the
	// air when the gold is checked.
	add<RigidBody3D>("Far", sphere(0.5f), Vector3(8, 5, 8));
	const Vector3 asleep_at = gold->get_global_position();
	frames(30);
	EXPECT_TRUE(gold->is_sleeping());
	EXPECT_EQ(gold->get_global_position(), asleep_at);

	island->queue_free();
	// Half a second of falling takes the gold about 1.2 down from 0.5, below where the island's
	// top was.
	frames(30);
	EXPECT_FALSE(gold->is_sleeping()) << "the ground went away";
	EXPECT_LT(gold->get_position().y, 0.0f);

	// Put to sleep from code in the air it hangs there, and falls once woken.
	gold->set_sleeping(true);
	const Vector3 hanging_at = gold->get_global_position();
	frames(30);
	EXPECT_EQ(gold->get_global_position(), hanging_at);
	gold->set_sleeping(false);
	frames(1);
	EXPECT_LT(gold->get_global_position().y, hanging_at.y);

	// A body that may not sleep never does.
	gold->set_can_sleep(false);
	// The floor's top lies 1 below the gold's middle, so the gold has 0.5 to fall and then rests
	// for far longer than sleep would need.
	add<StaticBody3D>("Floor", box(Vector3(20, 2, 20)), gold->get_global_position() - Vector3(0, 2, 0));
	frames(120);
	EXPECT_FALSE(gold->is_sleeping());
}

// Bodies are found across the grid's cells (Across is a hair apart, in the
// next cell) and next to bodies placed where no cell reaches.
TEST_F(Physics3DTest, ContactsAreFoundWhereverTheBodiesLie) {
	// Across is 1.0005 away, a gap of 0.0005. Huge has its top at 0.5005, just above the monitor's
	// lowest point at 0.5. Apart leaves a gap of 0.2 and must stay out of the report.
	auto *monitor = add<RigidBody3D>("Monitor", sphere(0.5f), Vector3(3.4995f, 1, 0));
	monitor->set_contact_monitor(true);
	monitor->set_max_contacts_reported(8);
	listen(monitor);
	add<StaticBody3D>("Across", sphere(0.5f), Vector3(4.5f, 1, 0));
	add<StaticBody3D>("Apart", sphere(0.5f), Vector3(3.4995f, 2.2f, 0));
	add<StaticBody3D>("Huge", box(Vector3(100, 0.2f, 100)), Vector3(0, 0.4005f, 0));
	add<StaticBody3D>("Lost", sphere(0.5f), Vector3(3e38f, 0, 0));
	auto *far = add<RigidBody3D>("FarMonitor", sphere(0.5f), Vector3(1e30f, 1e30f, 0));
	far->set_contact_monitor(true);
	far->set_max_contacts_reported(8);
	listen(far);
	for (RigidBody3D *body : { monitor, far }) {
		// With gravity the monitor would move during the step, and these gaps are too fine for
		// that.
		body->set_gravity_scale(0);
	}
	frames(1);
	// This local hides the global vector of the same name, which take_events has just emptied. The
	// names are sorted because their order is not what is checked here.
	Events events = take_events();
	std::sort(events.begin(), events.end());
	EXPECT_EQ(events, (Events{ "+Across", "+Huge" }));
}

// Rigid bodies do not push each other apart; they report each other when
// either looks for the other's layer.
TEST_F(Physics3DTest, WithRoomForOneContactTheDeepestIsReported) {
	// The monitor's own mask is 0, so it is reported to only because the others look for its layer
	// 1. Deep overlaps it by 1 + 0.5 - 1.0 = 0.5 and Shallow by 0.1.
	auto *monitor = add<RigidBody3D>("Monitor", sphere(1), Vector3(), 1, 0);
	monitor->set_contact_monitor(true);
	monitor->set_max_contacts_reported(1);
	listen(monitor);
	auto *deep = add<RigidBody3D>("Deep", sphere(0.5f), Vector3(1.0f, 0, 0));
	auto *shallow = add<RigidBody3D>("Shallow", sphere(0.5f), Vector3(0, 0, -1.4f));
	for (RigidBody3D *body : { monitor, deep, shallow }) {
		body->set_gravity_scale(0);
	}
	frames(1);
	EXPECT_EQ(take_events(), Events{ "+Deep" });
	EXPECT_EQ(monitor->get_contact_count(), 1);
	deep->set_position(Vector3(5, 0, 0));
	frames(1);
	// Shallow overlapped all along but had no room; it moves up once Deep is gone, and the end is
	// reported before the new contact.
	EXPECT_EQ(take_events(), (Events{ "-Deep", "+Shallow" }));
	shallow->set_collision_mask(0);
	frames(1);
	EXPECT_EQ(take_events(), Events{ "-Shallow" }) << "neither looks for the other any more";
}

TEST_F(Physics3DTest, ARigidBodyReportsAContactLeavingTheTree) {
	add<StaticBody3D>("Island", box(Vector3(20, 2, 20)), Vector3(0, -1, 0));
	auto *gold = add<RigidBody3D>("Gold", sphere(0.5f), Vector3(0, 0.5f, 0));
	gold->set_contact_monitor(true);
	gold->set_max_contacts_reported(4);
	listen(gold);
	// The offset from the gold is 0.6 and 0.8004, a distance of about 1.0003, so the two spheres
	// touch within the margin. The soldier's lowest point is 0.8 above the island, which leaves
	// the gold as its only contact.
	auto *soldier = add<Mover>("Soldier", sphere(0.5f), Vector3(0.6f, 1.3004f, 0));
	frames(1);
	EXPECT_EQ(take_events(), (Events{ "+Island", "+Soldier" }));
	EXPECT_EQ(soldier->touched.back(), std::vector<std::string>{ "Gold" });
	soldier->queue_free();
	frames(1);
	EXPECT_EQ(take_events(), Events{ "-Soldier" });
	gold->queue_free();
	frames(1);
	EXPECT_EQ(take_events(), Events{}) << "a body that leaves reports no ends of its own contacts";
}

} // namespace
