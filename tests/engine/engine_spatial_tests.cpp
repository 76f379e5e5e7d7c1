/*
 * Checks vector and basis math, then the transforms, movement and visibility of 3D nodes, against
 * values worked out by hand. The math tests need no engine; the node tests get a fresh host
 * through SpatialTest, hang nodes under root(), change local or global state and read the other
 * back. Refused calls show up as recorded engine errors, which SetUp clears before the test body
 * runs. Watched and Walker must be registered with ClassDB before the tests create them. Angles
 * are in radians unless a method's name says degrees.
 */
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/basis.hpp>

#include <standin/text.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace godot;

namespace {

// A quarter turn in radians, rounded to float, so results that use it are compared with a
// tolerance rather than exactly.
constexpr float HALF_PI = 1.5707964f;

// Compares each component by absolute difference. A failure is reported at these lines and not at
// the caller's, so a loop over cases needs a SCOPED_TRACE to tell which case failed.
void expect_near(const Vector3 &p_actual, const Vector3 &p_expected, float p_tolerance = 1e-6f) {
	EXPECT_NEAR(p_actual.x, p_expected.x, p_tolerance);
	EXPECT_NEAR(p_actual.y, p_expected.y, p_tolerance);
	EXPECT_NEAR(p_actual.z, p_expected.z, p_tolerance);
}

// Goes through the basis row by row, since indexing a Basis yields a row and not an axis column.
void expect_near(const Basis &p_actual, const Basis &p_expected, float p_tolerance = 1e-6f) {
	for (int row = 0; row < 3; ++row) {
		expect_near(p_actual[row], p_expected[row], p_tolerance);
	}
}

// Counts the visibility notifications and signals a 3D node receives.
class Watched : public Node3D {
	GDCLASS(Watched, Node3D)

protected:
	// The method is bound by name because the visibility test connects the signal through a
	// Callable that looks it up by that string.
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("on_visibility_changed"), &Watched::on_visibility_changed); }
	// Counts only the three notifications the visibility test asks about; others fall through
	// without effect.
	void _notification(int p_what) {
		if (p_what == NOTIFICATION_VISIBILITY_CHANGED) {
			++notifications;
		} else if (p_what == NOTIFICATION_ENTER_WORLD) {
			++worlds_entered;
		} else if (p_what == NOTIFICATION_EXIT_WORLD) {
			++worlds_exited;
		}
	}

public:
	// The counters are never reset, so the expectations compare running totals: one hide and one
	// show leave a child's notifications at 2.
	int notifications = 0;
	int signals = 0;
	int worlds_entered = 0;
	int worlds_exited = 0;
	void on_visibility_changed() { ++signals; }
};

// Googletest builds a new fixture object for each test, so no nodes are shared between tests.
class SpatialTest : public ::testing::Test {
protected:
	// Created by the member initialiser, so the engine already exists when SetUp runs and a test
	// body can call memnew.
	std::unique_ptr<standin::EngineHost> host_ = std::make_unique<standin::EngineHost>();

	// Errors recorded earlier would otherwise spoil the tests that expect none, or exactly one.
	void SetUp() override { standin::clear_engine_errors(); }
	void TearDown() override { host_.reset(); }
	// The window belongs to the host's tree, so the pointer must not be used after TearDown resets
	// host_.
	Window *root() const { return host_->tree()->get_root(); }
};

// Moves by its velocity in every physics step, as a game's body does.
class Walker : public CharacterBody3D {
	GDCLASS(Walker, CharacterBody3D)

protected:
	static void _bind_methods() {}

public:
	// The step length argument goes unused because move_and_slide takes the physics step from the
	// engine itself.
	void _physics_process(double) override { move_and_slide(); }
};

} // namespace

