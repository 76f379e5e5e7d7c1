// Small game worlds on the project's scenes, driven over real frames by input
// actions and touches as a player would drive them.

#include "game_world.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "control/damage_indicator.hpp"
#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "control/touch_screen_interface.hpp"
#include "multiplayer/network_message_gateway.hpp"
#include "multiplayer/network_syncable_node.hpp"

#include <flatice_generated.h>

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/os_features.hpp>

#include <cmath>
#include <memory>
#include <vector>

using namespace godot;

namespace {

constexpr const char *TROLL_SCENE = "res://assets/enemies/troll/troll.tscn";
constexpr double DEGREE = 0.017453292519943295;

// What an enemy broadcast, as the coordinator would send it. Main thread only.
class RecordingGateway : public NetworkMessageGateway {
public:
	std::vector<int64_t> enemy_deaths;
	void receive_nat_message(IncomingMessage &&) override {}
	void send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) override {
		flatbuffers::FlatBufferBuilder builder;
		const auto [bytes, size] = p_event->serialise(builder);
		const flatice::EnemyDied *died = flatice::GetGameMessage(bytes)->message_as_ENEMY_DIED();
		if (died != nullptr) {
			enemy_deaths.push_back(died->enemy_id());
		}
	}
};

// What the signal carrier announced.
class Announcements : public Node {
	GDCLASS(Announcements, Node)

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_enemy_died", "id", "position"), &Announcements::on_enemy_died);
	}

public:
	std::vector<int64_t> enemy_deaths;
	void on_enemy_died(int64_t p_id, const Vector3 &) { enemy_deaths.push_back(p_id); }
};

Ref<InputEventScreenTouch> touch(int32_t p_index, const Vector2 &p_position, bool p_pressed) {
	Ref<InputEventScreenTouch> event;
	event.instantiate();
	event->set_index(p_index);
	event->set_position(p_position);
	event->set_pressed(p_pressed);
	return event;
}

Ref<InputEventScreenDrag> drag(int32_t p_index, const Vector2 &p_position, const Vector2 &p_relative) {
	Ref<InputEventScreenDrag> event;
	event.instantiate();
	event->set_index(p_index);
	event->set_position(p_position);
	event->set_relative(p_relative);
	return event;
}

// Points of the default 1152x648 window away from the combat button.
const Vector2 LEFT_POINT(200, 300);
const Vector2 RIGHT_POINT(800, 150);

class GameplayScenarioTest : public qv_test::GameWorldTest {
protected:
	std::unique_ptr<RomanSoldierManager> soldiers_;
	RecordingGateway gateway_;
	Announcements *announcements_ = nullptr;

	static void SetUpTestSuite() {
		GameWorldTest::SetUpTestSuite();
		ClassDB::register_class<DamageIndicator>();
		ClassDB::register_class<Gold>();
		ClassDB::register_class<GoldManager>();
		ClassDB::register_class<TouchEventListener>();
		ClassDB::register_class<TouchScreenInterface>();
		ClassDB::register_class<PrimaryCombatButton>();
		ClassDB::register_class<Announcements>();
	}

	void SetUp() override {
		GameWorldTest::SetUp();
		// This peer owns the lobby: its enemies move by themselves.
		session_->set_is_lobby_owner(true);
		announcements_ = memnew(Announcements);
		root()->add_child(announcements_);
		ASSERT_EQ(carrier_->connect(GlobalSignalCarrier::SIGNAL_ENEMY_DIED, Callable(announcements_, "on_enemy_died")), OK);
		add_island();
		soldiers_ = std::make_unique<RomanSoldierManager>();
	}

	void TearDown() override {
		soldiers_.reset();
		GameWorldTest::TearDown();
	}

	// The ground everything stands on: its top at height 0.
	void add_island() {
		auto *island = memnew(StaticBody3D);
		island->set_name("Island");
		auto *shape = memnew(CollisionShape3D);
		Ref<BoxShape3D> box;
		box.instantiate();
		box->set_size(Vector3(200, 2, 200));
		shape->set_shape(box);
		island->add_child(shape);
		root()->add_child(island);
		island->set_global_position(Vector3(0, -1, 0));
	}

