/*
 * Checks soldiers in a running scene: how input turns and moves the local one, which attack
 * animation plays, what state goes out, and how a remote one follows or refuses the states it is
 * sent. The tests spawn soldiers through the fixture's manager, press actions or queue network
 * states, step frames and then read the node, its animation players or the serialised message.
 * Input and queued states take effect when frames run, so the frame counts matter; 60 of them make
 * a second.
 */
#include "game_world.hpp"
#include "player_actioned.hpp"

#include "support/log_capture.hpp"

#include "assets/characters/roman_soldier.hpp"
#include "assets/characters/roman_soldier_manager.hpp"
#include "multiplayer/game_events.hpp"
#include "multiplayer/network_message_gateway.hpp"
#include "multiplayer/world_bounds.hpp"

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/label3d.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/os_features.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace godot;

namespace {

// One degree in radians, pi / 180: yaw is read in radians, while the cases count in degrees.
constexpr double DEGREE = 0.017453292519943295;

class RecordingGateway : public NetworkMessageGateway {
public:
	// Owns the events, so they can be inspected after the soldier has handed them over.
	std::vector<std::unique_ptr<game_events::GameEvent>> sent;
	void receive_nat_message(IncomingMessage &&) override {}
	void send_nat_message(std::unique_ptr<game_events::GameEvent> p_event) override { sent.push_back(std::move(p_event)); }
};

// The sent state as the peers read it.
const flatice::PlayerActioned *read_state(const game_events::GameEvent &p_event, flatbuffers::FlatBufferBuilder &r_builder) {
	// The cast is needed because serialise is not a const method.
	auto &event = const_cast<game_events::GameEvent &>(p_event);
	const auto [data, size] = event.serialise(r_builder);
	// The result points into r_builder's buffer, so it is valid while the builder lives and is not
	// written to again. It is null if the event holds another message type.
	return flatbuffers::GetRoot<flatice::GameMessage>(data)->message_as_PLAYER_ACTIONED();
}

double yaw_of(const Node3D *p_node) {
	return p_node->get_global_rotation().y;
}

// Yaw 0 faces +Z and a positive yaw turns towards +X: at 90 degrees the result is (1, 0, 0).
Vector3 forward_at(double p_yaw) {
	return Vector3(std::sin(p_yaw), 0, std::cos(p_yaw));
}

void expect_near(const Vector3 &p_actual, const Vector3 &p_expected, const std::string &p_what, double p_tolerance = 1e-4) {
	EXPECT_NEAR(p_actual.x, p_expected.x, p_tolerance) << p_what;
	EXPECT_NEAR(p_actual.y, p_expected.y, p_tolerance) << p_what;
	EXPECT_NEAR(p_actual.z, p_expected.z, p_tolerance) << p_what;
}

class RomanSoldierTest : public qv_test::GameWorldTest {
protected:
	std::unique_ptr<RomanSoldierManager> manager_;

	void SetUp() override {
		GameWorldTest::SetUp();
		manager_ = std::make_unique<RomanSoldierManager>();
	}
	void TearDown() override {
		// The manager goes while the singletons and the engine are still up; the base class takes
		// those down.
		manager_.reset();
		GameWorldTest::TearDown();
	}

	RomanSoldier *spawn(int64_t p_id, bool p_local, const Vector3 &p_at = Vector3()) {
		RomanSoldier *soldier = manager_->create_roman_soldier(p_id, p_local);
		EXPECT_NE(soldier, nullptr);
		// In the tree first, since a global position needs a node inside it. The remote position
		// gets the same point so that a remote soldier starts at rest instead of gliding off.
		root()->add_child(soldier);
		soldier->set_global_position(p_at);
		soldier->set_remote_position(p_at);
		return soldier;
	}

