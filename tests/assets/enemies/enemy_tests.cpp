#include "support/engine_fixture.hpp"

#include "network_autoloads.hpp"

#include "assets/enemies/enemy.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "control/damage_indicator.hpp"
#include "multiplayer/network_message_gateway.hpp"
#include "multiplayer/network_syncable_node.hpp"
#include "util/function_name_resolver.hpp"
#include "util/logger.hpp"

#include <flatice_generated.h>

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/utility_functions.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>
#include <standin/resource_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace godot;

namespace {

constexpr const char *BALLOCTOPUS_SCENE = "res://assets/enemies/balloctopus/balloctopus.tscn";
constexpr const char *SHADOW_BAT_SCENE = "res://assets/enemies/shadowbat/shadowbat.tscn";
constexpr const char *TROLL_SCENE = "res://assets/enemies/troll/troll.tscn";
// The length of one physics step in seconds. Expected distances are speed times STEP, so speed 2
// covers 2/60, about 0.033 units, in a frame.
constexpr double STEP = 1.0 / 60.0;
// The layer of living enemies in the scenes (layer 3), which the soldiers'
// bodies and attack areas mask.
constexpr uint32_t ENEMY_LAYER = 4;

// Keeps what the enemy broadcasts, serialised as the coordinator would send it.
class RecordingGateway : public NetworkMessageGateway {
public:
	// Owned copies, one buffer per broadcast in sending order.
	std::vector<std::vector<uint8_t>> sent;

	void receive_nat_message(IncomingMessage &&) override {}
	// The serialised bytes belong to the local builder and vanish when this returns, so they are
	// copied into sent rather than kept as a pointer.
	void send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) override {
		flatbuffers::FlatBufferBuilder builder;
		const auto [bytes, size] = p_event->serialise(builder);
		sent.emplace_back(bytes, bytes + size);
	}
	// The result points into the stored buffer and is valid as long as that buffer is. An index
	// past the end throws from at() instead of reading stray memory.
	const flatice::GameMessage *message(size_t p_index) const { return flatice::GetGameMessage(sent.at(p_index).data()); }
};

// What the signal carrier announced.
class DeathListener : public Node {
	GDCLASS(DeathListener, Node)

protected:
	// The signal is connected through a Callable that names the method by string, so the method
	// has to be bound here to be found.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_enemy_died", "id", "position"), &DeathListener::on_enemy_died);
	}

public:
	struct Death {
		int64_t id;
		Vector3 position;
		// Sampled while the signal is being delivered, because the enemy is freed soon after and
		// can't be asked later.
		bool enemy_visible;
	};
	std::vector<Death> deaths;
	// Not owned. While it is null, enemy_visible is recorded as false, so a test that checks
	// visibility must set it before the death is announced, and the enemy must still exist at that
	// moment.
	const Enemy *watched = nullptr;

	void on_enemy_died(int64_t p_id, const Vector3 &p_position) {
		deaths.push_back(Death{ p_id, p_position, watched != nullptr && watched->is_visible() });
	}
};

// An enemy of the game's scenes among the autoloads of a networked game, the
// local player owning the lobby unless a test says otherwise.
class EnemyTest : public qv_test::EngineTest {
protected:
	qv_test::NetworkAutoloads autoloads_;
	// Enemies are given its raw address, so it must stay in place for as long as they may
	// broadcast.
	RecordingGateway gateway_;

	static void SetUpTestSuite() {
		// As the library's entry does, before the coordinator's threads log.
		init_logger();
		ClassDB::register_class<DamageIndicator>();
		ClassDB::register_class<Enemy>();
		ClassDB::register_class<DeathListener>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		standin::set_resource_dir(QV_PROJECT_DIR);
		autoloads_ = qv_test::add_network_autoloads(root(), 1, 2, true);
		autoloads_.session->set_is_lobby_owner(true);
		// The autoloads' classes are registered again for each test.
		standin::clear_engine_errors();
	}

