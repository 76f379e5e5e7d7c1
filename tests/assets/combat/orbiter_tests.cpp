/*
 * Checks how an orbiter makes its copies of a blade scene, moves them round its parent and kills
 * the enemies they touch. The tests build a combat world, hang an orbiter under a parent node
 * through add_orbiter, run frames and then compare the positions from copies() with angles
 * computed here, or look at the enemies' state. The parent, its optional camera and the orbiter's
 * properties have to be in place before the orbiter enters the tree.
 */
#include "combat_world.hpp"

#include "support/engine_fixture.hpp"

#include "assets/combat/orbiter.hpp"

#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/engine_host.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace godot;

namespace {

constexpr const char *BLADE_SCENE = "res://assets/combat/orbiter/orbit_blade.tscn";
// The length of one frame in seconds; the expected angles below count on each frame advancing the
// orbit by exactly this much.
constexpr double STEP = 1.0 / 60.0;

class OrbiterTest : public qv_test::EngineTest {
protected:
	qv_test::CombatWorld world_;
	Node3D *parent_ = nullptr;
	Orbiter *orbiter_ = nullptr;

	static void SetUpTestSuite() { qv_test::CombatWorld::register_classes(); }

	void SetUp() override {
		EngineTest::SetUp();
		world_.build(root());
	}

	void TearDown() override {
		// The hint belongs to the engine host, not to the fixture, so it is cleared after every
		// test, also when an assertion ended the test early.
		standin::EngineHost::set_editor_hint(false);
		EngineTest::TearDown();
	}

	// An orbiter of blades under a new parent at the position, its
	// properties set as the scene's editor would.
	void add_orbiter(int64_t p_count, double p_speed, double p_radius, bool p_current_camera, double p_parent_yaw = 0.0,
			const Vector3 &p_position = Vector3()) {
		parent_ = memnew(Node3D);
		parent_->set_name("Carrier");
		if (p_current_camera) {
			auto *camera = memnew(Camera3D);
			parent_->add_child(camera);
		}
		world_.world->add_child(parent_);
		parent_->set_global_position(p_position);
		parent_->set_rotation(Vector3(0, static_cast<real_t>(p_parent_yaw), 0));
		if (p_current_camera) {
			// The camera is child 0 because the orbiter joins the parent only later.
			Object::cast_to<Camera3D>(parent_->get_child(0))->set_current(true);
		}
		orbiter_ = memnew(Orbiter);
		orbiter_->set("Instance count", p_count);
		orbiter_->set("Orbit speed", p_speed);
		orbiter_->set("Orbit radius", p_radius);
		orbiter_->set("Orbit resource", ResourceLoader::get_singleton()->load(BLADE_SCENE));
		// Added last, so that the orbiter enters the tree with its settings made and the parent's
		// yaw and camera settled.
		parent_->add_child(orbiter_);
	}

