// The game screen alone, scripted, at several frame rates and with jittered
// frame times: the same game each time, measured in game time (the process
// deltas the game was given), within one frame of slack at the slowest rate.

#include "project_screen_fixture.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/consumables/gold.hpp"
#include "assets/enemies/enemy.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "control/damage_indicator.hpp"
#include "screens/game_screen.hpp"

#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace godot;

namespace {

constexpr int64_t LOCAL_ID = 1;

// Counts the pieces of gold the soldier collected. Main thread.
class GoldCounter : public Node {
	GDCLASS(GoldCounter, Node)

protected:
	static void _bind_methods() { ClassDB::bind_method(D_METHOD("on_collected", "id"), &GoldCounter::on_collected); }

public:
	std::set<int64_t> collected;
	void on_collected(int64_t p_id) { collected.insert(p_id); }
};

void hold(const char *p_action, bool p_on) {
	if (Input::get_singleton()->is_action_pressed(p_action) == p_on) {
		return;
	}
	Ref<InputEventAction> event;
	event.instantiate();
	event->set_action(p_action);
	event->set_pressed(p_on);
	Input::get_singleton()->parse_input_event(event);
}

// What one scripted game gave, per second of game time.
struct Measures {
	double soldier_speed = 0;  // units a second while walking
	double enemy_speed = 0;    // units a second of the first enemy, on its way
	double countdown_seconds = 0; // game time for the label to go from 24 to 14
	double spawns_per_minute = 0;
	size_t gold_dropped = 0;   // by the enemy the script killed
	size_t gold_picked_up = 0; // of that, walking to it
	size_t enemies_killed = 0;
	double damage_number_lifetime = 0; // seconds until the number is hidden
};

struct Pacing {
	const char *name;
	int fps;
	double jitter;
};

class GameScreenFrameRateTest : public qv_test::GameScreenFixture, public ::testing::WithParamInterface<Pacing> {
protected:
	GameScreenFrameRateTest() : GameScreenFixture("qv-game-rate") {}

	static void SetUpTestSuite() {
		GameScreenFixture::SetUpTestSuite();
		static const bool registered = [] {
			ClassDB::register_class<GoldCounter>();
			return true;
		}();
		(void)registered;
	}

	// A sound card without devices.
	qv_test::FakeAudioBackend::Options sound_card() const override { return {}; }

	void SetUp() override {
		ASSERT_NO_FATAL_FAILURE(GameScreenFixture::SetUp());
		GamePlayer player(LOCAL_ID, "Alone", 1, true, 0, 0);
		session_->add_player(player);
		session_->set_local_player_id(LOCAL_ID);
		session_->set_is_lobby_owner(true);
		const Pacing pacing = GetParam();
		ASSERT_TRUE(host_->set_frame_pacing(standin::FramePacing{ pacing.fps, pacing.jitter, 11 }));
	}

	void TearDown() override {
		for (const char *action : { "ui_up", "ui_left", "ui_right" }) {
			hold(action, false);
		}
		GameScreenFixture::TearDown();
	}

	double now() const { return host_->game_time(); }

	// Frames until the game time has reached p_until, each after p_each.
	void play_until(double p_until, const std::function<void()> &p_each = {}) {
		while (now() < p_until) {
			if (p_each) {
				p_each();
			}
			frames(1);
		}
	}