	// Returns an enemy that is not yet in the tree, or null. A scene that fails to load is
	// reported here; a root of another class gives null from the cast, so callers check the result
	// before using it.
	Enemy *instantiate(const char *p_scene = BALLOCTOPUS_SCENE) {
		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(p_scene);
		if (scene.is_null()) {
			ADD_FAILURE() << p_scene;
			return nullptr;
		}
		return Object::cast_to<Enemy>(scene->instantiate());
	}

	// The enemy in the tree at the place, its broadcasts recorded. The
	// syncable part is a private base of Enemy: the C-style cast reaches it as
	// the coordinator's registration does.
	Enemy *add_enemy(const Vector3 &p_position = Vector3(), const char *p_scene = BALLOCTOPUS_SCENE) {
		Enemy *enemy = instantiate(p_scene);
		if (enemy == nullptr) {
			return nullptr;
		}
		// The id and name are settled before the node enters the tree, so its enter and ready
		// callbacks already run with them.
		enemy->assign_random_name();
		root()->add_child(enemy);
		// A global position depends on the parents' transforms, so it is set after add_child.
		enemy->set_global_position(p_position);
		((NetworkSyncableNode *)enemy)->set_network_message_gateway(&gateway_);
		return enemy;
	}

	// A plain node is enough for a soldier here: the enemy needs its position, and reads the
	// player's id from the "player_id" metadata.
	Node3D *add_soldier(const Vector3 &p_position, int64_t p_player_id) {
		auto *soldier = memnew(Node3D);
		soldier->set_meta("player_id", p_player_id);
		root()->add_child(soldier);
		soldier->set_global_position(p_position);
		return soldier;
	}

	// Looks at direct children, without descending further. Counting them tells a second number
	// from a reused one.
	static int indicators(const Enemy *p_enemy) {
		int count = 0;
		for (int i = 0; i < p_enemy->get_child_count(); ++i) {
			count += Object::cast_to<DamageIndicator>(p_enemy->get_child(i)) != nullptr ? 1 : 0;
		}
		return count;
	}
	// Gives the first indicator in child order, or null. It suits enemies that have shown a single
	// number.
	static DamageIndicator *indicator(const Enemy *p_enemy) {
		for (int i = 0; i < p_enemy->get_child_count(); ++i) {
			if (auto *found = Object::cast_to<DamageIndicator>(p_enemy->get_child(i))) {
				return found;
			}
		}
		return nullptr;
	}
	// The model's front, its +Z axis, on the horizontal plane.
	static Vector3 facing(const Node3D *p_node) {
		// Dropping y before normalising makes a tilted model comparable with a flat direction.
		const Vector3 z = p_node->get_global_transform().basis.get_column(2);
		return Vector3(z.x, 0, z.z).normalized();
	}
};

// Compares with Godot's approximate equality, because positions and directions built up over steps
// carry rounding error. The message prints both vectors, which a bare boolean check would not.
void expect_near(const Vector3 &p_actual, const Vector3 &p_expected, const char *p_what) {
	EXPECT_TRUE(p_actual.is_equal_approx(p_expected))
			<< p_what << ": (" << p_actual.x << ", " << p_actual.y << ", " << p_actual.z << ") instead of ("
			<< p_expected.x << ", " << p_expected.y << ", " << p_expected.z << ")";
}