	// The local player's soldier at the place, as the game screen adds it.
	RomanSoldier *add_soldier(const Vector3 &p_at = Vector3()) {
		RomanSoldier *soldier = soldiers_->create_roman_soldier(1, true);
		EXPECT_NE(soldier, nullptr);
		root()->add_child(soldier);
		soldier->set_camera_current(true);
		soldier->set_global_position(p_at);
		soldier->set_remote_position(p_at);
		return soldier;
	}

	// A troll at the place chasing the target, its broadcasts recorded. The
	// syncable part is a private base of Enemy: the C-style cast reaches it as
	// the coordinator's registration does.
	Enemy *add_enemy(int64_t p_id, const Vector3 &p_at, const Node3D *p_target) {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(TROLL_SCENE);
		auto *enemy = Object::cast_to<Enemy>(scene->instantiate());
		EXPECT_NE(enemy, nullptr);
		enemy->set_enemy_id(p_id);
		enemy->set_target_player(p_target);
		root()->add_child(enemy);
		enemy->set_global_position(p_at);
		((NetworkSyncableNode *)enemy)->set_network_message_gateway(&gateway_);
		return enemy;
	}

	static String animation_of(const Node *p_node, const char *p_player) {
		return String(p_node->get_node<AnimationPlayer>(NodePath(p_player))->get_current_animation());
	}
	static int damage_numbers_on(const Enemy *p_enemy) {
		int count = 0;
		for (int i = 0; i < p_enemy->get_child_count(); ++i) {
			count += Object::cast_to<DamageIndicator>(p_enemy->get_child(i)) != nullptr ? 1 : 0;
		}
		return count;
	}

	// Runs frames until the condition holds, at most p_limit of them.
	template <typename Condition>
	bool frames_until(Condition p_condition, int p_limit) {
		for (int i = 0; i < p_limit; ++i) {
			if (p_condition()) {
				return true;
			}
			frames(1);
		}
		return p_condition();
	}

	void push(const Ref<InputEvent> &p_event) { root()->push_input(p_event); }
};

TEST_F(GameplayScenarioTest, TouchDragsMoveTurnAndTiltTheCameraAndTheKeyboardIsIgnored) {
	standin::set_os_feature("mobile", true);
	RomanSoldier *soldier = add_soldier();
	frames(1);
	ASSERT_TRUE(soldier->get_touch_interface().has_value());
	auto *camera = soldier->get_node<Camera3D>("Camera3D");
	const double rest_pitch = camera->get_global_rotation_degrees().x;
	EXPECT_NEAR(rest_pitch, -40, 0.01);

	// No touch: the keyboard is never read on a touch device.
	press("ui_up");
	frames(5);
	EXPECT_EQ(soldier->get_velocity(), Vector3());
	EXPECT_EQ(soldier->get_global_position(), Vector3());
	release("ui_up");

	// The left stick pushed up moves the soldier forward, its facing +Z.
	push(touch(0, LEFT_POINT, true));
	push(drag(0, LEFT_POINT + Vector2(0, -60), Vector2(0, -60)));
	frames(12);
	EXPECT_NEAR(soldier->get_velocity().z, 5, 1e-4);
	EXPECT_NEAR(soldier->get_global_position().z, 1.0, 0.1) << "5 units a second for about 12 steps";
	EXPECT_NEAR(soldier->get_global_position().x, 0, 1e-4);
	// Pushed to the right of the screen, it goes to the camera's right, -X.
	push(drag(0, LEFT_POINT + Vector2(60, 0), Vector2(60, 60)));
	frames(2);
	EXPECT_NEAR(soldier->get_velocity().x, -5, 1e-4);
	push(touch(0, LEFT_POINT + Vector2(60, 0), false));
	frames(2);
	EXPECT_EQ(soldier->get_velocity(), Vector3()) << "the stick let go";

	// Dragging on the right half turns the soldier and tilts the camera, the
	// pitch held between -70 and -25 degrees; a held finger keeps its last
	// motion.
	const double yaw_before = soldier->get_global_rotation().y;
	push(touch(1, RIGHT_POINT, true));
	push(drag(1, RIGHT_POINT + Vector2(4, 20), Vector2(4, 20)));
	frames(1);
	EXPECT_NEAR(soldier->get_global_rotation().y - yaw_before, -2 * DEGREE, 1e-4);
	EXPECT_NEAR(camera->get_global_rotation_degrees().x, rest_pitch - 1, 0.01);
	frames(40);
	EXPECT_NEAR(camera->get_global_rotation_degrees().x, -70, 0.01);
	push(drag(1, RIGHT_POINT, Vector2(0, -400)));
	frames(3);
	EXPECT_NEAR(camera->get_global_rotation_degrees().x, -25, 0.01);
	// Let go, it eases back to the scene's pitch by 2 degrees a step.
	push(touch(1, RIGHT_POINT, false));
	frames(3);
	EXPECT_NEAR(camera->get_global_rotation_degrees().x, -31, 0.5);
	frames(10);
	EXPECT_NEAR(camera->get_global_rotation_degrees().x, rest_pitch, 0.01);
}