	Measures play() {
		Measures measures;
		start_game();
		if (HasFatalFailure()) {
			return measures;
		}
		auto *counter = memnew(GoldCounter);
		root()->add_child(counter);
		root()->get_node<GlobalSignalCarrier>("SignalCarrier")
				->connect(GlobalSignalCarrier::SIGNAL_GOLD_COLLECTED, Callable(counter, "on_collected"));
		auto *remaining = screen_->get_node<Label>("TimeRemainingLabel");
		remaining->set_text("25");
		const auto soldier_option = screen_->get_soldier_manager().get_player_from_id(LOCAL_ID);
		auto *soldier = Object::cast_to<RomanSoldier>(*soldier_option);
		const Node *enemies = screen_->get_node<Node>("EnemyManager/EnemyContainer");
		const Node *gold = screen_->get_node<Node>("GoldManager/GoldContainer");

		std::map<uint64_t, std::pair<double, Vector3>> first_seen; // enemy -> when and where it came
		std::map<int64_t, double> gold_seen; // piece id -> when it came
		double countdown_start = -1;
		double countdown_end = -1;
		const auto watch = [&] {
			for (int64_t i = 0; i < enemies->get_child_count(); ++i) {
				const auto *enemy = Object::cast_to<Enemy>(enemies->get_child(i));
				if (enemy != nullptr && first_seen.count(enemy->get_instance_id()) == 0) {
					first_seen[enemy->get_instance_id()] = { now(), enemy->get_global_position() };
				}
			}
			for (int64_t i = 0; i < gold->get_child_count(); ++i) {
				if (const auto *piece = Object::cast_to<Gold>(gold->get_child(i)); piece != nullptr) {
					gold_seen.emplace(piece->get_id(), now());
				}
			}
			const String text = remaining->get_text();
			if (countdown_start < 0 && text == "24") {
				countdown_start = now();
			}
			if (countdown_end < 0 && text == "14") {
				countdown_end = now();
			}
		};

		// One second walking straight ahead.
		const Vector3 start = soldier->get_global_position();
		const double walk_from = now();
		hold("ui_up", true);
		play_until(1.0, watch);
		hold("ui_up", false);
		frames(1);
		measures.soldier_speed = soldier->get_global_position().distance_to(start) / (now() - walk_from);

		// The first enemy, one second after it came.
		play_until(2.5, watch);
		if (!first_seen.empty()) {
			const auto [id, came] = *first_seen.begin();
			play_until(came.first + 1.0, watch);
			const auto *enemy = Object::cast_to<Enemy>(ObjectDB::get_instance(id));
			if (enemy != nullptr) {
				measures.enemy_speed = enemy->get_global_position().distance_to(came.second) / (now() - came.first);
			}
		}

		// A damage number shown now, until it hides.
		const Ref<PackedScene> indicator_scene = ResourceLoader::get_singleton()->load(Enemy::DAMAGE_INDICATOR_SCENE);
		auto *indicator = Object::cast_to<DamageIndicator>(indicator_scene->instantiate());
		screen_->add_child(indicator);
		indicator->set_damage(7);
		const auto *number = indicator->get_node<Label>("DamageLabel");
		const double shown = now();
		while (number->is_visible() && now() < shown + 5) {
			play_until(now() + 1e-9, watch);
		}
		measures.damage_number_lifetime = now() - shown;

		// The first enemy dies; the soldier faces its gold once it lies on
		// the ground and walks to it.
		if (!first_seen.empty()) {
			auto *enemy = Object::cast_to<Enemy>(ObjectDB::get_instance(first_seen.begin()->first));
			if (enemy != nullptr && enemy->is_alive() && enemy->die(true)) {
				++measures.enemies_killed;
			}
		}
		const double killed_at = now();
		const Gold *piece = nullptr;
		while (now() < killed_at + 5 && piece == nullptr) {
			play_until(now() + 1e-9, watch);
			for (int64_t i = 0; i < gold->get_child_count() && piece == nullptr; ++i) {
				piece = Object::cast_to<Gold>(gold->get_child(i));
			}
		}
		if (piece != nullptr) {
			const int64_t piece_id = piece->get_id();
			measures.gold_dropped = 1;
			play_until(now() + 1.5, watch); // it lands
			// The soldier keeps facing the piece as it walks, as a player
			// steers round an enemy in the way.
			const uint64_t piece_object = piece->get_instance_id();
			const auto face_the_piece = [&] {
				const auto *lying = Object::cast_to<Gold>(ObjectDB::get_instance(piece_object));
				if (lying == nullptr) {
					return;
				}
				const Vector3 way = lying->get_global_position() - soldier->get_global_position();
				soldier->set_global_rotation(Vector3(0, static_cast<real_t>(std::atan2(way.x, way.z)), 0));
			};
			face_the_piece();
			hold("ui_up", true);
			const double walk_start = now();
			while (counter->collected.count(piece_id) == 0 && now() < walk_start + 5) {
				play_until(now() + 1e-9, watch);
				if (counter->collected.count(piece_id) == 0) {
					face_the_piece();
				}
			}
			hold("ui_up", false);
			measures.gold_picked_up = counter->collected.count(piece_id);
		}

		// The enemies keep coming until 20.5 s.
		play_until(20.5, watch);
		measures.spawns_per_minute = static_cast<double>(first_seen.size()) * 60.0 / 20.5;
		measures.countdown_seconds = countdown_end - countdown_start;
		return measures;
	}
};

// The tolerance: a frame at the slowest rate (30 fps), with jitter.
constexpr double FRAME = 1.5 / 30;

TEST_P(GameScreenFrameRateTest, TheSameGameInGameTime) {
	const Measures m = play();
	std::printf("%s: soldier %.3f u/s, enemy %.3f u/s, countdown %.3f s for 10, %.1f spawns a minute, gold %zu of %zu "
				"(%zu killed), damage number %.3f s\n",
			GetParam().name, m.soldier_speed, m.enemy_speed, m.countdown_seconds, m.spawns_per_minute, m.gold_picked_up,
			m.gold_dropped, m.enemies_killed, m.damage_number_lifetime);
	// Five units a second, the soldier's speed; the wait for the first frame
	// of motion costs at most a frame.
	EXPECT_NEAR(m.soldier_speed, RomanSoldier::MOVEMENT_SPEED, RomanSoldier::MOVEMENT_SPEED * FRAME * 1.5);
	EXPECT_NEAR(m.enemy_speed, 1.0, 1.0 * FRAME * 1.5) << "an enemy walks a unit a second";
	EXPECT_NEAR(m.countdown_seconds, 10.0, FRAME) << "the countdown goes by seconds";
	EXPECT_NEAR(m.spawns_per_minute, 30.0, 60.0 / 20.5) << "an enemy every two seconds";
	EXPECT_EQ(m.enemies_killed, 1u);
	EXPECT_EQ(m.gold_dropped, 1u) << "the death dropped gold";
	std::fflush(stdout);
	EXPECT_EQ(m.gold_picked_up, m.gold_dropped) << "the soldier picks up every piece on the ground";
	EXPECT_NEAR(m.damage_number_lifetime, DamageIndicator::TRAVEL_DISTANCE / DamageIndicator::SPEED, FRAME)
			<< "a damage number travels its distance at its speed";
}

INSTANTIATE_TEST_SUITE_P(Rates, GameScreenFrameRateTest,
		::testing::Values(Pacing{ "30fps", 30, 0.0 }, Pacing{ "60fps", 60, 0.0 }, Pacing{ "144fps", 144, 0.0 },
				Pacing{ "jittered60", 60, 0.5 }, Pacing{ "jittered144", 144, 0.5 }),
		[](const ::testing::TestParamInfo<Pacing> &p_info) { return std::string(p_info.param.name); });

} // namespace