TEST(SpatialMathTest, EulerAnglesAreYawPitchRoll) {
	// Components are pitch about X, yaw about Y and roll about Z. The pitch of 0.3 lies well
	// inside a quarter turn, so reading the angles back gives the same triple.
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

TEST(SpatialMathTest, EulerOrdersComposeTheAxisRotations) {
	const Vector3 angles(0.3f, -1.2f, 0.5f);
	const Basis x(Vector3(1, 0, 0), angles.x);
	const Basis y(Vector3(0, 1, 0), angles.y);
	const Basis z(Vector3(0, 0, 1), angles.z);
	// Each row pairs an order with its matrix product. The rightmost factor acts on a vector
	// first, so XYZ turns about Z, then Y, then X.
	const struct {
		EulerOrder order;
		Basis expected;
	} cases[] = {
		{ EULER_ORDER_XYZ, x * y * z },
		{ EULER_ORDER_XZY, x * z * y },
		{ EULER_ORDER_YXZ, y * x * z },
		{ EULER_ORDER_YZX, y * z * x },
		{ EULER_ORDER_ZXY, z * x * y },
		{ EULER_ORDER_ZYX, z * y * x },
	};
	for (const auto &c : cases) {
		// Puts the order's number in the failure message, as expect_near alone can't say which row
		// went wrong.
		SCOPED_TRACE(static_cast<int>(c.order));
		expect_near(Basis::from_euler(angles, c.order), c.expected);
	}
	// Pins the numeric value as well, for code that stores or passes the order as an integer.
	EXPECT_EQ(EULER_ORDER_YXZ, 2);
	// Angles only survive the round trip when they are read back in the order they were composed
	// in.
	expect_near(Basis::from_euler(angles, EULER_ORDER_YXZ).get_euler(EULER_ORDER_YXZ), angles);
}

TEST(SpatialMathTest, ScaleRowsOrColumnsAndReadItBack) {
	const Basis turn(Vector3(0, 1, 0), 0.5f);
	const Vector3 scale(2, 3, 4);
	// The rows scale in the parent's frame; the columns along the basis' own
	// axes, which is where get_scale reads the scale back.
	expect_near(turn.scaled(scale), Basis::from_scale(scale) * turn);
	// Multiplying by the scale on the right stretches the columns, which makes their lengths 2, 3
	// and 4.
	expect_near(turn.scaled_local(scale), turn * Basis::from_scale(scale));
	// get_scale takes the column lengths and gives them the sign of the determinant. That sign
	// applies to the whole vector, which is why the (-1, 1, 1) reflection below reads back as (-1,
	// -1, -1).
	expect_near(turn.scaled_local(scale).get_scale(), scale, 1e-6f);
	Basis in_place = turn;
	in_place.scale(scale);
	EXPECT_EQ(in_place, turn.scaled(scale));
	// A reflection reads negative.
	expect_near(Basis::from_scale(Vector3(-1, 1, 1)).get_scale(), Vector3(-1, -1, -1));
	// Local scaling leaves the columns perpendicular, so normalising them recovers the pure
	// rotation.
	expect_near(turn.scaled_local(scale).orthonormalized(), turn, 1e-6f);
	// A rotation has determinant 1, so only the scale remains: 2 * 3 * 4 = 24.
	EXPECT_FLOAT_EQ(turn.scaled_local(scale).determinant(), 24.0f);
}

TEST(SpatialMathTest, ApproximateEqualityIsRelativeAboveOne) {
	// The tolerance is 0.00001 times the size of the component, but at least 0.00001. Near zero a
	// difference of 0.000009 passes and 0.00002 fails; at 1000 the tolerance grows to 0.01, so
	// 0.005 passes and 0.02 fails.
	const struct {
		Vector3 a;
		Vector3 b;
		bool equal;
	} cases[] = {
		{ Vector3(1, 2, 3), Vector3(1, 2, 3), true },
		{ Vector3(0, 0, 0), Vector3(0.000009f, 0, 0), true },
		{ Vector3(0, 0, 0), Vector3(0.00002f, 0, 0), false },
		{ Vector3(1000, 0, 0), Vector3(1000.005f, 0, 0), true },
		{ Vector3(1000, 0, 0), Vector3(1000.02f, 0, 0), false },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(c.a.is_equal_approx(c.b), c.equal) << c.b.x;
	}
}

TEST(SpatialMathTest, RotationAndSphericalInterpolation) {
	// Rotation is right-handed: a quarter turn about +Y carries +X to -Z. Several node tests below
	// rely on this direction.
	expect_near(Vector3(1, 0, 0).rotated(Vector3(0, 1, 0), HALF_PI), Vector3(0, 0, -1));
	expect_near(Vector3(1, 2, 3).rotated(Vector3(0, 0, 1), 0.7f), Basis(Vector3(0, 0, 1), 0.7f).xform(Vector3(1, 2, 3)));
	EXPECT_EQ(Vector3(1, 2, 3).cross(Vector3(4, 5, 6)), Vector3(-3, 6, -3));
	EXPECT_EQ(Vector3(1, 2, 3).dot(Vector3(4, 5, 6)), 32.0f);
	// The angle ignores length, so the 3 in the second vector makes no difference.
	EXPECT_FLOAT_EQ(Vector3(1, 0, 0).angle_to(Vector3(0, 3, 0)), HALF_PI);

	// Halfway between perpendicular vectors of lengths 2 and 4: 45 degrees
	// round, length 3.
	const Vector3 half = Vector3(2, 0, 0).slerp(Vector3(0, 4, 0), 0.5f);
	EXPECT_NEAR(half.length(), 3.0f, 1e-6f);
	// Equal x and y mean 45 degrees, here about 2.121 each for a length of 3.
	EXPECT_NEAR(half.x, half.y, 1e-6f);
	EXPECT_EQ(Vector3(2, 0, 0).slerp(Vector3(0, 4, 0), 0.0f), Vector3(2, 0, 0));
	// Zero and collinear vectors interpolate in a straight line.
	EXPECT_EQ(Vector3().slerp(Vector3(2, 4, 6), 0.25f), Vector3(0.5f, 1, 1.5f));
	// Parallel vectors have a zero cross product and so give no axis to turn about; the straight
	// line gives 1 + (3 - 1) * 0.5 = 2.
	EXPECT_EQ(Vector3(1, 1, 1).slerp(Vector3(3, 3, 3), 0.5f), Vector3(2, 2, 2));
}

TEST_F(SpatialTest, GlobalTransformsFollowTheParent) {
	auto *parent = memnew(Node3D);
	auto *child = memnew(Node3D);
	root()->add_child(parent);
	parent->add_child(child);
	parent->set_position(Vector3(10, 0, 0));
	// Turns only the basis, so the parent's origin stays at (10, 0, 0).
	parent->rotate_y(HALF_PI);
	child->set_position(Vector3(1, 0, 0));

	// The child's offset (1, 0, 0) is turned by the parent to (0, 0, -1) and then moved by (10, 0,
	// 0).
	expect_near(child->get_global_position(), Vector3(10, 0, -1));
	expect_near(child->get_global_rotation(), Vector3(0, HALF_PI, 0));

	// A global rotation is converted into the parent's frame and must leave the child where it
	// stands.
	child->set_global_rotation(Vector3(0.25f, 0, 0));
	expect_near(child->get_global_rotation(), Vector3(0.25f, 0, 0));
	expect_near(child->get_global_position(), Vector3(10, 0, -1));
	// The local yaw has to cancel the parent's quarter turn, hence -HALF_PI, while the pitch stays
	// 0.25.
	expect_near(child->get_transform().basis.get_euler(), Vector3(0.25f, -HALF_PI, 0), 1e-5f);

	child->set_global_position(Vector3(0, 5, 0));
	// Seen from the parent the target is (-10, 5, 0); undoing the quarter turn makes that (0, 5,
	// -10).
	expect_near(child->get_position(), Vector3(0, 5, -10), 1e-5f);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(SpatialTest, RotateYTurnsAboutTheParentsVerticalAndKeepsPitch) {
	auto *node = memnew(Node3D);
	root()->add_child(node);
	node->set_global_rotation(Vector3(0.2f, 1.0f, 0));
	// The yaw is multiplied on the left of the existing basis, so it adds to the yaw already
	// there, 1.0 + 0.5 = 1.5, and leaves the pitch of 0.2 alone.
	node->rotate_y(0.5f);
	expect_near(node->get_global_rotation(), Vector3(0.2f, 1.5f, 0));
	// Setting a global rotation drops what was there.
	node->set_global_rotation(Vector3(0, -2.0f, 0));
	expect_near(node->get_global_rotation(), Vector3(0, -2.0f, 0));
}

TEST_F(SpatialTest, GlobalTransformOutsideTheTreeIsAnError) {
	auto *node = memnew(Node3D);
	node->set_position(Vector3(1, 2, 3));
	// Without a tree there is no global frame, so the call reports an error and returns the
	// identity, not the local position (1, 2, 3).
	EXPECT_EQ(node->get_global_transform(), Transform3D());
	EXPECT_FALSE(standin::take_engine_errors().empty());
	// The node never joined the tree, so the test still owns it and must free it.
	memdelete(node);
}

TEST_F(SpatialTest, MoveAndSlideMovesByVelocityTimesThePhysicsStep) {
	ClassDB::register_class<Walker>();
	auto *body = memnew(Walker);
	root()->add_child(body);
	body->set_position(Vector3(1, 0, 0));
	body->set_velocity(Vector3(3, 0, -6));
	host_->run_frames(6); // 0.1 s at 60 physics steps a second
	// The velocity times 0.1 s is (0.3, 0, -0.6), added to the start at (1, 0, 0).
	expect_near(body->get_position(), Vector3(1.3f, 0, -0.6f), 1e-5f);
	// Nothing stands in the way, so sliding must not alter the velocity.
	EXPECT_EQ(body->get_velocity(), Vector3(3, 0, -6));

	EXPECT_TRUE(ClassDB::is_parent_class("CharacterBody3D", "Node3D"));
	EXPECT_TRUE(ClassDB::is_parent_class("CharacterBody3D", "PhysicsBody3D"));
	EXPECT_TRUE(standin::find_class("PhysicsBody3D").is_abstract);
	EXPECT_TRUE(ClassDB::class_has_method("Node3D", "rotate_y"));
	// Setting by property name has to reach the same value that get_velocity reads.
	body->set("velocity", Vector3(0, 1, 0));
	EXPECT_EQ(body->get_velocity(), Vector3(0, 1, 0));
}

namespace {

class Node3DTest : public SpatialTest {
protected:
	// Adds a node under the given parent, or under the root window when the parent is null. The
	// tree owns the result, so callers don't free it.
	Node3D *add_node(Node *p_parent = nullptr) {
		auto *node = memnew(Node3D);
		(p_parent != nullptr ? p_parent : root())->add_child(node);
		return node;
	}
};

TEST_F(Node3DTest, RotationAndScaleStayAsSetAndComposeTheBasis) {
	Node3D *node = add_node();
	node->set_rotation(Vector3(0, 4.0f, 0));
	node->set_scale(Vector3(2, 2, 2));
	// Derived from the matrix, 4.0 would come back as 4.0 - 2 * pi, about -2.283. The exact
	// comparison shows that the node keeps the angles it was given.
	EXPECT_EQ(node->get_rotation(), Vector3(0, 4.0f, 0)) << "kept as given, beyond pi";
	EXPECT_EQ(node->get_scale(), Vector3(2, 2, 2));
	expect_near(node->get_transform().basis, Basis::from_euler(Vector3(0, 4.0f, 0)).scaled_local(Vector3(2, 2, 2)), 1e-6f);

	// A transform set directly is read back through its basis.
	node->set_transform(Transform3D(Basis::from_euler(Vector3(0.1f, 0.2f, 0.3f)).scaled_local(Vector3(1, 3, 1)), Vector3(1, 2, 3)));
	expect_near(node->get_rotation(), Vector3(0.1f, 0.2f, 0.3f), 1e-5f);
	expect_near(node->get_scale(), Vector3(1, 3, 1), 1e-5f);
	// Rebuilding the basis for a new scale must reuse the rotation just read out of the transform,
	// and must leave the origin alone.
	node->set_scale(Vector3(1, 1, 1));
	expect_near(node->get_rotation(), Vector3(0.1f, 0.2f, 0.3f), 1e-5f);
	EXPECT_EQ(node->get_position(), Vector3(1, 2, 3));

	node->set_rotation_degrees(Vector3(0, 90, 0));
	expect_near(node->get_rotation(), Vector3(0, HALF_PI, 0));
	expect_near(node->get_rotation_degrees(), Vector3(0, 90, 0), 1e-4f);

	node->set("rotation", Vector3(0.5f, 0, 0));
	node->set("scale", Vector3(1, 2, 1));
	node->set("position", Vector3(4, 5, 6));
	EXPECT_EQ(node->get_rotation(), Vector3(0.5f, 0, 0));
	EXPECT_EQ(node->get_scale(), Vector3(1, 2, 1));
	EXPECT_EQ(static_cast<Vector3>(node->get("position")), Vector3(4, 5, 6));
}

TEST_F(Node3DTest, GlobalTransformFollowsEveryChangeAbove) {
	Node3D *grandparent = add_node();
	Node3D *parent = add_node(grandparent);
	Node3D *child = add_node(parent);
	child->set_position(Vector3(1, 0, 0));
	// The global position is read after each change on purpose: a value kept from an earlier read
	// and not refreshed would show up at the next step.
	EXPECT_EQ(child->get_global_position(), Vector3(1, 0, 0));
	grandparent->set_position(Vector3(0, 5, 0));
	EXPECT_EQ(child->get_global_position(), Vector3(1, 5, 0));
	parent->set_rotation(Vector3(0, HALF_PI, 0));
	expect_near(child->get_global_position(), Vector3(0, 5, -1));
	parent->set_scale(Vector3(2, 2, 2));
	expect_near(child->get_global_position(), Vector3(0, 5, -2), 1e-6f);
	grandparent->rotate_y(HALF_PI);
	// The offset from the grandparent was (0, 0, -2); its quarter turn carries that to (-2, 0, 0),
	// and the height of 5 is on the axis.
	expect_near(child->get_global_position(), Vector3(-2, 5, 0), 1e-6f);

	// Moved elsewhere, under a plain node: the world is its frame.
	Node *plain = memnew(Node);
	root()->add_child(plain);
	// A node has one parent at a time, so it must be removed before it is added elsewhere.
	parent->remove_child(child);
	plain->add_child(child);
	EXPECT_EQ(child->get_global_position(), Vector3(1, 0, 0));
	Node3D *other = add_node(plain);
	other->set_position(Vector3(7, 0, 0));
	plain->remove_child(child);
	other->add_child(child);
	EXPECT_EQ(child->get_global_position(), Vector3(8, 0, 0));
	child->set_global_transform(Transform3D(Basis(), Vector3(0, 0, 3)));
	// The new parent sits at x = 7 without rotation, so the local x is 0 - 7 = -7.
	EXPECT_EQ(child->get_position(), Vector3(-7, 0, 3));
	EXPECT_EQ(child->get_global_position(), Vector3(0, 0, 3));
}

TEST_F(Node3DTest, GlobalRotationInDegreesThroughTheParent) {
	Node3D *parent = add_node();
	Node3D *child = add_node(parent);
	parent->set_rotation_degrees(Vector3(0, 30, 0));
	child->set_rotation_degrees(Vector3(-40, 15, 0));
	// The parent turns only about Y, the outermost rotation, so the yaws add up to 30 + 15 = 45
	// and the pitch is unchanged.
	expect_near(child->get_global_rotation_degrees(), Vector3(-40, 45, 0), 1e-4f);
	child->set_global_rotation_degrees(Vector3(-25, 10, 0));
	expect_near(child->get_global_rotation_degrees(), Vector3(-25, 10, 0), 1e-4f);
	// The parent's yaw is taken off again: 10 - 30 = -20.
	expect_near(child->get_rotation_degrees(), Vector3(-25, -20, 0), 1e-4f);
}

TEST_F(Node3DTest, LookAtTurnsMinusZToTheTargetKeepingPositionAndScale) {
	Node3D *parent = add_node();
	parent->set_position(Vector3(10, 0, 0));
	Node3D *node = add_node(parent);
	node->set_position(Vector3(1, 2, 3));
	node->set_scale(Vector3(2, 2, 2));
	// The node stands at (11, 2, 3) globally, so the target lies straight along +X, at the same
	// height and depth.
	const Vector3 target(20, 2, 3);
	node->look_at(target);
	const Transform3D global = node->get_global_transform();
	expect_near(global.origin, Vector3(11, 2, 3), 1e-5f);
	// Column 2 is the node's own Z axis. It has length 2 from the scale, so it is normalised
	// before the directions are compared.
	expect_near(-global.basis.get_column(2).normalized(), Vector3(1, 0, 0), 1e-6f);
	expect_near(global.basis.get_column(1).normalized(), Vector3(0, 1, 0), 1e-6f);
	expect_near(node->get_scale(), Vector3(2, 2, 2), 1e-5f);

	// The last argument makes +Z the front, so the same target now lies along column 2 itself.
	node->look_at(target, Vector3(0, 1, 0), true);
	expect_near(node->get_global_transform().basis.get_column(2).normalized(), Vector3(1, 0, 0), 1e-6f);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(Node3DTest, LookAtRefusesWhatHasNoDirection) {
	Node3D *node = add_node();
	node->set_position(Vector3(1, 2, 3));
	node->set_rotation(Vector3(0, 0.5f, 0));
	const Transform3D before = node->get_transform();
	// The first two rows leave no usable distance to the target, the next two look along the up
	// vector so no sideways axis exists, and the last has no up at all.
	const struct {
		const char *name;
		Vector3 target;
		Vector3 up;
	} cases[] = {
		{ "target at the origin", Vector3(1, 2, 3), Vector3(0, 1, 0) },
		{ "target within the tolerance", Vector3(1.000001f, 2, 3), Vector3(0, 1, 0) },
		{ "target straight above", Vector3(1, 7, 3), Vector3(0, 1, 0) },
		{ "target straight below", Vector3(1, -7, 3), Vector3(0, 1, 0) },
		{ "zero up vector", Vector3(5, 2, 3), Vector3() },
	};
	for (const auto &c : cases) {
		node->look_at(c.target, c.up);
		EXPECT_EQ(node->get_transform(), before) << c.name;
		// Taking the errors also empties the list, so each row must account for exactly one of its
		// own.
		EXPECT_EQ(standin::take_engine_errors().size(), 1u) << c.name;
	}
	auto *outside = memnew(Node3D);
	outside->look_at(Vector3(5, 0, 0));
	EXPECT_EQ(outside->get_transform(), Transform3D());
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
	memdelete(outside);
}

TEST_F(Node3DTest, VisibilityReachesTheVisibleSubtree) {
	ClassDB::register_class<Watched>();
	auto *parent = memnew(Watched);
	auto *child = memnew(Watched);
	auto *hidden = memnew(Watched);
	parent->add_child(child);
	parent->add_child(hidden);
	// The node hides itself before joining the tree; its flag changes, but no notification is
	// sent.
	hidden->hide();
	EXPECT_EQ(hidden->notifications, 0) << "outside the tree nothing is told";
	root()->add_child(parent);
	EXPECT_EQ(parent->worlds_entered, 1);
	EXPECT_EQ(child->worlds_entered, 1);
	// An assertion, since the later signal count means nothing if the connection failed.
	ASSERT_EQ(child->connect("visibility_changed", Callable(child, "on_visibility_changed")), OK);

	EXPECT_TRUE(child->is_visible_in_tree());
	EXPECT_FALSE(hidden->is_visible_in_tree());
	parent->set_visible(false);
	EXPECT_FALSE(child->is_visible_in_tree());
	// is_visible reads the node's own flag, which a hidden ancestor doesn't change; only
	// is_visible_in_tree takes the ancestors into account.
	EXPECT_TRUE(child->is_visible());
	EXPECT_EQ(parent->notifications, 1);
	EXPECT_EQ(child->notifications, 1);
	EXPECT_EQ(child->signals, 1);
	// This child was hidden already, so hiding the parent changes nothing for it and the
	// notification skips it.
	EXPECT_EQ(hidden->notifications, 0);
	parent->set_visible(false);
	EXPECT_EQ(parent->notifications, 1) << "no change, no news";
	parent->show();
	EXPECT_TRUE(child->is_visible_in_tree());
	EXPECT_EQ(child->notifications, 2);
	parent->set("visible", false);
	EXPECT_FALSE(parent->is_visible());

	root()->remove_child(parent);
	EXPECT_EQ(child->worlds_exited, 1);
	EXPECT_FALSE(parent->is_visible_in_tree());
	// Removal from the tree hands the parent back to the test; freeing it frees its children too.
	memdelete(parent);
}

} // namespace