	static String current(const RomanSoldier *p_soldier, const char *p_player) {
		return String(p_soldier->get_node<AnimationPlayer>(NodePath(p_player))->get_current_animation());
	}
	static String body_animation(const RomanSoldier *p_soldier) { return current(p_soldier, "Model/AnimationPlayer"); }
	static String light_animation(const RomanSoldier *p_soldier) {
		return current(p_soldier, "Model/LightAnimationPlayer");
	}
};

TEST_F(RomanSoldierTest, KeyboardTurnsAndMovesTheLocalSoldier) {
	struct Case {
		const char *what;
		std::vector<const char *> held;
		double turn_per_step; // degrees
		float speed; // along the facing after the turn
	};
	// With up and down both held the soldier moves forward as for up alone, yet down still
	// reverses the turn, so left gives -2 degrees a step in the last case.
	const Case cases[] = {
		{ "nothing held", {}, 0, 0 },
		{ "up", { "ui_up" }, 0, 5 },
		{ "down", { "ui_down" }, 0, -5 },
		{ "left", { "ui_left" }, 2, 0 },
		{ "right", { "ui_right" }, -2, 0 },
		{ "left and right: left wins", { "ui_left", "ui_right" }, 2, 0 },
		{ "down reverses left", { "ui_down", "ui_left" }, -2, -5 },
		{ "up and down: forward, turn reversed", { "ui_up", "ui_down", "ui_left" }, -2, 5 },
	};
	constexpr int STEPS = 10;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RomanSoldier *soldier = spawn(1, true);
		// A frame without input comes first, so that the next ten steps all see the held keys: 2
		// degrees a step make 20 degrees, about 0.349 radians.
		frames(1);
		for (const char *action : c.held) {
			press(action);
		}
		frames(STEPS);
		const double yaw = yaw_of(soldier);
		EXPECT_NEAR(yaw, c.turn_per_step * STEPS * DEGREE, 1e-4);
		// The velocity must lie along the yaw after the last turn. Were it computed before
		// turning, it would trail by 2 degrees, an error of about 5 * 0.035 = 0.17, far beyond the
		// tolerance.
		expect_near(soldier->get_velocity(), forward_at(yaw) * c.speed, "velocity");
		EXPECT_EQ(soldier->get_velocity().y, 0);
		if (c.speed == 0) {
			expect_near(soldier->get_global_position(), Vector3(), "stays");
		} else {
			// Ten steps at speed 5 and 60 steps a second cover about 0.83.
			EXPECT_GT(soldier->get_global_position().length(), 0.5f) << "moved for " << STEPS << " steps";
		}
		// Held actions outlive the soldier and would leak into the next case. The frame after the
		// removal lets the old node go before id 1 is used again.
		release_all();
		ASSERT_TRUE(manager_->remove_player(1));
		frames(1);
	}
}

TEST_F(RomanSoldierTest, AnAttackPlaysToItsEndAndTheOtherAttackInterruptsIt) {
	RomanSoldier *soldier = spawn(1, true);
	frames(1);
	EXPECT_EQ(body_animation(soldier), "idle");
	press("ui_up");
	frames(2);
	EXPECT_EQ(body_animation(soldier), "run");
	release("ui_up");

	// Both requested in one frame: only the swing starts.
	press("primary_skill");
	press("secondary_skill");
	frames(1);
	release("primary_skill");
	release("secondary_skill");
	frames(2);
	EXPECT_EQ(body_animation(soldier), "swing");
	EXPECT_EQ(light_animation(soldier), "light");
	EXPECT_FALSE(soldier->is_using_primary_skill()) << "cleared by the animation choice";

	// A second swing request while it plays does not restart it: the 0.6 s
	// swing started about 3 frames ago ends on time.
	frames(20);
	// About 23 frames into a swing of 36 (0.6 s at 60 frames a second).
	press("primary_skill");
	frames(1);
	release("primary_skill");
	frames(2);
	EXPECT_EQ(body_animation(soldier), "swing");
	// The state sent meanwhile reports the attack, the flag being clear.
	std::unique_ptr<game_events::GameEvent> state = soldier->serialise_state();
	flatbuffers::FlatBufferBuilder builder;
	EXPECT_TRUE(read_state(*state, builder)->is_using_primary_skill());
	EXPECT_FALSE(read_state(*state, builder)->is_using_secondary_skill());
	// This brings the swing to about frame 46, past its end at 36. Had the second request
	// restarted it near frame 24, it would last until about 60 and still show here.
	frames(20);
	EXPECT_EQ(body_animation(soldier), "idle") << "the swing was not restarted";

	// A spin request during a swing starts the spin.
	soldier->touch_simple_attack();
	// Five frames are well inside the swing's 36, so the spin has to cut it short and cannot
	// simply follow it.
	frames(5);
	EXPECT_EQ(body_animation(soldier), "swing");
	soldier->touch_spin_attack();
	frames(1);
	EXPECT_EQ(body_animation(soldier), "spinattack");
	EXPECT_EQ(light_animation(soldier), "light2");
	// The reported attack follows the animation that is playing, so the interrupted swing is gone
	// from the state.
	state = soldier->serialise_state();
	EXPECT_FALSE(read_state(*state, builder)->is_using_primary_skill());
	EXPECT_TRUE(read_state(*state, builder)->is_using_secondary_skill());
}

