/*
 * Runs a soldier in the game, whether the player at this machine or a remote peer controls it.
 * Each physics step a local soldier takes its velocity from touch or keyboard and a remote one
 * from interpolation; both then slide and react to what they hit. Peer states enter through
 * unsafe_process_network_event, wait in a queue, and are applied in _process just before the
 * animation is chosen. Input, signals and peer states share two skill flags, which
 * choose_animation uses up every frame. The player id and local authority must be set before
 * _ready, which reads the authority once and fetches the nodes the other methods use.
 */
#include "assets/characters/roman_soldier.hpp"

#include "assets/consumables/gold.hpp"
#include "assets/enemies/enemy.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "control/touch_screen_interface.hpp"
#include "multiplayer/world_bounds.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_string_util.hpp"
#include "util/gd_util.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/classes/label3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The handler names come from the method pointers and serve both the binding and the Callables, so
// the two cannot drift apart when a method is renamed.
constexpr const char *SIMPLE_ATTACK_HANDLER = FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::touch_simple_attack>();
constexpr const char *SPIN_ATTACK_HANDLER = FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::touch_spin_attack>();
constexpr const char *ENTER_RANGE_HANDLER =
		FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::enemy_enter_attack_range>();
constexpr const char *EXIT_RANGE_HANDLER =
		FunctionNameResolver::resolve<RomanSoldier, &RomanSoldier::enemy_exit_attack_range>();

using autoload_paths::SIGNAL_CARRIER_PATH;
using autoload_paths::COORDINATOR_PATH;
// FallingSpearsManager reads this key from the local player's node, so both spellings must match.
constexpr const char *PLAYER_ID_META = "player_id";

constexpr const char *RUN = "run";
constexpr const char *IDLE = "idle";
constexpr const char *SWING = "swing";
constexpr const char *SPIN_ATTACK = "spinattack";
constexpr const char *LIGHT = "light";
constexpr const char *LIGHT2 = "light2";

// Two degrees, the keyboard's turn per physics step.
constexpr float KEYBOARD_TURN = 0.03490659f;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// Degrees per pixel; the minus sign makes a downward drag, positive y on screen, tilt the camera
// further down.
constexpr float CAMERA_PITCH_PER_PIXEL = -0.05f;
constexpr float CAMERA_MIN_PITCH = -70.0f;
constexpr float CAMERA_MAX_PITCH = -25.0f;
// Degrees per physics step while the camera returns to its rest pitch.
constexpr float CAMERA_EASE_STEP = 2.0f;
// A limit in pixels, not degrees: it caps the drag before the scaling below, so one step turns at
// most 15 * 0.5 = 7.5 degrees.
constexpr float TOUCH_MAX_TURN = 15.0f;
constexpr float TOUCH_TURN_PER_PIXEL = -0.5f;

const godot::Vector3 UP(0, 1, 0);

// A blend of -1 leaves the blend time to the player's own default. Asking for the animation that
// already plays lets it run on, so calling this every frame with "run" does not restart it.
void play(godot::AnimationPlayer *p_player, const char *p_name) {
	p_player->play(p_name, -1, 1.0, false);
}

} // namespace

// The Callables made in _ready and create_touch_interface find their methods by name, which works
// just for methods registered here.
void RomanSoldier::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(SIMPLE_ATTACK_HANDLER), &RomanSoldier::touch_simple_attack);
	godot::ClassDB::bind_method(godot::D_METHOD(SPIN_ATTACK_HANDLER), &RomanSoldier::touch_spin_attack);
	godot::ClassDB::bind_method(godot::D_METHOD(ENTER_RANGE_HANDLER, "body"), &RomanSoldier::enemy_enter_attack_range);
	godot::ClassDB::bind_method(godot::D_METHOD(EXIT_RANGE_HANDLER, "body"), &RomanSoldier::enemy_exit_attack_range);
}