TEST_F(GameplayScenarioTest, TheCombatButtonGivesATapAttackAndAChargedSpin) {
	standin::set_os_feature("ios", true);
	RomanSoldier *soldier = add_soldier();
	frames(1);
	ASSERT_TRUE(soldier->get_touch_interface().has_value());
	auto *button = (*soldier->get_touch_interface())->get_node<PrimaryCombatButton>("PrimaryCombatButton");
	const Vector2 centre = button->get_global_position() + button->get_size() / 2;

	push(touch(2, centre, true));
	frames(10);
	push(touch(2, centre, false));
	frames(2);
	EXPECT_EQ(animation_of(soldier, "Model/AnimationPlayer"), "swing");
	EXPECT_EQ(animation_of(soldier, "Model/LightAnimationPlayer"), "light");

	// Let the swing end and the circle shrink back, then hold to full charge.
	frames(60);
	EXPECT_EQ(animation_of(soldier, "Model/AnimationPlayer"), "idle");
	push(touch(2, centre, true));
	EXPECT_TRUE(frames_until([&] { return animation_of(soldier, "Model/AnimationPlayer") == "spinattack"; }, 130));
	EXPECT_EQ(animation_of(soldier, "Model/LightAnimationPlayer"), "light2");
	push(touch(2, centre, false));
	frames(2);
	EXPECT_EQ(animation_of(soldier, "Model/AnimationPlayer"), "spinattack") << "the release after a spin gives nothing";
}

TEST_F(GameplayScenarioTest, AnEnemyThatEntersAnAttackAreaShowsDamageAndDiesWhenItLeaves) {
	RomanSoldier *soldier = add_soldier();
	// In front of the soldier, inside its swing area, not touching it.
	Enemy *enemy = add_enemy(41, Vector3(0, 0, 1.6f), nullptr);
	frames(2);
	EXPECT_TRUE(enemy->is_alive());
	EXPECT_EQ(damage_numbers_on(enemy), 2) << "one number for each attack area it is in";
	EXPECT_TRUE(gateway_.enemy_deaths.empty());

	// The soldier turns its back: the swing area lets go of the enemy.
	press("ui_left");
	ASSERT_TRUE(frames_until([&] { return enemy->is_dead(); }, 90));
	release("ui_left");
	EXPECT_EQ(gateway_.enemy_deaths, std::vector<int64_t>{ 41 });
	EXPECT_EQ(animation_of(enemy, "AnimationPlayer"), "Death");
	frames(5);
	EXPECT_EQ(gateway_.enemy_deaths.size(), 1u) << "a dead enemy is not killed again";
	(void)soldier;
}

// A player who leaves takes the soldier's areas out of the tree, which lets go
// of every enemy inside them; that is no attack.
TEST_F(GameplayScenarioTest, ASoldierThatLeavesTheGameKillsNothingInItsAreas) {
	add_soldier();
	Enemy *enemy = add_enemy(42, Vector3(0, 0, 1.6f), nullptr);
	frames(2);
	ASSERT_EQ(damage_numbers_on(enemy), 2);
	ASSERT_TRUE(soldiers_->remove_player(1));
	frames(3);
	EXPECT_TRUE(enemy->is_alive());
	EXPECT_TRUE(gateway_.enemy_deaths.empty());
}

