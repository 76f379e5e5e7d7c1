// The game screen on the project's scene, with the project's autoloads, input
// map and scenes read in place: a whole game alone driven by input actions
// over real frames, and the ends of a game and the Sync service's messages as
// a running game meets them.

#include "project_screen_fixture.hpp"
#include "support/packed_bytes.hpp"
#include "support/sentinel_observer.hpp"
#include "support/wait_until.hpp"
#include "sync/silent_name_server.hpp"
#include "sync/sync_test_support.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/combat/falling_spear.hpp"
#include "assets/combat/falling_spears_manager.hpp"
#include "assets/combat/orbiter.hpp"
#include "assets/consumables/gold.hpp"
#include "assets/consumables/gold_manager.hpp"
#include "assets/enemies/enemy.hpp"
#include "assets/enemies/enemy_manager.hpp"
#include "autoload/game_life_cycle_manager.hpp"
#include "autoload/game_player.hpp"
#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "autoload/network_traversal_manager.hpp"
#include "autoload/settings.hpp"
#include "autoload/sync_manager.hpp"
#include "control/damage_indicator.hpp"
#include "control/primary_combat_button.hpp"
#include "control/touch_event_listener.hpp"
#include "control/touch_screen_interface.hpp"
#include "debug_config/game_debug_config.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/incoming_message.hpp"
#include "network_event_monitors/heartbeat_manager.hpp"
#include "screen_ui/lobby_player.hpp"
#include "screens/game_screen.hpp"
#include "screens/loading_screen.hpp"
#include "screens/mic_toggle.hpp"
#include "voice_chat/voice_chat.hpp"

#include "flatsync_finish.hpp"

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/text.hpp>

#include <sys/mount.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace godot;

namespace {

using qv_test::packed;

// Needed only by the test that must change the scene before it enters the tree; the other tests
// get their screen from start_game().
constexpr const char *GAME_SCREEN = "res://screens/GameScreen.tscn";
// add_player() also fills in the session's own fields for LOCAL_ID, while incoming() and chat()
// name OTHER_ID as the sender.
constexpr int64_t LOCAL_ID = 1;
constexpr int64_t OTHER_ID = 2;
constexpr double PI = 3.14159265358979323846;

// Counts the enemy deaths the signal carrier announced into the test's
// counter: the switch frees this node with everything else under the root.
// Main thread.
class Announcements : public Node {
	GDCLASS(Announcements, Node)

protected:
	// The test connects through a Callable that finds the handler by its name, so the method has
	// to be bound here and the class registered with ClassDB, which SetUpTestSuite() does, before
	// a node of it is made.
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("on_enemy_died", "id", "position"), &Announcements::on_enemy_died);
	}

public:
	// Points at an int owned by the test, which can still read it after the node is freed. It must
	// be set before the signal is connected: the handler dereferences it without a check.
	int *enemy_deaths = nullptr;
	void on_enemy_died(int64_t, const Vector3 &) { ++*enemy_deaths; }
};

// Goes in through the event entry of Input, as a key or touch would, so both code that handles
// events and code that polls the action see it.
void send_action(const char *p_action, bool p_pressed) {
	Ref<InputEventAction> event;
	event.instantiate();
	event->set_action(p_action);
	event->set_pressed(p_pressed);
	Input::get_singleton()->parse_input_event(event);
}

// Holds the action while p_on, lets go of it otherwise; only changes are sent.
void hold(const char *p_action, bool p_on) {
	// The state is compared with Input's own and not with a copy kept here, so a caller may repeat
	// the same wish every frame. Thirty frames with the action down for the first two send two
	// events: one press and one release.
	if (Input::get_singleton()->is_action_pressed(p_action) != p_on) {
		send_action(p_action, p_on);
	}
}

void release_all() {
	// Input is a singleton, so an action left down would be seen as held by whatever runs next. An
	// action that a new test presses belongs in this list too.
	for (const char *action : { "ui_up", "ui_down", "ui_left", "ui_right", "primary_skill", "secondary_skill" }) {
		hold(action, false);
	}
}

// The player table is finished before the response that refers to it is begun, as FlatBuffers does
// not allow one table to be built inside another. Only the id is set; the player's other fields
// keep their defaults.
PackedByteArray player_state(int64_t p_player_id, flatsync::GameRoomPlayerState p_state) {
	flatbuffers::FlatBufferBuilder builder;
	const auto player = flatsync::CreateLobbyPlayerDirect(builder, p_player_id);
	return packed(qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED,
			flatsync::CreateGameRoomPlayerStateChangedResponse(builder, player, p_state)));
}

// The body is a fixed-size struct and not a table, hence finish_struct() and no builder here.
PackedByteArray game_over(int32_t p_score) {
	return packed(qv_flatsync::finish_struct(
			flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER, flatsync::GameOverResponse(p_score)));
}

PackedByteArray chat(const char *p_text) {
	flatbuffers::FlatBufferBuilder builder;
	return packed(qv_flatsync::finish(builder, flatsync::SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE,
			flatsync::CreateChatMessageResponseDirect(builder, OTHER_ID, p_text)));
}

