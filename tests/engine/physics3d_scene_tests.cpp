// 3D bodies, areas and shapes as a scene file sets them up, and a scene that
// plays: a gold piece falls onto the island and a walker collects it.

#include "resource_fixture.hpp"

#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/capsule_shape3d.hpp>
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/rigid_body3d.hpp>
#include <godot_cpp/classes/sphere_shape3d.hpp>
#include <godot_cpp/classes/static_body3d.hpp>

#include <cmath>

using namespace godot;

namespace {

using Physics3DSceneTest = qv_test::ResourceTest;

TEST_F(Physics3DSceneTest, BodiesAreasAndShapesTakeTheirSceneSettings) {
	// The layers are bit masks. The gold is on 8 and looks for 1, the island alone; the walker is
	// on 2 and looks for 9 = 8 + 1, both the gold and the island. The gold and the swing area name
	// the same sphere sub-resource, which is checked below.
	const std::string path = write("world/World.tscn", R"([gd_scene load_steps=4 format=3]

[sub_resource type="BoxShape3D" id="BoxShape3D_island"]
size = Vector3(20, 2, 20)

[sub_resource type="SphereShape3D" id="SphereShape3D_gold"]
radius = 0.3

[sub_resource type="CapsuleShape3D" id="CapsuleShape3D_walker"]
radius = 0.4
height = 1.8

[node name="World" type="Node3D"]

[node name="Island" type="StaticBody3D" parent="."]
transform = Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0)
collision_layer = 1
collision_mask = 0

[node name="CollisionShape3D" type="CollisionShape3D" parent="Island"]
shape = SubResource("BoxShape3D_island")

[node name="Gold" type="RigidBody3D" parent="."]
position = Vector3(0, 5, 0)
collision_layer = 8
collision_mask = 1
gravity_scale = 2.0
contact_monitor = true
max_contacts_reported = 3

[node name="CollisionShape3D" type="CollisionShape3D" parent="Gold"]
shape = SubResource("SphereShape3D_gold")

[node name="Walker" type="CharacterBody3D" parent="."]
position = Vector3(3, 0.9, 0)
rotation = Vector3(0, 1.5, 0)
scale = Vector3(1, 1, 1)
collision_layer = 2
collision_mask = 9

[node name="CollisionShape3D" type="CollisionShape3D" parent="Walker"]
shape = SubResource("CapsuleShape3D_walker")

[node name="SwingArea3D" type="Area3D" parent="Walker"]
visible = false
collision_layer = 0
collision_mask = 4
monitoring = true
monitorable = false

[node name="CollisionShape3D" type="CollisionShape3D" parent="Walker/SwingArea3D"]
shape = SubResource("SphereShape3D_gold")
disabled = true
)");
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(String::utf8(path.c_str()));
	ASSERT_TRUE(scene.is_valid());
	Node *world = scene->instantiate();
	ASSERT_NE(world, nullptr);
	// In the tree the bodies take part in the physics frames run further down, and the tree owns
	// the scene from here on.
	root()->add_child(world);

	auto *island = world->get_node<StaticBody3D>("Island");
	auto *gold = world->get_node<RigidBody3D>("Gold");
	auto *walker = world->get_node<CharacterBody3D>("Walker");
	auto *area = world->get_node<Area3D>("Walker/SwingArea3D");
	// Stops the test before any of these pointers is used, as a wrong name or type in the scene
	// gives null.
	ASSERT_TRUE(island != nullptr && gold != nullptr && walker != nullptr && area != nullptr);
	EXPECT_EQ(island->get_position(), Vector3(0, -1, 0));
	EXPECT_EQ(island->get_collision_mask(), 0u);
	// Every holder has the name CollisionShape3D, so each is looked up from its own body.
	const auto *island_holder = island->get_node<CollisionShape3D>("CollisionShape3D");
	ASSERT_NE(island_holder, nullptr);
	const Ref<BoxShape3D> island_shape = island_holder->get_shape();
	ASSERT_TRUE(island_shape.is_valid());
	// The box is 2 high and centred at y = -1, so its top is at y = 0, the ground for the gold and
	// the walker.
	EXPECT_EQ(island_shape->get_size(), Vector3(20, 2, 20));

