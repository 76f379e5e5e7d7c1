#include "combat_world.hpp"

#include "support/engine_fixture.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "assets/functional_game_message_bus.hpp"
#include "autoload/game_session_data.hpp"

#include "project.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/input_actions.hpp>

#include <memory>
#include <string>

using namespace godot;

namespace {

constexpr const char *MANAGER_SCENE = "res://assets/combat/falling_spear/falling_spears_manager.tscn";

// The spears manager on the game's own bus, filled as the game screen fills
// it: the session, the enemy manager and the soldier manager answer; the
// local soldier comes from the soldier scene.
class FallingSpearsInTheGameTest : public qv_test::EngineTest {
protected:
	qv_test::CombatWorld world_;
	FunctionalGameMessageBus bus_;
	// Made once res:// is the project: it loads the soldier scene.
	std::unique_ptr<RomanSoldierManager> soldiers_;
	EnemyManager *enemies_ = nullptr;
	FallingSpearsManager *spears_ = nullptr;
	qv_test::RecordingGateway gateway_;

	static void SetUpTestSuite() {
		qv_test::CombatWorld::register_classes();
		ClassDB::register_class<RomanSoldier>();
		ClassDB::register_class<EnemyManager>();
	}

	void SetUp() override {
		EngineTest::SetUp();
		world_.build(root());
		standin::ProjectConfig config;
		ASSERT_TRUE(standin::read_project(QV_PROJECT_DIR, config));
		for (const standin::InputActionEntry &action : config.input_actions) {
			std::string error;
			ASSERT_TRUE(standin::add_input_action(action.name, action.value, &error)) << error;
		}

		soldiers_ = std::make_unique<RomanSoldierManager>();
		enemies_ = memnew(EnemyManager);
		enemies_->set_name("EnemyManager");
		auto *spawn_timer = memnew(Timer);
		spawn_timer->set_name("EnemySpawnTimer");
		// Never fires during the test: the enemies are placed by hand.
		spawn_timer->set_wait_time(1000);
		enemies_->add_child(spawn_timer);
		world_.enemy_container->get_parent()->remove_child(world_.enemy_container);
		enemies_->add_child(world_.enemy_container);

		const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(MANAGER_SCENE);
		ASSERT_TRUE(scene.is_valid());
		spears_ = Object::cast_to<FallingSpearsManager>(scene->instantiate());
		ASSERT_NE(spears_, nullptr);
		spears_->set_network_message_gateway(&gateway_);

		bus_.register_source(root()->get_node<GameSessionData>("GameSessionData"))
				.register_source(enemies_)
				.register_source(soldiers_.get())
				.register_source(spears_);
		RomanSoldier *soldier = soldiers_->create_roman_soldier(qv_test::CombatWorld::LOCAL_PLAYER_ID, true);
		ASSERT_NE(soldier, nullptr);
		world_.world->add_child(soldier);
		world_.world->add_child(enemies_);
		world_.world->add_child(spears_);
	}
};

TEST_F(FallingSpearsInTheGameTest, TheTimerDropsASpearOverTheEnemyNearestTheLocalSoldier) {
	Enemy *far = world_.add_enemy(31, Vector3(20, 0, 20));
	Enemy *near = world_.add_enemy(32, Vector3(-3, 0, 2));
	ASSERT_NE(far, nullptr);
	ASSERT_NE(near, nullptr);
	ASSERT_TRUE(spears_->is_processing()); // two players: online

	spears_->get_node<Timer>("SpearSpawnTimer")->emit_signal("timeout");
	Node *container = spears_->get_node<Node>("SpearsContainer");
	ASSERT_EQ(container->get_child_count(), 1);
	auto *spear = Object::cast_to<FallingSpear>(container->get_child(0));
	ASSERT_NE(spear, nullptr);
	EXPECT_EQ(spear->get_target_enemy_id(), 32);
	EXPECT_EQ(spear->get_global_position(), Vector3(-3, FallingSpearsManager::DROP_HEIGHT, 2));
	ASSERT_EQ(gateway_.sent.size(), 1u);

	// The spear's kill ends with the enemy's own death, which the enemy
	// manager and the spears manager both hear.
	for (int i = 0; i < 600 && world_.enemy_container->get_child_count() == 2; ++i) {
		frames(1);
	}
	EXPECT_EQ(world_.enemy_container->get_child_count(), 1);
	EXPECT_FALSE(spear->has_target_enemy());
	EXPECT_TRUE(far->is_alive());
}

} // namespace