// A message of the type without its body.
PackedByteArray bodiless(flatsync::SYNC_MESSAGE_TYPE p_type) {
	// Only the type field is written, so a reader that goes by the type and then asks for the body
	// finds none. The finished bytes are copied into a vector because the builder releases its
	// buffer on return.
	flatbuffers::FlatBufferBuilder builder;
	flatsync::SyncMessageBuilder root(builder);
	root.add_message_type(p_type);
	builder.Finish(root.Finish());
	return packed(std::vector<uint8_t>(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()));
}

// Takes the event through its real serialised form and back, so an observer gets what a datagram
// from the other player would have given it. A failed deserialise() marks the test as failed but
// does not stop it.
IncomingMessage incoming(game_events::GameEvent &&p_event) {
	flatbuffers::FlatBufferBuilder builder;
	const auto [bytes, size] = p_event.serialise(builder);
	IncomingMessage message(OTHER_ID, 1, { bytes, size });
	EXPECT_TRUE(message.deserialise());
	return message;
}

// Adds to the fixture the signal carrier, the session's players and ways to look at the screen
// from outside. A test adds its players first and starts the game after that, because the soldiers
// are already in place when the screen has entered the tree. Pointers to the screen, its labels
// and its soldiers hold only until a scene switch frees them.
class GameScreenTest : public qv_test::GameScreenFixture {
protected:
	GlobalSignalCarrier *carrier_ = nullptr;

	GameScreenTest() : GameScreenFixture("qv-game-screen") {}

	// The static flag keeps the registration to one per process, even when the suite is set up
	// again in a repeated run.
	static void SetUpTestSuite() {
		GameScreenFixture::SetUpTestSuite();
		static const bool registered = [] {
			ClassDB::register_class<Announcements>();
			return true;
		}();
		(void)registered;
		// The CA is trusted before any client thread reads the environment.
		qv_sync_test::test_pki();
	}

	void SetUp() override {
		// A fatal failure in the base only returns from the base, so it is checked here before the
		// tree is used. The carrier is looked up in each SetUp() because some tests call
		// TearDown() and SetUp() between their cases.
		ASSERT_NO_FATAL_FAILURE(GameScreenFixture::SetUp());
		carrier_ = root()->get_node<GlobalSignalCarrier>("SignalCarrier");
	}

	void TearDown() override {
		// The actions are let go of while the fixture still stands, also when a failed assertion
		// left the test halfway through its input.
		release_all();
		GameScreenFixture::TearDown();
	}

	// For a player other than LOCAL_ID, p_owner marks just that player. For LOCAL_ID it also
	// decides whether this peer acts as the lobby owner, so a test where another player owns the
	// lobby passes false for LOCAL_ID and true for the other.
	void add_player(int64_t p_id, const char *p_name, bool p_owner, int32_t p_spawn_index) {
		GamePlayer player(p_id, p_name, 1, p_owner, 0, p_spawn_index);
		session_->add_player(player);
		if (p_id == LOCAL_ID) {
			session_->set_local_player_id(LOCAL_ID);
			session_->set_is_lobby_owner(p_owner);
		}
	}

	Label *remaining_label() const { return screen_->get_node<Label>("TimeRemainingLabel"); }

	// Returns null when the manager has no soldier for the id, which the tests read as "removed".
	// It goes through screen_, so it may be called only while the screen exists.
	RomanSoldier *soldier_of(int64_t p_id) {
		const auto soldier = screen_->get_soldier_manager().get_player_from_id(p_id);
		return soldier.has_value() ? Object::cast_to<RomanSoldier>(*soldier) : nullptr;
	}

	// Looks at the direct children of the root, where the loading screen stands during a switch.
	// The tests read 0 as no switch under way and 1 as a single one begun; 2 would mean that a
	// second end had started its own.
	int loading_screens() const {
		int count = 0;
		for (int64_t i = 0; i < root()->get_child_count(); ++i) {
			count += Object::cast_to<LoadingScreen>(root()->get_child(i)) != nullptr ? 1 : 0;
		}
		return count;
	}

	bool on_game_over_screen() const {
		// The tree can be without a current scene in the middle of a switch, so null counts as
		// "not yet".
		const Node *current = tree()->get_current_scene();
		return current != nullptr && current->get_scene_file_path() == String(GameScreen::GAME_OVER_SCREEN);
	}

	// Runs frames of real time until the game-over screen is current.
	bool wait_for_game_over_screen() {
		return realtime_frames_until([this] { return on_game_over_screen(); }, qv_sync_test::WAIT);
	}

	// Runs frames until the condition holds, at most p_limit of them.
	bool frames_until(const std::function<bool()> &p_condition, int p_limit) {
		// The condition is tested before each frame, so one that already holds costs no frame, and
		// once more for the result, so it must have no side effects. A limit of 70 gives a
		// one-second tick of 60 frames ten to spare.
		for (int i = 0; i < p_limit && !p_condition(); ++i) {
			frames(1);
		}
		return p_condition();
	}

