/*
 * Tests the jewel scene as a single piece of gold, without a manager: its value and contact
 * settings, how it keeps itself upright, and its fall onto the ground. Each test makes a piece
 * with instantiate_jewel, adds it to the tree and lets frames run, since the straightening and the
 * fall happen during physics frames. Global positions and rotations are set only once the piece is
 * in the tree.
 */
#include "gold_classes.hpp"
#include "support/engine_fixture.hpp"

#include "assets/consumables/gold.hpp"

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/mesh_instance3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/resource_dir.hpp>
#include <standin/text.hpp>

#include <cmath>

using namespace godot;

namespace {

constexpr const char *JEWEL = "res://assets/consumables/jewel/jewel.tscn";

void expect_near(const Vector3 &p_actual, const Vector3 &p_expected, const char *p_what) {
	EXPECT_NEAR(p_actual.x, p_expected.x, 1e-4) << p_what;
	EXPECT_NEAR(p_actual.y, p_expected.y, 1e-4) << p_what;
	EXPECT_NEAR(p_actual.z, p_expected.z, 1e-4) << p_what;
}

// The game's gold scene, read in place from the project.
class GoldTest : public qv_test::EngineTest {
protected:
	static void SetUpTestSuite() { qv_test::register_gold_classes(); }

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
	}

	// Returns null, with the test already marked as failed, when the scene does not load or its
	// root is no Gold, so callers assert on the result before using it. The piece belongs to the
	// caller until it is added to a parent.
	Gold *instantiate_jewel() {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(JEWEL);
		if (scene.is_null()) {
			ADD_FAILURE() << "the jewel scene loads";
			return nullptr;
		}
		Gold *gold = Object::cast_to<Gold>(scene->instantiate());
		EXPECT_NE(gold, nullptr) << "the scene's root is a Gold";
		return gold;
	}
};

TEST_F(GoldTest, TheJewelIsAValuedPieceThatSoldiersCanTouch) {
	Gold *gold = instantiate_jewel();
	ASSERT_NE(gold, nullptr);
	root()->add_child(gold);
	EXPECT_GT(gold->get_gold_value(), 0);
	EXPECT_EQ(gold->get("gold_value"), Variant(gold->get_gold_value())) << "the property";
	// Godot reports the bodies that touch a rigid body only with the monitor on and room for at
	// least one contact, so both are needed for a soldier's touch to be noticed.
	EXPECT_TRUE(gold->is_contact_monitor_enabled());
	EXPECT_GT(gold->get_max_contacts_reported(), 0);
	EXPECT_NE(gold->get_collision_layer(), 0u);
	EXPECT_TRUE(gold->get_collision_mask_value(1)) << "it rests on the ground";

	auto *shape = gold->get_node<CollisionShape3D>("CollisionShape3D");
	ASSERT_NE(shape, nullptr);
	EXPECT_TRUE(shape->get_shape().is_valid());
	EXPECT_NE(gold->get_node<MeshInstance3D>(Gold::MESH_NAME), nullptr);
	auto *animation = gold->get_node<AnimationPlayer>(Gold::ANIMATION_PLAYER_NAME);
	ASSERT_NE(animation, nullptr);
	frames(1);
	EXPECT_TRUE(animation->is_playing()) << "the jewel turns on its own";
}

// Only the yaw of the body and of its mesh survive the physics frames; each
// keeps its scale, also the mesh of a scaled body, and its origin.
TEST_F(GoldTest, ItIsKeptUprightWithItsYawAndScale) {
	struct Case {
		const char *what;
		Vector3 body_scale;
		Vector3 mesh_scale;
	};
	for (const Case &c : { Case{ "a scaled body", Vector3(2, 2, 2), Vector3(1, 1, 1) },
			 Case{ "a scaled mesh", Vector3(1, 1, 1), Vector3(0.5f, 0.5f, 0.5f) } }) {
		SCOPED_TRACE(c.what);
		auto *parent = memnew(Node3D);
		// The parent is turned and tilted, so a piece that only cleared its local rotation would
		// still lean in the world.
		parent->set_rotation(Vector3(0, 0.5f, 0.25f));
		root()->add_child(parent);
		Gold *gold = instantiate_jewel();
		ASSERT_NE(gold, nullptr);
		gold->set_freeze_enabled(true); // no fall
		parent->add_child(gold);
		auto *mesh = gold->get_node<MeshInstance3D>(Gold::MESH_NAME);
		ASSERT_NE(mesh, nullptr);

		gold->set_global_position(Vector3(3, 20, -1));
		// The tilts of 0.4 and -0.3 have to vanish, while the yaw of 1.2 stays.
		gold->set_global_rotation(Vector3(0.4f, 1.2f, -0.3f));
		gold->set_scale(c.body_scale);
		mesh->set_rotation(Vector3(0.5f, -0.7f, 0.2f));
		mesh->set_scale(c.mesh_scale);
		// Taken once the body is placed and before any frame runs, so it shows whether
		// straightening the body or the mesh shifts the mesh.
		const Vector3 mesh_origin = mesh->get_global_position();
		frames(3);

		expect_near(gold->get_global_rotation(), Vector3(0, 1.2f, 0), "the body's rotation");
		expect_near(gold->get_scale(), c.body_scale, "the body's scale");
		expect_near(gold->get_global_position(), Vector3(3, 20, -1), "the body's origin");
		const Vector3 mesh_rotation = mesh->get_global_rotation();
		// Only the mesh's tilt is checked; its yaw is left open.
		EXPECT_NEAR(mesh_rotation.x, 0, 1e-4);
		EXPECT_NEAR(mesh_rotation.z, 0, 1e-4);
		expect_near(mesh->get_global_position(), mesh_origin, "the mesh's origin");
		expect_near(mesh->get_scale(), c.mesh_scale, "the mesh's scale");
		// Frees the piece with its parent, so that the next case starts without them.
		parent->queue_free();
		frames(1);
	}
}

TEST_F(GoldTest, DroppedFromHeightTwentyItFallsOntoTheGround) {
	auto *ground = memnew(StaticBody3D);
	// Layer 1 is the one that the jewel's collision mask includes, as the first test checks.
	ground->set_collision_layer(1);
	auto *ground_shape = memnew(CollisionShape3D);
	Ref<BoxShape3D> box;
	box.instantiate();
	box->set_size(Vector3(100, 2, 100));
	ground_shape->set_shape(box);
	ground->add_child(ground_shape);
	ground->set_position(Vector3(0, -1, 0)); // its top at 0
	root()->add_child(ground);
	Gold *gold = instantiate_jewel();
	ASSERT_NE(gold, nullptr);
	root()->add_child(gold);
	gold->set_global_position(Vector3(4, 20, 4));

	float last = 20;
	int still_frames = 0;
	for (int frame = 0; frame < 600 && still_frames < 10; ++frame) {
		frames(1);
		const float y = gold->get_global_position().y;
		// Rest means ten frames in a row with exactly the same height; any change starts the count
		// again. A first frame still at 20 counts as one, and the next step down sets it back to
		// 0.
		still_frames = y == last ? still_frames + 1 : 0;
		// Even a small bounce would raise the height and end the test here.
		ASSERT_LE(y, last) << "it only falls";
		last = y;
	}
	EXPECT_EQ(still_frames, 10) << "it came to rest";
	EXPECT_GT(last, 0.0f) << "on top of the ground";
	EXPECT_LT(last, 1.0f);
	// Exact, because a straight fall never touches x or z.
	EXPECT_EQ(gold->get_global_position().x, 4.0f);
	EXPECT_EQ(gold->get_global_position().z, 4.0f);
}

} // namespace