TEST_F(EnemyTest, RegistersItsPropertiesAndHandler) {
	const standin::ClassRecord record = standin::find_class("Enemy");
	// Stops the test on a wrong count, since the loop below indexes the properties.
	ASSERT_EQ(record.properties.size(), 3u);
	struct Expected {
		const char *name;
		Variant::Type type;
		uint32_t hint;
		const char *hint_string;
		const char *setter;
		const char *getter;
	};
	// Listed in registration order, because entry i is compared with the class's property i. A
	// reordered or added property has to be mirrored here.
	const Expected expected[] = {
		{ "Type Id", Variant::INT, 2, "BALLOCTOPUS:0,SHADOW_BAT:1,TROLL:2", "set_enemy_type", "get_enemy_type" },
		{ "Death velocity", Variant::VECTOR3, 23, "The velocity of the enemy after it dies", "set_death_velocity",
				"get_death_velocity" },
		{ "Animation Player Path", Variant::NODE_PATH, 24, "Path to the Animation Player", "set_animation_player_path",
				"get_animation_player_path" },
	};
	for (size_t i = 0; i < std::size(expected); ++i) {
		SCOPED_TRACE(expected[i].name);
		EXPECT_EQ(record.properties[i].name, expected[i].name);
		EXPECT_EQ(record.properties[i].type, expected[i].type);
		EXPECT_EQ(record.properties[i].hint, expected[i].hint);
		EXPECT_EQ(record.properties[i].hint_string, expected[i].hint_string);
		EXPECT_EQ(record.properties[i].usage, 6u);
		EXPECT_EQ(record.properties[i].class_name, "");
		EXPECT_EQ(record.properties[i].setter, expected[i].setter);
		EXPECT_EQ(record.properties[i].getter, expected[i].getter);
	}
	std::vector<std::string> methods;
	for (const standin::MethodRecord &method : record.methods) {
		methods.push_back(method.name);
	}
	// The order of binding counts too. The timer handler's name is resolved from the member
	// pointer, so renaming the method needs no new string here.
	const std::vector<std::string> bound = {
		FunctionNameResolver::resolve<Enemy, &Enemy::on_death_timer_tick>(),
		"set_enemy_type",
		"get_enemy_type",
		"set_death_velocity",
		"get_death_velocity",
		"set_animation_player_path",
		"get_animation_player_path",
	};
	EXPECT_EQ(methods, bound);
	// Positions 1, 3 and 5 are the setters in the list above; their argument names are checked as
	// well.
	EXPECT_EQ(record.methods[1].argument_names, std::vector<std::string>{ "type" });
	EXPECT_EQ(record.methods[3].argument_names, std::vector<std::string>{ "velocity" });
	EXPECT_EQ(record.methods[5].argument_names, std::vector<std::string>{ "path" });
	EXPECT_TRUE(record.signals.empty());
}