	// The lines of the log at the level holding the text.
	size_t logged(const char *p_level, const std::string &p_text) const {
		size_t count = 0;
		for (const std::string &line : log_.lines()) {
			// The level is matched with the bars around it, so a message that merely contains the
			// word "error" is not taken for an error line. Each line adds 0 or 1, however often it
			// holds the text.
			count += line.find(std::string("| ") + p_level + " |") != std::string::npos &&
					line.find(p_text) != std::string::npos;
		}
		return count;
	}

	// Every registration of the screen was undone. The first observer of a
	// type keeps it, so a sentinel registered now for each type the screen's
	// managers observed gets that type's message only when no manager holds
	// it any more; a round of the syncable nodes reaches no freed manager
	// (the sanitizer would report it).
	void expect_nothing_registered_is_freed() {
		// Functions and not ready messages, so each message is built only when its turn comes. A
		// new message type observed by one of the screen's managers needs a row here, or a
		// forgotten unregistration of it goes unnoticed.
		const std::pair<flatice::GAME_MESSAGE_TYPE, IncomingMessage (*)()> messages[] = {
			{ flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED, [] { return incoming(game_events::PlayerActionedEvent()); } },
			{ flatice::GAME_MESSAGE_TYPE_ENEMY_DIED, [] { return incoming(game_events::EnemyDied(1)); } },
			{ flatice::GAME_MESSAGE_TYPE_FALLING_SPEAR_SPAWNED,
					[] { return incoming(game_events::FallingSpearSpawned(1, OTHER_ID, 1)); } },
			{ flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED, [] { return incoming(game_events::GoldCollected(1)); } },
			{ flatice::GAME_MESSAGE_TYPE_HEARTBEAT, [] { return incoming(game_events::HeartbeatEvent(OTHER_ID, 1)); } },
		};
		// If the gold manager, say, were still registered for GOLD_COLLECTED, it would keep the
		// type, the sentinel's wait would fail and the trace would name the type. The sentinel
		// lives for one pass of the loop, so it is unregistered before it goes out of scope.
		for (const auto &[type, message] : messages) {
			qv_test::SentinelObserver sentinel(type);
			coordinator_->register_observer(sentinel);
			coordinator_->receive_nat_message(message());
			EXPECT_TRUE(sentinel.wait(1)) << "a manager still observes type " << type;
			coordinator_->unregister_observer(sentinel);
		}
		coordinator_->queue_outgoing_game_events_from_syncable_nodes();
		coordinator_->clear_messages();
	}
};

