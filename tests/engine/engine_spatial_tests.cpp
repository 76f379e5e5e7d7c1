#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/basis.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace godot;

namespace {

constexpr float HALF_PI = 1.5707964f;

void expect_near(const Vector3 &p_actual, const Vector3 &p_expected, float p_tolerance = 1e-6f) {
	EXPECT_NEAR(p_actual.x, p_expected.x, p_tolerance);
	EXPECT_NEAR(p_actual.y, p_expected.y, p_tolerance);
	EXPECT_NEAR(p_actual.z, p_expected.z, p_tolerance);
}

class SpatialTest : public ::testing::Test {
protected:
	std::unique_ptr<standin::EngineHost> host_ = std::make_unique<standin::EngineHost>();

	void SetUp() override { standin::clear_engine_errors(); }
	void TearDown() override { host_.reset(); }
	Window *root() const { return host_->tree()->get_root(); }
};

// Moves by its velocity in every physics step, as a game's body does.
class Walker : public CharacterBody3D {
	GDCLASS(Walker, CharacterBody3D)

protected:
	static void _bind_methods() {}

public:
	void _physics_process(double) override { move_and_slide(); }
};

} // namespace

TEST(SpatialMathTest, EulerAnglesAreYawPitchRoll) {
	const Vector3 angles(0.3f, -1.2f, 0.5f);
	const Basis basis = Basis::from_euler(angles);
	expect_near(basis.get_euler(), angles);
	// Yaw is applied last: the basis is Y * X * Z.
	const Basis composed = Basis(Vector3(0, 1, 0), -1.2f) * Basis(Vector3(1, 0, 0), 0.3f) * Basis(Vector3(0, 0, 1), 0.5f);
	for (int row = 0; row < 3; ++row) {
		expect_near(basis[row], composed[row]);
	}
	// At the pole the roll folds into the yaw.
	expect_near(Basis::from_euler(Vector3(HALF_PI, 0.4f, 0)).get_euler(), Vector3(HALF_PI, 0.4f, 0), 1e-3f);
}

TEST(SpatialMathTest, RotationAndSphericalInterpolation) {
	expect_near(Vector3(1, 0, 0).rotated(Vector3(0, 1, 0), HALF_PI), Vector3(0, 0, -1));
	expect_near(Vector3(1, 2, 3).rotated(Vector3(0, 0, 1), 0.7f), Basis(Vector3(0, 0, 1), 0.7f).xform(Vector3(1, 2, 3)));
	EXPECT_EQ(Vector3(1, 2, 3).cross(Vector3(4, 5, 6)), Vector3(-3, 6, -3));
	EXPECT_EQ(Vector3(1, 2, 3).dot(Vector3(4, 5, 6)), 32.0f);
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(0, 3, 0)), HALF_PI);

	// Halfway between perpendicular vectors of lengths 2 and 4: 45 degrees
	// round, length 3.
	const Vector3 half = Vector3(2, 0, 0).slerp(Vector3(0, 4, 0), 0.5f);
	EXPECT_NEAR(half.length(), 3.0f, 1e-6f);
	EXPECT_NEAR(half.x, half.y, 1e-6f);
	EXPECT_EQ(Vector3(2, 0, 0).slerp(Vector3(0, 4, 0), 0.0f), Vector3(2, 0, 0));
	// Zero and collinear vectors interpolate in a straight line.
	EXPECT_EQ(Vector3().slerp(Vector3(2, 4, 6), 0.25f), Vector3(0.5f, 1, 1.5f));
	EXPECT_EQ(Vector3(1, 1, 1).slerp(Vector3(3, 3, 3), 0.5f), Vector3(2, 2, 2));
}

TEST_F(SpatialTest, GlobalTransformsFollowTheParent) {
	auto *parent = memnew(Node3D);
	auto *child = memnew(Node3D);
	root()->add_child(parent);
	parent->add_child(child);
	parent->set_position(Vector3(10, 0, 0));
	parent->rotate_y(HALF_PI);
	child->set_position(Vector3(1, 0, 0));

	expect_near(child->get_global_position(), Vector3(10, 0, -1));
	expect_near(child->get_global_rotation(), Vector3(0, HALF_PI, 0));

	child->set_global_rotation(Vector3(0.25f, 0, 0));
	expect_near(child->get_global_rotation(), Vector3(0.25f, 0, 0));
	expect_near(child->get_global_position(), Vector3(10, 0, -1));
	expect_near(child->get_transform().basis.get_euler(), Vector3(0.25f, -HALF_PI, 0), 1e-5f);

	child->set_global_position(Vector3(0, 5, 0));
	expect_near(child->get_position(), Vector3(0, 5, -10), 1e-5f);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(SpatialTest, RotateYTurnsAboutTheParentsVerticalAndKeepsPitch) {
	auto *node = memnew(Node3D);
	root()->add_child(node);
	node->set_global_rotation(Vector3(0.2f, 1.0f, 0));
	node->rotate_y(0.5f);
	expect_near(node->get_global_rotation(), Vector3(0.2f, 1.5f, 0));
	// Setting a global rotation drops what was there.
	node->set_global_rotation(Vector3(0, -2.0f, 0));
	expect_near(node->get_global_rotation(), Vector3(0, -2.0f, 0));
}

TEST_F(SpatialTest, GlobalTransformOutsideTheTreeIsAnError) {
	auto *node = memnew(Node3D);
	node->set_position(Vector3(1, 2, 3));
	EXPECT_EQ(node->get_global_transform(), Transform3D());
	EXPECT_FALSE(standin::take_engine_errors().empty());
	memdelete(node);
}

TEST_F(SpatialTest, MoveAndSlideMovesByVelocityTimesThePhysicsStep) {
	ClassDB::register_class<Walker>();
	auto *body = memnew(Walker);
	root()->add_child(body);
	body->set_position(Vector3(1, 0, 0));
	body->set_velocity(Vector3(3, 0, -6));
	host_->run_frames(6); // 0.1 s at 60 physics steps a second
	expect_near(body->get_position(), Vector3(1.3f, 0, -0.6f), 1e-5f);
	EXPECT_EQ(body->get_velocity(), Vector3(3, 0, -6));

	EXPECT_TRUE(ClassDB::is_parent_class("CharacterBody3D", "Node3D"));
	EXPECT_TRUE(ClassDB::is_parent_class("CharacterBody3D", "PhysicsBody3D"));
	EXPECT_TRUE(standin::find_class("PhysicsBody3D").is_abstract);
	EXPECT_TRUE(ClassDB::class_has_method("Node3D", "rotate_y"));
	body->set("velocity", Vector3(0, 1, 0));
	EXPECT_EQ(body->get_velocity(), Vector3(0, 1, 0));
}