// Each kind's scene: its type, the children the enemy needs, a death timer
// as long as "Death", and layers that soldiers' slides and attack areas see.
TEST_F(EnemyTest, TheThreeScenesAreCompleteEnemies) {
	struct Case {
		const char *scene;
		uint32_t type;
	};
	for (const Case &c : { Case{ BALLOCTOPUS_SCENE, Enemy::BALLOCTOPUS }, Case{ SHADOW_BAT_SCENE, Enemy::SHADOW_BAT },
				 Case{ TROLL_SCENE, Enemy::TROLL } }) {
		SCOPED_TRACE(c.scene);
		Enemy *enemy = add_enemy(Vector3(), c.scene);
		ASSERT_NE(enemy, nullptr);
		EXPECT_EQ(enemy->get_enemy_type(), c.type);
		EXPECT_EQ(enemy->get_collision_layer(), ENEMY_LAYER);
		EXPECT_NE(enemy->get_collision_layer(), Enemy::DEAD_COLLISION_LAYER);
		EXPECT_NE(enemy->get_node_or_null("CollisionShape3D"), nullptr);
		auto *player = enemy->get_node<AnimationPlayer>("AnimationPlayer");
		ASSERT_NE(player, nullptr);
		for (const char *animation : { "Move", "Attack", "Death" }) {
			EXPECT_TRUE(player->has_animation(animation)) << animation;
		}
		const double death_length = player->get_animation("Death")->get_length();
		EXPECT_GT(death_length, 0.5);
		auto *timer = enemy->get_node<Timer>("DeathTimer");
		ASSERT_NE(timer, nullptr);
		EXPECT_TRUE(timer->is_one_shot());
		// The timer decides when the dead enemy is removed, so a scene whose "Death" animation
		// changes length needs its timer changed with it. Otherwise the enemy would vanish early
		// or linger after the animation.
		EXPECT_DOUBLE_EQ(timer->get_wait_time(), death_length);
		const auto *critical = enemy->get_node<Node3D>("CriticalHitArea");
		ASSERT_NE(critical, nullptr);
		EXPECT_GT(enemy->get_critical_hit_area().y, enemy->get_global_position().y);
		// One frame lets the enemy start its "Move" animation by itself.
		frames(1);
		EXPECT_EQ(String(player->get_current_animation()), String("Move"));
		// queue_free waits for the end of a frame, so a frame is run to have this enemy gone
		// before the next scene's enemy stands in the same place.
		enemy->queue_free();
		frames(1);
	}
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The first die() returns true and does all the work; later calls return false and change nothing,
// whatever their argument. Callers can therefore use the result to tell whether they caused the
// death.
TEST_F(EnemyTest, DyingTwiceBroadcastsAndShowsOneNumber) {
	Enemy *enemy = add_enemy(Vector3(3, 0, 4));
	ASSERT_NE(enemy, nullptr);
	const int64_t id = enemy->get_id();
	auto *timer = enemy->get_node<Timer>("DeathTimer");

	EXPECT_TRUE(enemy->die(true));
	EXPECT_TRUE(enemy->is_dead());
	EXPECT_FALSE(enemy->is_alive());
	// Layer value 32 shares no bit with the living layer, 4: 4 & 32 is 0. Masks that look for
	// living enemies stop matching as soon as die() returns, without waiting for a frame.
	EXPECT_EQ(enemy->get_collision_layer(), 32u);
	EXPECT_EQ(enemy->get_collision_mask(), 1u);
	expect_near(enemy->get_velocity(), enemy->get_death_velocity(), "velocity");
	expect_near(enemy->get_death_position(), Vector3(3, 0, 4), "death position");
	EXPECT_FALSE(timer->is_stopped());
	EXPECT_EQ(String(enemy->get_node<AnimationPlayer>("AnimationPlayer")->get_current_animation()), String("Death"));
	// An assertion rather than an expectation, so that message(0) is not reached with nothing
	// recorded.
	ASSERT_EQ(gateway_.sent.size(), 1u);
	const flatice::GameMessage *message = gateway_.message(0);
	ASSERT_EQ(message->message_type(), flatice::GAME_MESSAGE_TYPE_ENEMY_DIED);
	const flatice::EnemyDied *died = message->message_as_ENEMY_DIED();
	ASSERT_NE(died, nullptr);
	EXPECT_EQ(died->enemy_id(), id);
	ASSERT_EQ(indicators(enemy), 1);

	EXPECT_FALSE(enemy->die(true));
	EXPECT_FALSE(enemy->die(false));
	EXPECT_EQ(gateway_.sent.size(), 1u);
	EXPECT_EQ(indicators(enemy), 1);
}

// The argument of die() controls the broadcast and the number, not the death itself: with false
// the enemy still dies and the call still returns true.
TEST_F(EnemyTest, AQuietDeathNeitherBroadcastsNorShowsANumber) {
	Enemy *enemy = add_enemy();
	ASSERT_NE(enemy, nullptr);
	EXPECT_TRUE(enemy->die(false));
	EXPECT_TRUE(enemy->is_dead());
	EXPECT_TRUE(gateway_.sent.empty());
	EXPECT_EQ(indicators(enemy), 0);
}

// The number sits at the enemy's screen position under the current camera;
// without a camera (headless, or the camera already gone) it is not placed.
TEST_F(EnemyTest, DamageNumberIsPlacedThroughTheCurrentCameraOrNotAtAll) {
	Enemy *without_camera = add_enemy(Vector3(0, 0, -10));
	ASSERT_NE(without_camera, nullptr);
	// The first half depends on there being no current camera, so that is verified before the
	// number is shown.
	ASSERT_EQ(root()->get_camera_3d(), nullptr);
	without_camera->display_damage_indicators();
	ASSERT_NE(indicator(without_camera), nullptr);
	EXPECT_EQ(indicator(without_camera)->get_global_position(), Vector2());

	auto *camera = memnew(Camera3D);
	root()->add_child(camera);
	camera->make_current();
	// A new camera sits at the origin looking along -Z, so a point at z = -10 is in front of it
	// and has a meaningful screen position.
	Enemy *seen = add_enemy(Vector3(1, 1, -10));
	ASSERT_NE(seen, nullptr);
	seen->display_damage_indicators();
	ASSERT_NE(indicator(seen), nullptr);
	const Vector2 expected = camera->unproject_position(Vector3(1, 1, -10));
	EXPECT_NEAR(indicator(seen)->get_global_position().x, expected.x, 1e-3);
	EXPECT_NEAR(indicator(seen)->get_global_position().y, expected.y, 1e-3);
	// Guards the comparison above: if the expected point were zero, a number that was never placed
	// would pass as well.
	EXPECT_NE(expected, Vector2());

	// The camera leaves first, as when the game's tree is torn down.
	camera->queue_free();
	frames(1);
	ASSERT_EQ(root()->get_camera_3d(), nullptr);
	EXPECT_TRUE(seen->die(true));
	// One number comes from the direct call above and one from die(true), which still adds its
	// number when there is no camera to place it.
	EXPECT_EQ(indicators(seen), 2);
}

// One physics step of an enemy in each situation of the movement rules.
TEST_F(EnemyTest, MovementRules) {
	struct Case {
		const char *what;
		bool owner; // this peer owns the lobby
		bool dead;
		// The soldier node is added either way; when this is false it is merely not handed to the
		// enemy.
		bool has_target;
		Vector3 target;
		Vector3 remote; // the owner's reported position
		Vector3 velocity; // after the step
		Vector3 position; // after the step
	};
	const Vector3 start(0, 0, 0);
	const Vector3 death_velocity = Vector3(0, 1.5, 0); // the balloctopus scene's
	// The remote rows show that the reported position sets the pace, not the direction: 30 units
	// off along +Z, the enemy still walks along -X to its target, at speed 2 instead of 1. At
	// 30.01 it jumps there and its velocity is zero. The dead row without a target shows the step
	// clearing the velocity that die() had just set.
	const std::vector<Case> cases = {
		{ "owner, alive: speed 1 toward the target", true, false, true, Vector3(0, 0, 10), start, Vector3(0, 0, 1),
				Vector3(0, 0, STEP) },
		{ "target straight above: no turn, straight up", true, false, true, Vector3(0, 5, 0), start, Vector3(0, 1, 0),
				Vector3(0, STEP, 0) },
		{ "no target: stands still", true, false, false, Vector3(), start, Vector3(), start },
		{ "dead without target: stands still", true, true, false, Vector3(), start, Vector3(), start },
		{ "dead with target: death velocity", true, true, true, Vector3(10, 0, 0), start, death_velocity,
				death_velocity * STEP },
		{ "remote, exactly 30 off: speed 2", false, false, true, Vector3(-10, 0, 0), Vector3(0, 0, 30),
				Vector3(-2, 0, 0), Vector3(-2 * STEP, 0, 0) },
		{ "remote, on the reported position: speed 1", false, false, true, Vector3(10, 0, 0), start, Vector3(1, 0, 0),
				Vector3(STEP, 0, 0) },
		{ "remote, beyond 30: jumps to the reported position", false, false, true, Vector3(-10, 0, 0),
				Vector3(0, 0, 30.01f), Vector3(), Vector3(0, 0, 30.01f) },
		{ "remote, dead: death velocity, no pull", false, true, true, Vector3(10, 0, 0), Vector3(0, 0, 100),
				death_velocity, death_velocity * STEP },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		autoloads_.session->set_is_lobby_owner(c.owner);
		Enemy *enemy = add_enemy(start);
		ASSERT_NE(enemy, nullptr);
		EXPECT_EQ(enemy->is_local_authority(), c.owner);
		Node3D *soldier = add_soldier(c.target, 7);
		if (c.has_target) {
			enemy->set_target_player(soldier);
		}
		enemy->set_remote_position(c.remote);
		if (c.dead) {
			// Dying comes after the target and remote position are set, and quietly, so the step
			// starts from a complete state with no number or broadcast involved.
			enemy->die(false);
		}
		const Vector3 facing_before = facing(enemy);
		frames(1);
		expect_near(enemy->get_velocity(), c.velocity, "velocity");
		expect_near(enemy->get_global_position(), c.position, "position");
		const Vector3 horizontal(c.target.x - start.x, 0, c.target.z - start.z);
		// Turning is expected of a living enemy with a target that is off to the side. The last
		// condition leaves out the jump, the one such case that ends exactly on the reported
		// position; there, as in the others, the facing must be unchanged.
		if (c.has_target && !c.dead && horizontal.length() > 0 && c.position != c.remote) {
			expect_near(facing(enemy), horizontal.normalized(), "facing");
		} else {
			expect_near(facing(enemy), facing_before, "facing");
		}
		enemy->queue_free();
		soldier->queue_free();
		// Lets the queued frees happen, so the next case starts without this enemy and soldier.
		frames(1);
	}
}

TEST_F(EnemyTest, ChasesItsTargetOverRealFrames) {
	Enemy *enemy = add_enemy(Vector3(0, 0, 0));
	ASSERT_NE(enemy, nullptr);
	// The offset (6, 0, 8) has length 10, so the direction is (0.6, 0, 0.8). At speed 1, 60 steps
	// of 1/60 second cover exactly that vector.
	Node3D *soldier = add_soldier(Vector3(6, 0, 8), 7);
	enemy->set_target_player(soldier);
	frames(1);
	// Measured after a first frame, so that anything particular to the first step stays out of the
	// distance.
	const Vector3 start = enemy->get_global_position();
	frames(60); // one second at speed 1
	expect_near(enemy->get_global_position() - start, Vector3(0.6f, 0, 0.8f), "one second's way");
	expect_near(facing(enemy), Vector3(0.6f, 0, 0.8f), "facing the soldier");

	// The soldier runs off; the enemy turns after it.
	soldier->set_global_position(Vector3(-10, 0, enemy->get_global_position().z));
	// The soldier was put at the enemy's own z, which makes the new direction purely -X.
	frames(1);
	expect_near(facing(enemy), Vector3(-1, 0, 0), "facing the soldier again");
}

// An attack faces the soldier with -Z and plays "Attack"; the next movement
// step turns the front back toward the target.
TEST_F(EnemyTest, AttackFacesTheSoldierUntilTheNextStep) {
	Enemy *enemy = add_enemy(Vector3());
	ASSERT_NE(enemy, nullptr);
	Node3D *soldier = add_soldier(Vector3(5, 0, 0), 7);
	enemy->set_target_player(soldier);
	enemy->attack_target(soldier);
	// The soldier is at +X. Pointing -Z at it leaves the +Z front, which facing() measures, at -X.
	expect_near(facing(enemy), Vector3(-1, 0, 0), "front away from the soldier");
	EXPECT_EQ(String(enemy->get_node<AnimationPlayer>("AnimationPlayer")->get_current_animation()), String("Attack"));
	frames(1);
	expect_near(facing(enemy), Vector3(1, 0, 0), "front toward the target");
}

// Zero means no player: it is the answer without a target, with a target lacking the metadata, and
// after a reset. Real player ids must therefore not be zero.
TEST_F(EnemyTest, TargetPlayerIdComesFromTheTargetsMetadata) {
	Enemy *enemy = add_enemy();
	ASSERT_NE(enemy, nullptr);
	EXPECT_EQ(enemy->get_target_player_id(), 0);
	EXPECT_TRUE(enemy->is_targeting_player(0));

	Node3D *soldier = add_soldier(Vector3(1, 0, 0), 42);
	enemy->set_target_player(soldier);
	EXPECT_EQ(enemy->get_target_player_id(), 42);
	EXPECT_TRUE(enemy->is_targeting_player(42));
	EXPECT_FALSE(enemy->is_targeting_player(0));

	auto *unnamed = memnew(Node3D);
	root()->add_child(unnamed);
	enemy->set_target_player(unnamed);
	EXPECT_EQ(enemy->get_target_player_id(), 0);

	enemy->reset_target_player();
	EXPECT_TRUE(enemy->is_targeting_player(0));
}

// The ids keep counting when one game's tree is gone and the next begins.
TEST_F(EnemyTest, RandomNamesKeepCountingAcrossGames) {
	Enemy *first = add_enemy();
	ASSERT_NE(first, nullptr);
	// Later ids are checked relative to this one, because the counter outlives a game and earlier
	// tests may have advanced it.
	const int64_t id = first->get_id();
	EXPECT_GT(id, 0);
	EXPECT_EQ(String(first->get_name()), String::num_int64(id));
	Enemy *second = add_enemy();
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->get_id(), id + 1);

	// The old host goes first, so the two trees never coexist. The enemies made above must not be
	// touched after this, and the autoload pointers are fetched anew for the new root.
	host_.reset();
	host_ = std::make_unique<standin::EngineHost>();
	autoloads_ = qv_test::add_network_autoloads(root(), 1, 2, true);
	autoloads_.session->set_is_lobby_owner(true);
	Enemy *next_game = add_enemy();
	ASSERT_NE(next_game, nullptr);
	EXPECT_EQ(next_game->get_id(), id + 2);
	EXPECT_EQ(String(next_game->get_name()), String::num_int64(id + 2));

	// Setting an id by hand renames the node as well, keeping the name equal to the id in decimal.
	next_game->set_enemy_id(900);
	EXPECT_EQ(next_game->get_id(), 900);
	EXPECT_EQ(String(next_game->get_name()), String("900"));
}