// A player alone: enemies come, the soldier turns into them with its sword,
// walks to the gold they drop and the countdown ends the game.
TEST_F(GameScreenTest, AGameAloneRunsFromItsEntryToTheGameOverSwitchByTime) {
	add_player(LOCAL_ID, "Alone", true, 0);
	// Two devices are opened first, so that the count of 0 after start_game() proves that the game
	// stopped them and not that none were running.
	ASSERT_TRUE(voice_->update_device_info());
	ASSERT_TRUE(voice_->start_capture_device(0)) << log_.text();
	ASSERT_TRUE(voice_->start_playback_device(0)) << log_.text();
	ASSERT_EQ(audio_->open_devices(), 2u);
	// Declared in the test and connected before the game starts, so no death is missed and the
	// total can still be read after the switch has freed the node.
	int enemy_deaths = 0;
	auto *announcements = memnew(Announcements);
	announcements->enemy_deaths = &enemy_deaths;
	root()->add_child(announcements);
	ASSERT_EQ(carrier_->connect(GlobalSignalCarrier::SIGNAL_ENEMY_DIED, Callable(announcements, "on_enemy_died")), OK);

	start_game();
	EXPECT_EQ(audio_->open_devices(), 0u) << "an offline game stops the audio devices";
	RomanSoldier *soldier = soldier_of(LOCAL_ID);
	ASSERT_NE(soldier, nullptr);
	EXPECT_EQ(soldier->get_parent(), root());
	EXPECT_EQ(soldier->get_global_position(), Vector3(-4, 0, 0));
	// The switch frees the soldier inside one of the frames below. The id can still be looked up
	// then, while the pointer cannot be used, so the loop asks ObjectDB before each frame and
	// again right after it.
	const uint64_t soldier_object = soldier->get_instance_id();
	// A shorter game than the scene's.
	remaining_label()->set_text("25");

	const Vector3 spawn = soldier->get_global_position();
	const Node *gold_container = screen_->get_node<Node>("GoldManager/GoldContainer");
	const Node *enemy_container = screen_->get_node<Node>("EnemyManager/EnemyContainer");
	const auto *animations = soldier->get_node<AnimationPlayer>("Model/AnimationPlayer");
	float farthest = 0;
	bool swung = false;
	int most_enemies = 0;
	// Counts frames as the game's clock and bounds the loop: 25 seconds at 60 frames are 1500, so
	// the limit of 3000 stops a game that never ends without cutting a slow one short.
	int frames_run = 0;
	// The player: to the nearest piece of gold on the ground if there is
	// one, otherwise turning on the spot with a swing every half second.
	while (ObjectDB::get_instance(soldier_object) != nullptr && frames_run < 3000) {
		const Vector3 at = soldier->get_global_position();
		const Gold *nearest = nullptr;
		for (int64_t i = 0; i < gold_container->get_child_count(); ++i) {
			const auto *gold = Object::cast_to<Gold>(gold_container->get_child(i));
			// Gold at a height of 1.0 or more is passed over until it has come down. Of the rest
			// the nearest is chosen again every frame, so a piece that was collected or freed is
			// never kept as the target.
			if (gold != nullptr && gold->get_global_position().y < 1.0f &&
					(nearest == nullptr || gold->get_global_position().distance_to(at) <
									nearest->get_global_position().distance_to(at))) {
				nearest = gold;
			}
		}
		// These starting values are the turn on the spot; they stay as they are when there is no
		// gold to walk to.
		bool left = true;
		bool right = false;
		bool up = false;
		if (nearest != nullptr) {
			const Vector3 way = nearest->get_global_position() - at;
			// atan2 of x over z gives the yaw that faces the gold, and the remainder brings the
			// difference into the range from -PI to PI, so the soldier turns the shorter way. With
			// a bearing of 3.0 and a rotation of -3.0 the difference is 6.0, which becomes about
			// -0.28: a small turn to the right and not nearly a full circle to the left.
			double turn = std::atan2(way.x, way.z) - soldier->get_global_rotation().y;
			turn = std::remainder(turn, 2 * PI);
			// Within 0.1 radians neither side is held, which keeps the soldier from swaying around
			// the bearing. Walking starts at 0.6 already, so it closes in while it is still
			// turning.
			left = turn > 0.1;
			right = turn < -0.1;
			up = std::abs(turn) < 0.6;
		}
		hold("ui_left", left);
		hold("ui_right", right);
		hold("ui_up", up);
		hold("primary_skill", frames_run % 30 < 2);
		frames(1);
		++frames_run;
		if (ObjectDB::get_instance(soldier_object) == nullptr) {
			break;
		}
		// Gathered during the run, because after the switch there is no soldier, animation player
		// or enemy container left to ask.
		farthest = std::max(farthest, soldier->get_global_position().distance_to(spawn));
		swung = swung || String(animations->get_current_animation()) == "swing";
		most_enemies = std::max(most_enemies, static_cast<int>(enemy_container->get_child_count()));
	}
	release_all();
	ASSERT_TRUE(wait_for_game_over_screen()) << log_.text();
	const int32_t score = session_->get_game_score();
	std::printf("game alone: score %d, enemies killed %d, frames run %d\n", score, enemy_deaths,
			frames_run);

	EXPECT_GT(farthest, 1.0f) << "the soldier walked";
	EXPECT_TRUE(swung) << "the soldier attacked";
	EXPECT_GT(most_enemies, 0) << "enemies spawned";
	EXPECT_GT(enemy_deaths, 0) << "enemies died";
	EXPECT_GT(score, 0) << "gold was collected";
	EXPECT_EQ(session_->get_reason_for_game_finishing(), GameSessionData::REASON_TIME_OVER);
	// 25 seconds of one-second ticks, 60 frames each, and the loading screen's
	// frames after them.
	EXPECT_GE(frames_run, 24 * 60);
	EXPECT_EQ(ObjectDB::get_instance(soldier_object), nullptr) << "the switch freed the soldier";
	EXPECT_EQ(logged("error", "Failed"), 0u) << log_.text();
	expect_nothing_registered_is_freed();
}

// With the Sync service on 127.0.0.1 port 443 of a network namespace of the
// test's own (the endpoint the developer property file gives when absent).
TEST_F(GameScreenTest, AloneTheSyncLinksConnectAndCloseAreLoggedAndTheGameGoesOn) {
	// Port 443 and the name lookup are the test's own only inside the namespaces. Where the system
	// refuses them the test is skipped and not failed.
	qv_sync_test::SilentNameServer names;
	std::string reason;
	if (!names.enter(reason)) {
		GTEST_SKIP() << "no namespaces of our own: " << reason;
	}
	// The client takes its endpoint from this configuration, so with another host or port there it
	// would never reach the service started below.
	const GameDebugConfig &config = GameDebugConfig::get_instance();
	if (config.get_sync_host() != "localhost" || config.get_sync_port() != "443") {
		GTEST_SKIP() << "the developer property file points elsewhere";
	}
	qv_sync_service::ServiceOptions options;
	options.certificate_chain = qv_sync_test::test_pki().server_certificate;
	options.private_key = qv_sync_test::test_pki().server_key;
	options.port = 443;
	options.lifetime = std::chrono::seconds(60);
	auto service = std::make_unique<qv_sync_service::SyncService>(options);
	ASSERT_TRUE(service->start());
	// Set before the client starts, so its first connection is already the one that gets closed
	// right after the upgrade.
	service->set_fault(qv_sync_service::Fault::CLOSE_AFTER_UPGRADE);

	// With one player the lost link must not matter. The same close with a second player in the
	// session ends the game, as the "sync lost" case of a later test shows.
	add_player(LOCAL_ID, "Alone", true, 0);
	start_game();
	sync_->start();
	// The result is not looked at here: on a timeout the assertion on the same line of the log
	// fails below and prints the whole log.
	realtime_frames_until([&] { return logged("error", "Connection to sync services closed") != 0; }, qv_sync_test::WAIT);
	EXPECT_EQ(logged("critical", "Sync connected but no connection attempt should have been made. Ignoring..."), 1u);
	EXPECT_EQ(logged("error", "Synced received error: read"), 1u) << log_.text();
	ASSERT_EQ(logged("error", "Connection to sync services closed"), 1u) << log_.text();
	// A frame's deferred calls after the close: nothing switches.
	frames(2);
	EXPECT_EQ(logged("warning", "Stopping the game"), 0u);
	EXPECT_FALSE(screen_->is_game_ending());
	EXPECT_EQ(tree()->get_current_scene(), screen_);
	EXPECT_EQ(loading_screens(), 0);
	// The client is closed and the host dropped while the service still runs, so neither is left
	// with a dead peer. The mounts over the resolver's files are undone last, when nothing here
	// looks up names any more.
	sync_->close();
	host_.reset();
	service.reset();
	::umount2("/etc/resolv.conf", MNT_DETACH);
	::umount2("/etc/hosts", MNT_DETACH);
}