	EXPECT_EQ(gold->get_collision_layer(), 8u);
	EXPECT_FLOAT_EQ(gold->get_gravity_scale(), 2.0f);
	// The contact counts read later depend on this and on a maximum above zero; without contact
	// reporting they would stay at 0.
	EXPECT_TRUE(gold->is_contact_monitor_enabled());
	EXPECT_EQ(gold->get_max_contacts_reported(), 3);

	EXPECT_EQ(walker->get_rotation(), Vector3(0, 1.5f, 0));
	EXPECT_EQ(walker->get_collision_mask(), 9u);
	const auto *walker_holder = walker->get_node<CollisionShape3D>("CollisionShape3D");
	ASSERT_NE(walker_holder, nullptr);
	const Ref<CapsuleShape3D> walker_shape = walker_holder->get_shape();
	ASSERT_TRUE(walker_shape.is_valid());
	EXPECT_FLOAT_EQ(walker_shape->get_radius(), 0.4f);
	EXPECT_FLOAT_EQ(walker_shape->get_height(), 1.8f);

	EXPECT_FALSE(area->is_visible());
	EXPECT_FALSE(area->is_monitorable());
	const auto *area_holder = area->get_node<CollisionShape3D>("CollisionShape3D");
	const auto *gold_holder = gold->get_node<CollisionShape3D>("CollisionShape3D");
	ASSERT_TRUE(area_holder != nullptr && gold_holder != nullptr);
	// The area's shape is disabled, so the swing area takes no part in the fall and the walk that
	// follow.
	EXPECT_TRUE(area_holder->is_disabled());
	const Ref<SphereShape3D> shared = area_holder->get_shape();
	// Compares addresses, not values: two equal spheres of radius 0.3 would fail.
	EXPECT_EQ(shared.ptr(), gold_holder->get_shape().ptr())
			<< "one sub-resource, shared";

	// The gold falls onto the island; the walker, moving toward it, stops
	// against it and feels it.
	frames(120);
	// At rest the centre lies one radius, 0.3, above the island's top at 0. Falling from 5, it has
	// 4.7 to cover, about 0.7 s at twice the default gravity of 9.8, so 120 frames at 60 a second
	// leave time to settle.
	EXPECT_NEAR(gold->get_position().y, 0.3f, 1e-3f);
	EXPECT_EQ(gold->get_contact_count(), 1);
	// The walker starts at x = 3 and should stop near 0.69. At a speed of 3 that is about 0.77 s,
	// or some 47 steps of 1/60 s, which fits into the 60 allowed.
	walker->set_velocity(Vector3(-3, 0, 0));
	bool felt_gold = false;
	for (int i = 0; i < 60 && !felt_gold; ++i) {
		frames(1);
		walker->move_and_slide();
		// The list of collisions belongs to the latest move_and_slide(), so it is read after every
		// step. The island under the walker may be in it too, so each entry is compared with the
		// gold.
		for (int32_t j = 0; j < walker->get_slide_collision_count(); ++j) {
			felt_gold = felt_gold || walker->get_slide_collision(j)->get_collider() == gold;
		}
	}
	// The two radii add up to the distance of 0.4 + 0.3 = 0.7, and the heights differ by 0.4 - 0.3
	// = 0.1. The horizontal part is therefore sqrt(0.49 - 0.01), about 0.693.
	EXPECT_TRUE(felt_gold);
	// The capsule's lowest core point, at 0.4, meets the gold's centre, at
	// 0.3, 0.7 apart.
	EXPECT_NEAR(walker->get_position().x, std::sqrt(0.49f - 0.01f), 0.001f);
	EXPECT_EQ(gold->get_contact_count(), 1) << "the gold does not look for the walker's layer";
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

} // namespace