// When "Death" has played out the enemy hides, the carrier announces its id
// and where it died, and it is freed.
TEST_F(EnemyTest, DeathTimerEndAnnouncesAndFreesTheEnemy) {
	auto *listener = memnew(DeathListener);
	root()->add_child(listener);
	// Connected before the enemy dies, so that an announcement made too early would be noticed.
	ASSERT_EQ(autoloads_.carrier->connect(GlobalSignalCarrier::SIGNAL_ENEMY_DIED, Callable(listener, "on_enemy_died")), OK);
	Enemy *enemy = add_enemy(Vector3(2, 0, 5));
	ASSERT_NE(enemy, nullptr);
	listener->watched = enemy;
	Node3D *soldier = add_soldier(Vector3(2, 0, 20), 7);
	// Needed for the drift checked below: a dead enemy without a target stands still.
	enemy->set_target_player(soldier);
	// Looking up an instance id gives null once the object is freed, whereas the raw pointer would
	// dangle.
	const uint64_t enemy_object = enemy->get_instance_id();
	const int64_t id = enemy->get_id();
	const Timer *death_timer = enemy->get_node<Timer>("DeathTimer");
	ASSERT_NE(death_timer, nullptr);
	const double length = death_timer->get_wait_time();
	// Rounded up, since the timer ends in the step that reaches its length: 1.01 seconds is 60.6
	// steps, so 61 frames.
	const int frames_to_end = static_cast<int>(std::ceil(length / STEP));

	ASSERT_TRUE(enemy->die(true));
	// Stops two frames short of the computed end, and the four frames below go two past it. The
	// margin absorbs a step of difference in when the timer starts or fires.
	frames(frames_to_end - 2);
	EXPECT_TRUE(listener->deaths.empty()) << "still playing Death";
	EXPECT_NE(ObjectDB::get_instance(enemy_object), nullptr);
	// The dead enemy drifts with its death velocity meanwhile; the death
	// position stays where it died.
	EXPECT_GT(enemy->get_global_position().y, 0);

	frames(4);
	ASSERT_EQ(listener->deaths.size(), 1u);
	EXPECT_EQ(listener->deaths[0].id, id);
	// The enemy has risen by now, so this tells the stored death position from the current one.
	expect_near(listener->deaths[0].position, Vector3(2, 0, 5), "announced position");
	EXPECT_FALSE(listener->deaths[0].enemy_visible) << "hidden before the announcement";
	// The announcement comes before the enemy is freed; this frame gives the deferred free time to
	// finish.
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(enemy_object), nullptr);
	// Being freed must not announce the death a second time.
	EXPECT_EQ(listener->deaths.size(), 1u);
}

} // namespace