// Index 3 is the last valid one, 4 is one past the end and -1 lies before the start; both of the
// latter fall back to the first point. Two soldiers may therefore share a place, as players 2 and
// 3 do here.
TEST_F(GameScreenTest, SoldiersStandAtTheirSpawnPointsOrTheFirstWhenTheIndexIsOutOfRange) {
	struct Case {
		int64_t id;
		int32_t spawn_index;
		Vector3 expected;
	};
	// The scene's four spawn points: (-4,0,0), (4,0,0), (0,0,-4), (0,0,4).
	const Case cases[] = { { LOCAL_ID, 3, Vector3(0, 0, 4) }, { OTHER_ID, 4, Vector3(-4, 0, 0) },
		{ 3, -1, Vector3(-4, 0, 0) }, { 4, 1, Vector3(4, 0, 0) } };
	for (const Case &c : cases) {
		add_player(c.id, ("player " + std::to_string(c.id)).c_str(), c.id == LOCAL_ID, c.spawn_index);
	}
	start_game();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		RomanSoldier *soldier = soldier_of(c.id);
		ASSERT_NE(soldier, nullptr);
		EXPECT_EQ(soldier->get_parent(), root());
		EXPECT_EQ(soldier->get_global_position(), c.expected);
		// A remote soldier moves towards its remote position, so that has to be set along with the
		// place itself. Left at zero, it would draw the soldier to the origin.
		EXPECT_EQ(soldier->get_remote_position(), c.expected) << "no glide from the origin";
		EXPECT_EQ(soldier->get_node<Camera3D>("Camera3D")->is_current(), c.id == LOCAL_ID);
	}
	EXPECT_EQ(screen_->get_soldier_manager().get_local_player(), soldier_of(LOCAL_ID));
	EXPECT_EQ(voice_->get_audio_process_mode(), AudioProcessManager::AudioProcessMode::SEND) << "an online game sends";
	// A remote soldier stays where it was placed while nothing arrives.
	frames(30);
	EXPECT_LT(soldier_of(OTHER_ID)->get_global_position().distance_to(Vector3(-4, 0, 0)), 0.01f);
}

// The scene is instantiated by hand and not through start_game(), since the points must be gone
// before add_child() places the soldiers. With no points even index 0 is out of range, and there
// is no first point to fall back to.
TEST_F(GameScreenTest, WithoutSpawnPointsTheSoldiersStandAtTheOrigin) {
	add_player(LOCAL_ID, "Local", true, 1);
	add_player(OTHER_ID, "Other", false, 0);
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(GAME_SCREEN);
	ASSERT_TRUE(scene.is_valid());
	screen_ = Object::cast_to<GameScreen>(scene->instantiate());
	ASSERT_NE(screen_, nullptr);
	Node *spawn_points = screen_->get_node<Node>("SpawnPoints");
	ASSERT_NE(spawn_points, nullptr);
	// Each point is taken out and deleted at once. A queued deletion would leave it in place until
	// the end of a frame, and the screen would still find it.
	while (spawn_points->get_child_count() > 0) {
		Node *point = spawn_points->get_child(0);
		spawn_points->remove_child(point);
		memdelete(point);
	}
	root()->add_child(screen_);
	// The tree accepts as current scene only a child of the root, so this comes after add_child().
	tree()->set_current_scene(screen_);
	for (const int64_t id : { LOCAL_ID, OTHER_ID }) {
		RomanSoldier *soldier = soldier_of(id);
		ASSERT_NE(soldier, nullptr) << id;
		EXPECT_EQ(soldier->get_global_position(), Vector3()) << id;
		EXPECT_EQ(soldier->get_remote_position(), Vector3()) << id;
	}
}

