// The physics world finds what lies near a moving body through a grid that
// follows the objects as they move: what a motion meets must not depend on
// where the grid's cells fall, on how large a shape is, on how an object got
// where it is, or on objects that came and went.

#include "support/engine_fixture.hpp"
#include "support/physics3d_objects.hpp"

#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/static_body3d.hpp>

#include <standin/text.hpp>

#include <string>
#include <vector>

using namespace godot;
using qv_test::box;
using qv_test::sphere;

namespace {

using Names = std::vector<std::string>;

class PhysicsGridTest : public qv_test::EngineTest {
protected:
	CharacterBody3D *mover_ = nullptr;

	void SetUp() override {
		qv_test::EngineTest::SetUp();
		mover_ = qv_test::add_collision_object<CharacterBody3D>(root(), "Mover", sphere(0.5f), Vector3());
		frames(1); // a physics tick gives the motion its length
	}

	StaticBody3D *wall(const char *p_name, const Ref<Shape3D> &p_shape, const Vector3 &p_position, Node *p_parent = nullptr) {
		return qv_test::add_collision_object<StaticBody3D>(p_parent != nullptr ? p_parent : root(), p_name, p_shape,
				p_position);
	}

	// From the start, one physics tick of this velocity (a metre at 60 per
	// second): what the first slide touched, in the order reported.
	Names hits(const Vector3 &p_start, const Vector3 &p_velocity = Vector3(60, 0, 0)) {
		mover_->set_global_position(p_start);
		mover_->set_velocity(p_velocity);
		mover_->move_and_slide();
		Names names;
		if (mover_->get_slide_collision_count() > 0) {
			const Ref<KinematicCollision3D> collision = mover_->get_slide_collision(0);
			for (int32_t i = 0; i < collision->get_collision_count(); ++i) {
				const Node *node = Object::cast_to<Node>(collision->get_collider(i));
				names.push_back(node != nullptr ? standin::utf8(String(node->get_name())) : "?");
			}
		}
		return names;
	}
};

// Each wall lies within the reach of the motion (a metre, or ten), but in
// another cell than the mover, or in none.
TEST_F(PhysicsGridTest, AMotionMeetsWhatLiesAheadWhereverTheCellsFall) {
	struct Case {
		const char *what;
		Vector3 start;
		Ref<Shape3D> shape;
		Vector3 position;
		float stop_x;
		Vector3 velocity = Vector3(60, 0, 0);
	};
	const Case cases[] = {
		{ "across a cell's edge", Vector3(3.0f, 0, 0), sphere(0.5f), Vector3(4.9f, 0, 0), 3.9f },
		{ "across the edge at the origin", Vector3(-1.4f, 0, 0), sphere(0.5f), Vector3(0.5f, 0, 0), -0.5f },
		{ "a box across cells, met two cells from its middle", Vector3(-9.0f, 2, 3.1f), box(Vector3(1, 1, 11)),
				Vector3(-7.6f, 2, -1.9f), -8.6f },
		{ "a box larger than the cells reach", Vector3(9.0f, 0, 0), box(Vector3(40, 40, 40)), Vector3(30.4f, 0, 0), 9.9f },
		{ "a motion longer than the cells reach", Vector3(-20, 0, -20), sphere(0.5f), Vector3(-11.1f, 0, -20), -12.1f,
				Vector3(600, 0, 0) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		StaticBody3D *obstacle = wall("Wall", c.shape, c.position);
		EXPECT_EQ(hits(c.start, c.velocity), Names{ "Wall" });
		EXPECT_NEAR(mover_->get_global_position().x, c.stop_x, 0.01f);
		memdelete(obstacle);
	}
}

// The grid hears of every move: set directly, as a teleport between two
// motions, or made by a parent.
TEST_F(PhysicsGridTest, AMovedBodyIsMetWhereItIsNow) {
	StaticBody3D *obstacle = wall("Wall", sphere(0.5f), Vector3(1.6f, 0, 0));
	EXPECT_EQ(hits(Vector3()), Names{ "Wall" });
	obstacle->set_global_position(Vector3(30, 0, 0));
	EXPECT_EQ(hits(Vector3()), Names{});
	obstacle->set_global_position(Vector3(1.6f, 0, 0));
	EXPECT_EQ(hits(Vector3()), Names{ "Wall" }) << "back from far away";

	auto *carrier = memnew(Node3D);
	carrier->set_position(Vector3(-30, 0, 0));
	root()->add_child(carrier);
	wall("Carried", sphere(0.5f), Vector3(), carrier);
	EXPECT_EQ(hits(Vector3(-1.6f, 0, 0), Vector3(-60, 0, 0)), Names{});
	carrier->set_position(Vector3(-3.2f, 0, 0));
	EXPECT_EQ(hits(Vector3(-1.6f, 0, 0), Vector3(-60, 0, 0)), Names{ "Carried" }) << "moved by its parent only";
	frames(2);
	carrier->set_position(Vector3(-30, 0, 0));
	EXPECT_EQ(hits(Vector3(-1.6f, 0, 0), Vector3(-60, 0, 0)), Names{}) << "and away again after frames";
}

// Two walls met at the same distance are reported in the order they entered
// the world, also when one left and came back, or when a new one takes the
// place of one freed.
TEST_F(PhysicsGridTest, ObjectsThatLeftAreGoneAndTiesFollowTheWorldsOrder) {
	StaticBody3D *upper = wall("Upper", sphere(0.5f), Vector3(1.5f, 0.6f, 0));
	StaticBody3D *lower = wall("Lower", sphere(0.5f), Vector3(1.5f, -0.6f, 0));
	EXPECT_EQ(hits(Vector3()), (Names{ "Upper", "Lower" }));
	root()->remove_child(upper);
	EXPECT_EQ(hits(Vector3()), Names{ "Lower" });
	root()->add_child(upper);
	EXPECT_EQ(hits(Vector3()), (Names{ "Lower", "Upper" }));
	memdelete(lower);
	EXPECT_EQ(hits(Vector3()), Names{ "Upper" });
	wall("Third", sphere(0.5f), Vector3(1.5f, -0.6f, 0));
	EXPECT_EQ(hits(Vector3()), (Names{ "Upper", "Third" }));
}

} // namespace