TEST_F(RomanSoldierTest, SendsItsStateOnlyWhenLocal) {
	RomanSoldier *local = spawn(1, true, Vector3(2, 0, 3));
	RomanSoldier *remote = spawn(2, false, Vector3(-2, 0, 3));
	frames(1);
	EXPECT_TRUE(local->is_serialisation_enabled_for_this_instance());
	EXPECT_FALSE(remote->is_serialisation_enabled_for_this_instance());

	press("ui_left");
	press("ui_up");
	frames(3);
	std::unique_ptr<game_events::GameEvent> state = local->serialise_state();
	flatbuffers::FlatBufferBuilder builder;
	const flatice::PlayerActioned *read = read_state(*state, builder);
	expect_near(game_events::GameEvent::deserialise_vector3(read->position()), local->get_position(), "position");
	expect_near(game_events::GameEvent::deserialise_vector3(read->velocity()), local->get_velocity(), "velocity");
	// Three steps of 2 degrees each, sent in radians.
	EXPECT_NEAR(read->y_rotation(), 6 * DEGREE, 1e-5);
	EXPECT_FALSE(read->is_using_primary_skill());

	RecordingGateway gateway;
	local->set_network_message_gateway(&gateway);
	local->broadcast_event(local->serialise_state());
	EXPECT_EQ(gateway.sent.size(), 1u);
}

TEST_F(RomanSoldierTest, ARemoteSoldierFollowsItsPeerAndNeverReadsInput) {
	// Even on a touch device.
	standin::set_os_feature("mobile", true);
	RomanSoldier *remote = spawn(2, false, Vector3(0, 0, 0));
	frames(1);
	// Up and left stay held to the end of the test, so the later checks of the glide and the
	// heading also run against pressed keys.
	press("ui_up");
	press("ui_left");
	press("primary_skill");
	frames(5);
	release("primary_skill");
	frames(2);
	expect_near(remote->get_global_position(), Vector3(), "no input moves it");
	EXPECT_NEAR(yaw_of(remote), 0, 1e-6);
	EXPECT_EQ(body_animation(remote), "idle");
	// The feature was set before the spawn, so it is being remote, not the platform, that leaves
	// the soldier without touch controls.
	EXPECT_FALSE(remote->get_touch_interface().has_value());

	// Several states in one frame: each applied, the last wins.
	remote->unsafe_process_network_event(qv_test::player_actioned(2, Vector3(9, 0, 9), Vector3(0, 0, 1), 1.0f, false, true));
	// Differs from the first state in position, heading and attack: had the first one won, the
	// soldier would head for (9, 0, 9) and show the spin.
	remote->unsafe_process_network_event(qv_test::player_actioned(2, Vector3(0.06f, 0, 0.03f), Vector3(), 0.5f, true, false));
	frames(1);
	EXPECT_EQ(remote->get_remote_position(), Vector3(0.06f, 0, 0.03f));
	EXPECT_FLOAT_EQ(remote->get_remote_rotation(), 0.5f);
	EXPECT_EQ(body_animation(remote), "swing") << "the peer's attack shows";
	// The peer goes on sending its state 20 times a second.
	for (int i = 0; i < 10; ++i) {
		// One state every three frames makes 20 a second, and ten of them give the soldier half a
		// second to cover the short way.
		remote->unsafe_process_network_event(qv_test::player_actioned(2, Vector3(0.06f, 0, 0.03f), Vector3(), 0.5f));
		frames(3);
	}
	// The looser tolerance leaves room for a glide that has nearly, but not exactly, arrived.
	expect_near(remote->get_global_position(), Vector3(0.06f, 0, 0.03f), "glided there", 1e-3);
	EXPECT_NEAR(yaw_of(remote), 0.5, 1e-5);
}