// Both peers run the same countdown, but only the owner's may end the game; the other's timer
// stops and it waits for the service's word.
TEST_F(GameScreenTest, TheCountdownEndsTheGameOnlyOnTheLobbyOwner) {
	for (const bool owner : { true, false }) {
		SCOPED_TRACE(owner);
		// The first round uses the SetUp() that the framework has already run and the last one
		// leaves its TearDown() to it, so the calls stay paired. The log is cleared because the
		// checks count lines.
		if (!owner) {
			TearDown();
			log_.clear();
			SetUp();
		}
		add_player(LOCAL_ID, "me", owner, 0);
		add_player(OTHER_ID, "other", !owner, 1);
		start_game();
		auto *timer = screen_->get_node<Timer>("GameOverTimer");
		EXPECT_FALSE(timer->is_stopped()) << "the scene starts it";
		// The other player sends no heartbeats here: the monitor would report
		// them lost after a few seconds.
		screen_->get_node<Timer>("HeartbeatManager/HeartbeatTimer")->stop();
		// The countdown goes on from the number in the label, so writing the text is enough to
		// shorten the game.
		remaining_label()->set_text("3");
		// One-second ticks: 2, 1, then the end.
		ASSERT_TRUE(frames_until([&] { return remaining_label()->get_text() == String("2"); }, 70));
		ASSERT_TRUE(frames_until([&] { return remaining_label()->get_text() == String("1"); }, 70));
		EXPECT_FALSE(screen_->is_game_ending());
		// The owner's switch frees the screen at the end of the tick's frame.
		const uint64_t screen_object = screen_->get_instance_id();
		// Asks by id, since the owner's switch may already have freed the screen when the loop
		// returns. That is also why is_game_ending() is read only if the screen is still there.
		const auto gone = [&] { return ObjectDB::get_instance(screen_object) == nullptr; };
		ASSERT_TRUE(frames_until([&] { return gone() || timer->is_stopped(); }, 70));
		if (owner) {
			if (!gone()) {
				EXPECT_TRUE(screen_->is_game_ending());
			}
			EXPECT_EQ(loading_screens(), 1);
			EXPECT_EQ(session_->get_reason_for_game_finishing(), GameSessionData::REASON_TIME_OVER);
			EXPECT_TRUE(wait_for_game_over_screen());
		} else {
			ASSERT_FALSE(gone());
			EXPECT_TRUE(timer->is_stopped());
			// The last tick does not write a 0: the label keeps its 1 while this peer waits.
			EXPECT_EQ(remaining_label()->get_text(), String("1"));
			EXPECT_FALSE(screen_->is_game_ending());
			// Only the Sync service's game-over message ends it here.
			frames(120);
			EXPECT_EQ(tree()->get_current_scene(), screen_);
			EXPECT_EQ(loading_screens(), 0);
			screen_->sync_on_message(game_over(1234));
			EXPECT_EQ(session_->get_game_score(), 1234);
			EXPECT_EQ(session_->get_reason_for_game_finishing(), GameSessionData::REASON_TIME_OVER);
			EXPECT_EQ(logged("info", "Game over message received from Sync with score 1234"), 1u);
			EXPECT_TRUE(wait_for_game_over_screen());
		}
	}
}

// A case without a line must only be survived: messages with a type but no body, and three bytes
// that are no message at all. What is checked for them is that no switch begins, both soldiers
// stay and the score remains 0.
TEST_F(GameScreenTest, SyncMessagesThatEndNothingAreLoggedAndChangeNothing) {
	add_player(LOCAL_ID, "me", false, 0);
	add_player(OTHER_ID, "owner", true, 1);
	start_game();
	struct Case {
		PackedByteArray message;
		const char *level;
		const char *line;
	};
	const Case cases[] = {
		{ chat("hello"), "warning", "Ignoring message: SYNC_MESSAGE_TYPE_RESPONSE_CHAT_MESSAGE" },
		{ player_state(OTHER_ID, flatsync::GameRoomPlayerState_Ready), "warning",
				"Ignoring player state change message: GameRoomPlayerState_Ready" },
		{ player_state(OTHER_ID, flatsync::GameRoomPlayerState_PlayerJoined), "warning",
				"Ignoring player state change message: GameRoomPlayerState_PlayerJoined" },
		{ bodiless(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_OVER), nullptr, nullptr },
		{ bodiless(flatsync::SYNC_MESSAGE_TYPE_RESPONSE_GAME_ROOM_PLAYER_STATE_CHANGED), nullptr, nullptr },
		{ packed({ 1, 2, 3 }), nullptr, nullptr },
		// The local player is not taken out of its own game.
		{ player_state(LOCAL_ID, flatsync::GameRoomPlayerState_PlayerLeave), "warning",
				"Ignoring the disconnection of the local player: 1" },
	};
	for (const Case &c : cases) {
		// Cleared for each case, so that a count of 1 belongs to this message and not to an
		// earlier one.
		log_.clear();
		screen_->sync_on_message(c.message);
		if (c.line != nullptr) {
			EXPECT_EQ(logged(c.level, c.line), 1u) << log_.text();
		}
		// One frame lets anything the message deferred take effect before the state is read.
		frames(1);
		EXPECT_FALSE(screen_->is_game_ending()) << c.line;
		EXPECT_NE(soldier_of(LOCAL_ID), nullptr) << c.line;
		EXPECT_NE(soldier_of(OTHER_ID), nullptr) << c.line;
		EXPECT_EQ(session_->get_game_score(), 0);
	}
	EXPECT_EQ(screen_->get_soldier_manager().get_local_player(), soldier_of(LOCAL_ID));
	EXPECT_EQ(tree()->get_current_scene(), screen_);
	EXPECT_EQ(loading_screens(), 0);
}