	std::vector<Node3D *> copies() const {
		std::vector<Node3D *> out;
		for (int32_t i = 0; i < orbiter_->get_child_count(); ++i) {
			if (auto *copy = Object::cast_to<Node3D>(orbiter_->get_child(i))) {
				out.push_back(copy);
			}
		}
		return out;
	}
};

TEST_F(OrbiterTest, CopiesCircleTheParentEvenlyFromTheParentsYaw) {
	struct Case {
		const char *what;
		bool current_camera;
		double parent_yaw;
		double yaw_offset;
	};
	const Case cases[] = {
		{ "the parent's camera is current: no offset", true, 0.5, 0.0 },
		{ "no current camera: the parent's yaw", false, 0.5, 0.5 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		add_orbiter(3, 1.0, 2.0, c.current_camera, c.parent_yaw);
		frames(1);
		std::vector<Node3D *> blades = copies();
		ASSERT_EQ(blades.size(), 3u);
		for (int frame_count : { 1, 1 + 189 }) { // 189 more frames: π seconds, half a turn
			if (frame_count > 1) {
				frames(frame_count - 1);
			}
			for (size_t i = 0; i < blades.size(); ++i) {
				// At one radian a second, blade 1 without a current camera stands after one frame
				// at 2.094 + 0.5 + 0.017 = 2.611 radians, which is x -1.725 and z 1.012 on the
				// circle of radius 2.
				const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / 3.0 + c.yaw_offset + frame_count * STEP;
				const Vector3 position = blades[i]->get_position();
				EXPECT_NEAR(position.x, 2.0 * std::cos(angle), 1e-4) << i << " after " << frame_count;
				EXPECT_NEAR(position.z, 2.0 * std::sin(angle), 1e-4) << i << " after " << frame_count;
				EXPECT_FLOAT_EQ(position.y, 0.0f);
			}
		}
		// Takes the orbiter and its blades along; the frame after it lets the deletion happen
		// before the next case builds its own parent.
		parent_->queue_free();
		frames(1);
	}
}

TEST_F(OrbiterTest, NegativeSettingsAreStoredAsZero) {
	add_orbiter(-2, -1.0, -3.0, true);
	EXPECT_EQ(int64_t(orbiter_->get("Instance count")), 0);
	EXPECT_EQ(double(orbiter_->get("Orbit speed")), 0.0);
	EXPECT_EQ(double(orbiter_->get("Orbit radius")), 0.0);
	frames(1);
	EXPECT_TRUE(copies().empty());
}

TEST_F(OrbiterTest, StandingStillAndACountOfZeroLaterStayOnTheCircle) {
	add_orbiter(2, 0.0, 1.5, true);
	frames(1);
	const std::vector<Node3D *> blades = copies();
	ASSERT_EQ(blades.size(), 2u);
	const Vector3 first = blades[0]->get_position();
	frames(30);
	// Exact equality: at speed 0 not even rounding may move a blade.
	EXPECT_EQ(blades[0]->get_position(), first);

	// The copies stay as made; they are spaced by their own number.
	orbiter_->set_instance_count(0);
	frames(1);
	for (size_t i = 0; i < blades.size(); ++i) {
		const Vector3 position = blades[i]->get_position();
		// Spacing the blades by the setting, now 0, would divide by zero and give positions that
		// are not finite. By their own number, 2, they stay at angles 0 and π, so x is 1.5 and
		// -1.5.
		ASSERT_TRUE(std::isfinite(position.x) && std::isfinite(position.z)) << i;
		EXPECT_NEAR(position.x, 1.5 * std::cos(std::numbers::pi * static_cast<double>(i)), 1e-4);
	}
}

// Every kind of enemy stands on the ground with its body at its own height;
// the blade meets each of them.
TEST_F(OrbiterTest, ABladeMeetsEveryKindOfEnemy) {
	const char *kinds[] = { "res://assets/enemies/balloctopus/balloctopus.tscn",
		"res://assets/enemies/shadowbat/shadowbat.tscn", "res://assets/enemies/troll/troll.tscn" };
	int64_t id = 30;
	std::vector<Enemy *> enemies;
	for (const char *kind : kinds) {
		// Spread round the circle, on the ground.
		const double angle = 2.0 * std::numbers::pi * static_cast<double>(id - 30) / 3.0 + 1.0;
		Enemy *enemy = world_.add_enemy(id++, Vector3(float(2 * std::cos(angle)), 0, float(2 * std::sin(angle))), kind);
		ASSERT_NE(enemy, nullptr) << kind;
		enemies.push_back(enemy);
	}
	// Three radians a second for at most 240 frames makes 12 radians, nearly two turns, so the
	// single blade comes past all three enemies.
	add_orbiter(1, 3.0, 2.0, true);
	// Checked every frame: a dead enemy is freed when its death has played.
	std::vector<bool> killed(enemies.size(), false);
	for (int i = 0; i < 240 && std::find(killed.begin(), killed.end(), false) != killed.end(); ++i) {
		frames(1);
		for (size_t e = 0; e < enemies.size(); ++e) {
			// Once true, the flag keeps is_dead() from being called again on an enemy that may
			// have been freed.
			killed[e] = killed[e] || enemies[e]->is_dead();
		}
	}
	for (size_t i = 0; i < enemies.size(); ++i) {
		EXPECT_TRUE(killed[i]) << kinds[i];
	}
}

TEST_F(OrbiterTest, ABladeKillsTheLivingEnemiesItTouchesOnce) {
	Enemy *enemy = world_.add_enemy(21, Vector3(0, 0, 2));
	Enemy *other = world_.add_enemy(22, Vector3(-2, 0, 0));
	ASSERT_NE(enemy, nullptr);
	ASSERT_NE(other, nullptr);
	// The blade starts at angle 0 and reaches the enemies at π/2 and π, after about 94 and 188
	// frames; the limit of 240 leaves some room.
	add_orbiter(1, 1.0, 2.0, true);
	// Within half a turn the blade passes both.
	for (int i = 0; i < 240 && (enemy->is_alive() || other->is_alive()); ++i) {
		frames(1);
	}
	EXPECT_TRUE(enemy->is_dead());
	EXPECT_TRUE(other->is_dead());
	EXPECT_FALSE(enemy->get_collision_mask_value(Orbiter::ENEMY_MASK_LAYER_OFF_ON_KILL));

	// A dead enemy touched again changes nothing; neither does another body.
	enemy->set_collision_mask_value(Orbiter::ENEMY_MASK_LAYER_OFF_ON_KILL, true);
	// The mask bit was switched on again by hand, so a second kill would show by clearing it.
	orbiter_->on_collision(enemy);
	orbiter_->on_collision(parent_);
	EXPECT_TRUE(enemy->get_collision_mask_value(Orbiter::ENEMY_MASK_LAYER_OFF_ON_KILL));
}

TEST_F(OrbiterTest, TheEditorShowsNoCopies) {
	// Set before the orbiter enters the tree, so that it never sees itself in a running game.
	standin::EngineHost::set_editor_hint(true);
	add_orbiter(3, 1.0, 2.0, true);
	frames(1);
	EXPECT_TRUE(copies().empty());
}

} // namespace