RomanSoldier::RomanSoldier() :
		Interpolatable(this),
		touch_interface_scene_(godot::ResourceLoader::get_singleton()->load(TOUCH_INTERFACE_SCENE, "",
				godot::ResourceLoader::CACHE_MODE_REUSE)) {}

RomanSoldier::~RomanSoldier() {
	touch_interface_scene_.unref();
}

void RomanSoldier::_enter_tree() {}

void RomanSoldier::_ready() {
	camera_ = get_node<godot::Camera3D>("Camera3D");
	// Every soldier has a camera, so each starts switched off and set_camera_current picks the one
	// to look through.
	camera_->set_current(false);
	// The pitch set in the scene is the goal that touch_movement eases back to once the right half
	// of the screen is let go.
	rest_camera_pitch_ = static_cast<float>(camera_->get_global_rotation_degrees().x);

	// Both areas report to the same two handlers, which therefore cannot tell a swing from a spin.
	for (const char *area_name : { "SwingArea3D", "SwirlArea3D" }) {
		auto *area = get_node<godot::Area3D>(area_name);
		GDUtil::connect(area, "body_entered", godot::Callable(this, ENTER_RANGE_HANDLER), 0);
		GDUtil::connect(area, "body_exited", godot::Callable(this, EXIT_RANGE_HANDLER), 0);
	}

	auto *model = get_node<godot::Node3D>("Model");
	animation_player_ = model->get_node<godot::AnimationPlayer>("AnimationPlayer");
	light_animation_player_ = model->get_node<godot::AnimationPlayer>("LightAnimationPlayer");
	name_label_ = get_node<godot::Label3D>("NameLabel");
	// A name given before the soldier was ready shows now.
	if (!player_name_.empty()) {
		name_label_->set_text(GDStringUtil::to_string(player_name_));
	}

	// Read once, here: authority granted after this point brings no touch controls.
	if (local_authority_) {
		create_touch_interface();
	}

	if (!GDUtil::is_editor_mode()) {
		signal_carrier_ = get_node<GlobalSignalCarrier>(SIGNAL_CARRIER_PATH);
		coordinator_ = get_node<GameSyncCoordinator>(COORDINATOR_PATH);
		if (coordinator_ != nullptr) {
			// Paired with unregister_sync in _exit_tree, so the coordinator does not keep a
			// soldier that has left the tree.
			coordinator_->register_sync(this);
		}
	}
}

// Adds the on-screen controls on a mobile platform. Elsewhere touch_interface_ stays empty, which
// is what makes touch_movement return false and hands control to the keyboard.
void RomanSoldier::create_touch_interface() {
	godot::OS *os = godot::OS::get_singleton();
	if (!os->has_feature("mobile") && !os->has_feature("android") && !os->has_feature("ios")) {
		return;
	}
	auto *controls = godot::Object::cast_to<TouchScreenInterface>(touch_interface_scene_->instantiate());
	GDUtil::connect(controls, "simple_attack", godot::Callable(this, SIMPLE_ATTACK_HANDLER), 0);
	GDUtil::connect(controls, "spin_attack", godot::Callable(this, SPIN_ATTACK_HANDLER), 0);
	// As a child of the soldier the controls are freed along with it, so the pointer kept below
	// needs no release of its own.
	add_child(controls);
	touch_interface_ = controls;
}

void RomanSoldier::_exit_tree() {
	if (coordinator_ != nullptr) {
		coordinator_->unregister_sync(this);
	}
}

void RomanSoldier::_process(double p_delta) {
	// Must come before choose_animation: the skill flags a peer's state raises are then played in
	// this same frame, before they are cleared.
	process_network_events(p_delta);
	if (!GDUtil::is_editor_mode()) {
		choose_animation();
	}
}