TEST_F(GameplayScenarioTest, AnEnemyChasesAndAttacksItsTargetThenDiesAndIsAnnounced) {
	RomanSoldier *soldier = add_soldier();
	Enemy *enemy = add_enemy(7, Vector3(0, 0, 6), soldier);
	const uint64_t enemy_object = enemy->get_instance_id();
	frames(1);
	ASSERT_TRUE(frames_until([&] { return animation_of(enemy, "AnimationPlayer") == "Attack"; }, 600))
			<< "the enemy reaches the soldier and the soldier's slide makes it attack";
	EXPECT_LT(enemy->get_global_position().distance_to(soldier->get_global_position()), 2.5f);
	EXPECT_GE(damage_numbers_on(enemy), 1) << "it entered the attack areas on its way";
	EXPECT_TRUE(enemy->is_alive()) << "touching costs neither side anything";

	// The soldier backs away faster than the enemy follows: the areas let go.
	press("ui_down");
	ASSERT_TRUE(frames_until([&] { return enemy->is_dead(); }, 120));
	release("ui_down");
	EXPECT_EQ(gateway_.enemy_deaths, std::vector<int64_t>{ 7 });
	EXPECT_EQ(animation_of(enemy, "AnimationPlayer"), "Death");
	EXPECT_TRUE(announcements_->enemy_deaths.empty()) << "announced when the death animation is over";
	ASSERT_TRUE(frames_until([&] { return !announcements_->enemy_deaths.empty(); }, 600));
	EXPECT_EQ(announcements_->enemy_deaths, std::vector<int64_t>{ 7 });
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(enemy_object), nullptr);
}

TEST_F(GameplayScenarioTest, ADeadEnemyThatStillTouchesASoldierDoesNotAttack) {
	RomanSoldier *soldier = add_soldier();
	Enemy *enemy = add_enemy(8, Vector3(0, 0, 1.2f), nullptr);
	frames(2);
	ASSERT_EQ(animation_of(enemy, "AnimationPlayer"), "Attack") << "a living enemy touching the soldier attacks";
	ASSERT_TRUE(enemy->die(false));
	// Still on the living enemies' layer, so the soldier's slide keeps seeing it.
	enemy->set_collision_layer(4);
	frames(5);
	EXPECT_EQ(animation_of(enemy, "AnimationPlayer"), "Death");
	(void)soldier;
}

TEST_F(GameplayScenarioTest, ADeadEnemysGoldIsCollectedByTouchIntoTheSharedScore) {
	auto *gold_manager = memnew(GoldManager);
	gold_manager->set_name("GoldManager");
	auto *label = memnew(Label);
	label->set_name(GoldManager::GOLD_LABEL_NAME);
	gold_manager->add_child(label);
	auto *container = memnew(Node);
	container->set_name(GoldManager::GOLD_CONTAINER_NAME);
	gold_manager->add_child(container);
	root()->add_child(gold_manager);

	RomanSoldier *soldier = add_soldier();
	Enemy *enemy = add_enemy(12, Vector3(0, 0, 8), nullptr);
	frames(1);
	ASSERT_TRUE(enemy->die(true));
	ASSERT_TRUE(frames_until([&] { return container->get_child_count() == 1; }, 600)) << "the enemy's death drops gold";
	auto *gold = Object::cast_to<Gold>(container->get_child(0));
	ASSERT_NE(gold, nullptr);
	EXPECT_EQ(gold->get_id(), 12);
	const uint64_t gold_object = gold->get_instance_id();
	ASSERT_TRUE(frames_until([&] { return gold->get_global_position().y < 1.0f; }, 600)) << "it falls to the ground";
	const int32_t value = gold->get_gold_value();
	EXPECT_GT(value, 0);

	// The soldier walks into it.
	press("ui_up");
	ASSERT_TRUE(frames_until([&] { return session_->get_game_score() != 0; }, 300));
	release("ui_up");
	EXPECT_EQ(session_->get_game_score(), value);
	EXPECT_EQ(label->get_text(), String::num(value));
	frames(2);
	EXPECT_EQ(ObjectDB::get_instance(gold_object), nullptr);
	EXPECT_EQ(container->get_child_count(), 0);
	(void)soldier;
}

} // namespace