TEST_F(RomanSoldierTest, AStateWithANumberThatIsNotFiniteOrOutsideTheWorldIsDropped) {
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float INF = std::numeric_limits<float>::infinity();
	// The next float above the bound, so the smallest magnitude that must be refused. The end of
	// the test sends the bound itself, which must pass; together they fix the comparison as
	// inclusive.
	const float beyond = std::nextafter(world_bounds::WORLD_BOUND, INF);
	struct Case {
		const char *what;
		Vector3 position;
		Vector3 velocity;
		float rotation;
	};
	const Case cases[] = {
		{ "position NaN", Vector3(NaN, 0, 0), Vector3(), 0 },
		{ "position infinite", Vector3(0, 0, -INF), Vector3(), 0 },
		{ "position huge", Vector3(3.3e38f, 0, 0), Vector3(), 0 },
		{ "position just beyond the world", Vector3(0, -beyond, 0), Vector3(), 0 },
		{ "velocity NaN", Vector3(1, 0, 0), Vector3(0, NaN, 0), 0 },
		{ "velocity infinite", Vector3(1, 0, 0), Vector3(INF, 0, 0), 0 },
		{ "velocity huge", Vector3(1, 0, 0), Vector3(0, 0, -1e30f), 0 },
		{ "heading NaN", Vector3(1, 0, 0), Vector3(), NaN },
		{ "heading huge", Vector3(1, 0, 0), Vector3(), 1e30f },
		{ "heading just beyond its bound", Vector3(1, 0, 0), Vector3(), -std::nextafter(world_bounds::HEADING_BOUND, INF) },
	};
	// The start differs from each position in the table, so a state whose position was taken
	// although its velocity or heading was bad would be noticed.
	RomanSoldier *remote = spawn(2, false, Vector3(1, 0, 1));
	frames(1);
	qv_test::LogCapture log;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// The attack flag is set as well, so that a state applied in part would show as a swing.
		remote->unsafe_process_network_event(qv_test::player_actioned(2, c.position, c.velocity, c.rotation, true));
		frames(3);
		EXPECT_EQ(remote->get_remote_position(), Vector3(1, 0, 1));
		EXPECT_EQ(remote->get_global_position(), Vector3(1, 0, 1));
		EXPECT_EQ(remote->get_remote_rotation(), 0);
		EXPECT_NE(body_animation(remote), "swing") << "nothing of the state is applied";
	}
	// The first is logged; the rest, within the second, are only counted.
	EXPECT_EQ(log.count("Dropped a player state with a value that is not finite or outside the world from player 2"), 1u)
			<< log.text();
	// The bounds themselves are inside the world.
	remote->unsafe_process_network_event(qv_test::player_actioned(2, Vector3(world_bounds::WORLD_BOUND, 0, 1),
			Vector3(0, 0, -world_bounds::WORLD_BOUND), world_bounds::HEADING_BOUND, false));
	frames(1);
	// Compares the stored target, not where the soldier stands: one frame is enough to take the
	// state over, however far away the target is.
	EXPECT_EQ(remote->get_remote_position(), Vector3(world_bounds::WORLD_BOUND, 0, 1));
	EXPECT_EQ(remote->get_remote_rotation(), world_bounds::HEADING_BOUND);
}

TEST_F(RomanSoldierTest, ShowsItsNameAndItsCameraOnRequest) {
	RomanSoldier *soldier = spawn(1, true);
	frames(1);
	auto *camera = soldier->get_node<Camera3D>("Camera3D");
	EXPECT_FALSE(camera->is_current()) << "the game screen chooses the current camera";
	soldier->set_camera_current(true);
	EXPECT_TRUE(camera->is_current());
	soldier->set_player_name("Zoë the brave");
	EXPECT_EQ(soldier->get_player_name(), "Zoë the brave");
	const auto *name_label = soldier->get_node<Label3D>("NameLabel");
	ASSERT_NE(name_label, nullptr);
	// String::utf8 is needed here: a Godot String made from a plain char pointer takes each byte
	// as one character, so the two UTF-8 bytes of the ë would become two characters.
	EXPECT_EQ(name_label->get_text(), String::utf8("Zoë the brave"));
}

} // namespace