// Turns the skill flags into animations. Running and idling wait until no attack plays, so an
// attack is not cut short by movement. With both flags raised and no attack playing the swing
// wins; if a swing already plays, the spin takes over.
void RomanSoldier::choose_animation() {
	const godot::String current = godot::String(animation_player_->get_current_animation());
	const bool swinging = current == SWING;
	const bool spinning = current == SPIN_ATTACK;
	if (!using_primary_skill_ && !using_secondary_skill_ && !swinging && !spinning) {
		play(animation_player_, get_velocity().length() > 0 ? RUN : IDLE);
	} else if (using_primary_skill_ && !swinging) {
		play(animation_player_, SWING);
		play(light_animation_player_, LIGHT);
	} else if (using_secondary_skill_ && !spinning) {
		play(animation_player_, SPIN_ATTACK);
		play(light_animation_player_, LIGHT2);
	}
	// Cleared even when nothing was started, so a press during the same attack is dropped rather
	// than saved for later.
	using_primary_skill_ = false;
	using_secondary_skill_ = false;
}

void RomanSoldier::_physics_process(double p_delta) {
	// Exactly one source sets the motion for this step. The keyboard is read just when
	// touch_movement reports that it did not take control.
	if (!local_authority_) {
		interpolatable_physics_process(p_delta);
	} else if (!touch_movement()) {
		keyboard_movement();
	}
	move_and_slide();
	// move_and_slide fills the list of collisions read here, so the order matters.
	check_slide_collisions();
}

void RomanSoldier::keyboard_movement() {
	godot::Input *input = godot::Input::get_singleton();
	const bool up = input->is_action_pressed("ui_up");
	const bool down = input->is_action_pressed("ui_down");
	const bool left = input->is_action_pressed("ui_left");
	const bool right = input->is_action_pressed("ui_right");
	// Reacting to the release gives one attack per press, however long the key is held. The flag
	// waits for the next choose_animation.
	if (input->is_action_just_released("primary_skill")) {
		using_primary_skill_ = true;
	}
	if (input->is_action_just_released("secondary_skill")) {
		using_secondary_skill_ = true;
	}

	float turn = 0;
	// Left wins when both turn keys are held.
	if (left) {
		turn = KEYBOARD_TURN;
	} else if (right) {
		turn = -KEYBOARD_TURN;
	}
	// Backing up swaps the turn, as with a car in reverse: left with down turns by -KEYBOARD_TURN.
	if (down) {
		turn = -turn;
	}
	if (turn != 0) {
		rotate_y(turn);
	}

	// Local +Z is forward. The yaw is read after the turn above, so the new heading counts in this
	// step: a yaw of 90 degrees gives (1, 0, 0).
	const godot::Vector3 forward = godot::Vector3(0, 0, 1).rotated(UP, get_global_rotation().y).normalized();
	if (up) {
		set_velocity(forward * MOVEMENT_SPEED);
	} else if (down) {
		set_velocity(forward * -MOVEMENT_SPEED);
	} else {
		set_velocity(godot::Vector3());
	}
}