// The lobby owner's leave, reported by the Sync service, then by the
// heartbeat or ICE path in the same frame, with the time running out and the
// service's game-over and close behind it: one switch, for the first reason.
TEST_F(GameScreenTest, SeveralEndsInOneFrameSwitchOnceForTheFirst) {
	add_player(LOCAL_ID, "me", false, 0);
	add_player(OTHER_ID, "owner", true, 1);
	add_player(3, "third", false, 2);
	start_game();
	const uint64_t owner_soldier = soldier_of(OTHER_ID)->get_instance_id();
	screen_->sync_on_message(player_state(OTHER_ID, flatsync::GameRoomPlayerState_PlayerLeave));
	EXPECT_EQ(logged("info", "Player disconnected (from Sync): 2"), 1u);
	EXPECT_EQ(logged("warning", "Lobby owner disconnected. Stopping the game"), 1u);
	EXPECT_EQ(session_->get_reason_for_game_finishing(), GameSessionData::REASON_HOST_DISCONNECTED);
	EXPECT_TRUE(screen_->is_game_ending());

	// No frame runs between these calls, so each of them reaches the old screen while its switch
	// is still pending.
	carrier_->emit_signal(GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED, OTHER_ID);
	remaining_label()->set_text("1");
	screen_->on_game_over_timer_tick();
	screen_->sync_on_message(game_over(99));
	screen_->sync_on_message(player_state(3, flatsync::GameRoomPlayerState_PlayerLeave));
	screen_->sync_on_close();
	EXPECT_EQ(logged("warning", "Lobby owner disconnected. Stopping the game"), 1u);
	EXPECT_EQ(logged("warning", "Stopping the game due to sync connection failure"), 0u);
	// The close is still logged as an error, but it no longer stops the game a second time or
	// replaces the stored reason.
	EXPECT_EQ(logged("error", "Connection to sync services closed"), 1u);
	EXPECT_EQ(logged("info", "Game over message received"), 0u);
	EXPECT_EQ(session_->get_game_score(), 0) << "a message after the switch began is ignored";
	EXPECT_EQ(session_->get_reason_for_game_finishing(), GameSessionData::REASON_HOST_DISCONNECTED);
	// The third player's leave came after the switch began, so it was ignored like the score of
	// 99, and the soldier stays until the switch frees it.
	EXPECT_NE(soldier_of(3), nullptr);
	EXPECT_EQ(loading_screens(), 1);

	ASSERT_TRUE(wait_for_game_over_screen());
	EXPECT_EQ(ObjectDB::get_instance(owner_soldier), nullptr);
	EXPECT_EQ(loading_screens(), 0);
	EXPECT_EQ(logged("error", "Failed"), 0u) << log_.text();
	expect_nothing_registered_is_freed();
}