// Returns true whenever touch controls exist, even with no finger down, so that the keyboard does
// not overwrite the velocity set here.
bool RomanSoldier::touch_movement() {
	if (!touch_interface_.has_value() || GDUtil::is_editor_mode()) {
		return false;
	}
	TouchScreenInterface *controls = *touch_interface_;

	// The right half steers the camera's pitch and the soldier's heading.
	if (controls->is_dragging_from_window_right()) {
		const godot::Vector2 drag = controls->get_relative_right_direction();
		godot::Vector3 rotation = camera_->get_global_rotation_degrees();
		// A pitch of -45 with a drag of 40 pixels down gives -45 + 40 * -0.05 = -47 degrees.
		rotation.x = std::clamp(static_cast<float>(rotation.x) + drag.y * CAMERA_PITCH_PER_PIXEL, CAMERA_MIN_PITCH,
				CAMERA_MAX_PITCH);
		camera_->set_global_rotation_degrees(rotation);
		// A drag of 30 pixels right is capped to 15, becomes -7.5 degrees and is converted, since
		// rotate_y takes radians.
		rotate_y(std::clamp(static_cast<float>(drag.x), -TOUCH_MAX_TURN, TOUCH_MAX_TURN) * TOUCH_TURN_PER_PIXEL *
				DEGREES_TO_RADIANS);
	} else if (!controls->is_holding_from_window_right()) {
		// Reached with no finger on the right half; a finger resting there without moving keeps
		// the pitch it has.
		godot::Vector3 rotation = camera_->get_global_rotation_degrees();
		const float pitch = static_cast<float>(rotation.x);
		// The last step lands exactly on the rest pitch instead of swinging around it: from -45 to
		// a rest of -40 the steps are -43, -41, -40.
		if (std::abs(rest_camera_pitch_ - pitch) <= CAMERA_EASE_STEP) {
			rotation.x = rest_camera_pitch_;
		} else {
			rotation.x = pitch + (rest_camera_pitch_ > pitch ? CAMERA_EASE_STEP : -CAMERA_EASE_STEP);
		}
		camera_->set_global_rotation_degrees(rotation);
	}

	// The left half is the movement stick.
	if (controls->is_holding_from_window_left()) {
		const float yaw = static_cast<float>(get_global_rotation().y);
		const godot::Vector3 forward = godot::Vector3(0, 0, 1).rotated(UP, yaw);
		const godot::Vector3 right = godot::Vector3(1, 0, 0).rotated(UP, yaw);
		const godot::Vector2 stick = controls->get_displacement_left_direction();
		// The stick is relative to the soldier's heading, and its length scales the speed: (0,
		// 0.5) walks forward at half MOVEMENT_SPEED.
		set_velocity((right * stick.x + forward * stick.y) * MOVEMENT_SPEED);
	} else {
		set_velocity(godot::Vector3());
	}
	return true;
}

// Handles every contact of the last slide, for local and remote soldiers alike. One slide may
// touch several colliders, hence the inner loop; colliders that are neither enemy nor gold are
// ignored.
void RomanSoldier::check_slide_collisions() {
	for (int32_t i = 0; i < get_slide_collision_count(); ++i) {
		const godot::Ref<godot::KinematicCollision3D> collision = get_slide_collision(i);
		if (collision.is_null()) {
			continue;
		}
		for (int32_t j = 0; j < collision->get_collision_count(); ++j) {
			godot::Object *collider = collision->get_collider(j);
			if (auto *enemy = godot::Object::cast_to<Enemy>(collider); enemy != nullptr) {
				if (!enemy->is_dead()) {
					enemy->attack_target(this);
				}
			} else if (auto *gold = godot::Object::cast_to<Gold>(collider); gold != nullptr) {
				// The soldier just reports the id of the gold; counting it and removing the piece
				// are left to the listeners of the signal.
				GDUtil::emit_signal(signal_carrier_, GlobalSignalCarrier::SIGNAL_GOLD_COLLECTED, gold->get_id());
			}
		}
	}
}

// Empties the queue in one frame. States are applied in order of arrival, so after a backlog the
// last one queued decides where the soldier heads.
void RomanSoldier::process_network_events(double /*p_delta*/) {
	while (pop_network_event()) {
		apply_player_actioned(get_next_network_event());
	}
}

void RomanSoldier::apply_player_actioned(const IncomingMessage &p_message) {
	const flatice::GameMessage *message = p_message.get_message();
	if (message == nullptr) {
		return;
	}
	// Only states inside the world were queued.
	const flatice::PlayerActioned *actioned = message->message_as_PLAYER_ACTIONED();
	if (actioned == nullptr) {
		return;
	}
	// The remote values are stored as goals for the interpolation in _physics_process rather than
	// put on the body at once, which would make it jump.
	set_remote_position(game_events::GameEvent::deserialise_vector3(actioned->position()));
	set_remote_velocity(game_events::GameEvent::deserialise_vector3(actioned->velocity()));
	set_remote_rotation(actioned->y_rotation());
	set_processed_latest_network_event(false);
	using_primary_skill_ = actioned->is_using_primary_skill();
	using_secondary_skill_ = actioned->is_using_secondary_skill();
}

std::unique_ptr<game_events::GameEvent> RomanSoldier::serialise_state() const {
	auto event = std::make_unique<game_events::PlayerActionedEvent>();
	const godot::String current = godot::String(animation_player_->get_current_animation());
	event->set_position(get_position());
	event->set_velocity(get_velocity());
	event->set_y_rotation(static_cast<float>(get_global_rotation().y));
	// choose_animation clears the flag within a frame, so the playing animation also counts;
	// otherwise a state taken in mid-swing would miss the attack. Repeating it does no harm at the
	// receiver, where a swing already playing is not restarted.
	event->set_is_using_primary_skill(using_primary_skill_ || current == SWING);
	event->set_is_using_secondary_skill(using_secondary_skill_ || current == SPIN_ATTACK);
	return event;
}

// Raises the flag as the keyboard does, so both kinds of input share the path through
// choose_animation.
void RomanSoldier::touch_simple_attack() {
	using_primary_skill_ = true;
}

void RomanSoldier::touch_spin_attack() {
	using_secondary_skill_ = true;
}

void RomanSoldier::enemy_enter_attack_range(godot::Node3D *p_body) {
	if (auto *enemy = godot::Object::cast_to<Enemy>(p_body); enemy != nullptr) {
		enemy->display_damage_indicators();
	}
}

// The hit falls when an enemy leaves an attack area; entering it just shows the damage indicators.
void RomanSoldier::enemy_exit_attack_range(godot::Node3D *p_body) {
	auto *enemy = godot::Object::cast_to<Enemy>(p_body);
	if (enemy == nullptr) {
		return;
	}
	// A soldier that is leaving the game lets go of everything in its areas as
	// they leave the tree, and an enemy being freed leaves them too: neither is
	// an attack.
	if (is_queued_for_deletion() || enemy->is_queued_for_deletion()) {
		return;
	}
	enemy->die(true);
}

void RomanSoldier::set_player_id(int64_t p_player_id) {
	player_id_ = p_player_id;
	// Kept as metadata too, so code holding a plain Node3D can read the id without knowing this
	// class.
	set_meta(PLAYER_ID_META, p_player_id);
}

// May be called before _ready: the name is kept and put on the label once that exists.
void RomanSoldier::set_player_name(const std::string &p_player_name) {
	player_name_ = p_player_name;
	if (name_label_ != nullptr) {
		name_label_->set_text(GDStringUtil::to_string(player_name_));
	}
}

// Unlike the name, a request made before the camera is fetched is not remembered, so call this
// after _ready.
void RomanSoldier::set_camera_current(bool p_current) {
	if (camera_ != nullptr) {
		camera_->set_current(p_current);
	}
}

// Called by RomanSoldierManager on the incoming thread with its soldiers lock held, so it must
// stay short and leave the scene nodes alone. A message that holds no player state passes the
// check and is ignored later by apply_player_actioned.
void RomanSoldier::unsafe_process_network_event(IncomingMessage &&p_message) {
	// A peer's numbers are not trusted: a state that is not finite, or far
	// outside the world, would poison the body's transform or spin it for
	// ever, so it is dropped whole. The check reads only the message, this
	// thread's own until it is queued, so a flood of such states never
	// reaches the main thread.
	const flatice::GameMessage *message = p_message.get_message();
	const flatice::PlayerActioned *actioned = message != nullptr ? message->message_as_PLAYER_ACTIONED() : nullptr;
	if (actioned != nullptr &&
			(!world_bounds::is_in_world(actioned->position()) || !world_bounds::is_in_world(actioned->velocity()) ||
					!world_bounds::is_heading(actioned->y_rotation()))) {
		QV_PEER_WARN(peer_warnings_, p_message.get_player_id(), "player state",
				"Dropped a player state with a value that is not finite or outside the world from player {}",
				p_message.get_player_id());
		return;
	}
	// The message is given away here, so the pointers taken from it above must not be used
	// afterwards.
	queue_networking_event(std::move(p_message));
}