TEST_F(GameScreenTest, EachEndStoresItsReasonAndSwitchesToTheGameOverScreen) {
	struct Case {
		const char *name;
		// Receives the screen and the carrier as arguments and captures nothing, because SetUp()
		// replaces both between the cases.
		std::function<void(GameScreen *, GlobalSignalCarrier *)> end;
		GameSessionData::REASON_FINISHED reason;
		// Only the service's game-over message brings a score; the other two ends leave it at 0.
		int32_t score;
		const char *level;
		const char *line;
	};
	const Case cases[] = {
		{ "game over", [](GameScreen *p_screen, GlobalSignalCarrier *) { p_screen->sync_on_message(game_over(77)); },
				GameSessionData::REASON_TIME_OVER, 77, "info", "Game over message received from Sync with score 77" },
		{ "owner lost",
				[](GameScreen *, GlobalSignalCarrier *p_carrier) {
					p_carrier->emit_signal(GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED, OTHER_ID);
				},
				GameSessionData::REASON_HOST_DISCONNECTED, 0, "warning", "Lobby owner disconnected. Stopping the game" },
		{ "sync lost", [](GameScreen *p_screen, GlobalSignalCarrier *) { p_screen->sync_on_close(); },
				GameSessionData::REASON_CONNECTION_LOST, 0, "warning", "Stopping the game due to sync connection failure" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		if (&c != &cases[0]) {
			TearDown();
			log_.clear();
			SetUp();
		}
		add_player(LOCAL_ID, "me", false, 0);
		add_player(OTHER_ID, "owner", true, 1);
		start_game();
		c.end(screen_, carrier_);
		EXPECT_EQ(logged(c.level, c.line), 1u) << log_.text();
		EXPECT_EQ(session_->get_reason_for_game_finishing(), c.reason);
		EXPECT_EQ(session_->get_game_score(), c.score);
		EXPECT_TRUE(wait_for_game_over_screen());
		expect_nothing_registered_is_freed();
	}
}

// A player who left without being the owner takes only their soldier; their
// second notice, with no soldier left, only tells the traversal manager.
TEST_F(GameScreenTest, AnotherPlayersLossRemovesOnlyTheirSoldierOnce) {
	// This peer owns the lobby, so the other's loss is not the loss of the owner and the game goes
	// on. The loss is told twice, by the signal carrier and then by the Sync service, as can
	// happen when both notice it.
	add_player(LOCAL_ID, "me", true, 0);
	add_player(OTHER_ID, "other", false, 1);
	start_game();
	const uint64_t other = soldier_of(OTHER_ID)->get_instance_id();
	carrier_->emit_signal(GlobalSignalCarrier::SIGNAL_PLAYER_DISCONNECTED, OTHER_ID);
	frames(1);
	EXPECT_EQ(ObjectDB::get_instance(other), nullptr);
	EXPECT_EQ(soldier_of(OTHER_ID), nullptr);
	screen_->sync_on_message(player_state(OTHER_ID, flatsync::GameRoomPlayerState_PlayerLeave));
	frames(1);
	EXPECT_FALSE(screen_->is_game_ending());
	EXPECT_EQ(logged("warning", "Lobby owner disconnected"), 0u);
	EXPECT_NE(soldier_of(LOCAL_ID), nullptr);
}

// As the screen leaves the tree it logs what this peer sent during the game,
// by message type, and the voice packets it sent and received; what was sent
// before the game is left out.
TEST_F(GameScreenTest, LeavingTheTreeLogsTheGamesTrafficAndVoicePackets) {
	add_player(LOCAL_ID, "me", true, 0);
	add_player(OTHER_ID, "other", false, 1);
	const auto sent_of = [&](flatice::GAME_MESSAGE_TYPE p_type) { return coordinator_->get_sent_traffic()[p_type].messages; };
	// The wait matters: the outgoing thread does the counting, and a message counted only after
	// the game had started would appear in the game's own traffic.
	coordinator_->send_nat_message(std::make_unique<game_events::GoldCollected>(1));
	voice_->unsafe_on_capture_voice_data(OpusData());
	ASSERT_TRUE(qv_test::wait_until([&] { return sent_of(flatice::GAME_MESSAGE_TYPE_GOLD_COLLECTED) == 1; }));
	start_game();
	// With the packet from before the game three were sent in all, so the 2 in the log shows that
	// the earlier count was subtracted.
	voice_->unsafe_on_capture_voice_data(OpusData());
	voice_->unsafe_on_capture_voice_data(OpusData());
	// The outgoing thread counts what the sync ticks queued.
	ASSERT_TRUE(frames_until([&] { return sent_of(flatice::GAME_MESSAGE_TYPE_PLAYER_ACTIONED) > 0; }, 600));
	EXPECT_EQ(logged("info", "Game traffic sent in"), 0u);
	// Leaving the tree is what writes the summary, so the screen is taken out by hand. It is then
	// deleted and the pointer cleared, so that nothing reaches the freed screen through it.
	root()->remove_child(screen_);
	memdelete(screen_);
	screen_ = nullptr;
	std::string traffic;
	for (const std::string &line : log_.lines()) {
		if (line.find("| info |") != std::string::npos && line.find("Game traffic sent in ") != std::string::npos) {
			traffic = line;
		}
	}
	EXPECT_NE(traffic.find("PLAYER_ACTIONED "), std::string::npos) << traffic;
	EXPECT_EQ(traffic.find("GOLD_COLLECTED"), std::string::npos) << "sent before the game: " << traffic;
	EXPECT_EQ(logged("info", "Voice packets in the game: 2 sent, 0 received"), 1u) << log_.text();
}

// Capture starts switched on, so the first toggle has to change something; beginning with true
// would pass even if the toggle did nothing.
TEST_F(GameScreenTest, TheMicrophoneToggleSwitchesCaptureAndTheFrameRateIsShown) {
	add_player(LOCAL_ID, "me", true, 0);
	add_player(OTHER_ID, "other", false, 1);
	voice_->set_process_capture_data(true);
	start_game();
	auto *toggle = screen_->get_node<MicToggle>("MicToggleContainer/MicToggle");
	toggle->set_toggling_voice_icon(false);
	EXPECT_FALSE(voice_->is_process_capture_data());
	toggle->set_toggling_voice_icon(true);
	EXPECT_TRUE(voice_->is_process_capture_data());
	frames(1);
	const std::string fps = standin::utf8(screen_->get_node<Label>("FPSCounterLabel")->get_text());
	// rfind() from position 0 tests for the prefix, which is five characters long, so the number
	// starts at index 5. Text that is not a number makes stoi() throw, which fails the test.
	EXPECT_EQ(fps.rfind("FPS: ", 0), 0u) << fps;
	EXPECT_GE(std::stoi(fps.substr(5)), 1) << fps;
}

} // namespace
