/*
 * Drives one enemy from entering the tree to its deletion: it chases its target, plays its
 * animations, and dies in two steps. die stops the chase and starts the death timer, and the
 * timer's handler announces the death by signal and frees the node. The flag alive_ separates the
 * two phases, and remote_controlled_ marks a copy whose position is reported by the lobby owner.
 * Such a copy still chases the target by itself, but hurries or jumps when it strays from the
 * reported place. _ready looks up the timer, the animations and the signal carrier that the dying
 * sequence uses.
 */
#include "assets/enemies/enemy.hpp"

#include "autoload/game_session_data.hpp"
#include "autoload/game_sync_coordinator.hpp"
#include "autoload/global_signal_carrier.hpp"
#include "control/damage_indicator.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"
#include "util/random_util.hpp"
#include "util/autoload_paths.hpp"

#include <godot_cpp/classes/animation.hpp>
#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/string.hpp>

namespace {

using autoload_paths::COORDINATOR_PATH;
using autoload_paths::SIGNAL_CARRIER_PATH;
using autoload_paths::SESSION_DATA_PATH;

constexpr const char *MOVE_ANIMATION = "Move";
constexpr const char *ATTACK_ANIMATION = "Attack";
constexpr const char *DEATH_ANIMATION = "Death";

const godot::Vector3 UP(0, 1, 0);

// The number shown over a dying enemy is drawn at random from this range; no health is reduced by
// it here.
constexpr int32_t MIN_DAMAGE = 1;
constexpr int32_t MAX_DAMAGE = 300;
// One degree up to a full turn (excluded), in radians.
constexpr float MIN_TRAVEL_ANGLE = 0.017453292f;
constexpr float MAX_TRAVEL_ANGLE = 6.2831855f;

constexpr const char *DEATH_TIMER_HANDLER = FunctionNameResolver::resolve<Enemy, &Enemy::on_death_timer_tick>();

// Ids handed out by assign_random_name; never reset within one run of the
// program. Main thread only.
int64_t next_enemy_id = 1;

} // namespace

void Enemy::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(DEATH_TIMER_HANDLER), &Enemy::on_death_timer_tick);

	godot::ClassDB::bind_method(godot::D_METHOD("set_enemy_type", "type"), &Enemy::set_enemy_type);
	godot::ClassDB::bind_method(godot::D_METHOD("get_enemy_type"), &Enemy::get_enemy_type);
	godot::ClassDB::bind_method(godot::D_METHOD("set_death_velocity", "velocity"), &Enemy::set_death_velocity);
	godot::ClassDB::bind_method(godot::D_METHOD("get_death_velocity"), &Enemy::get_death_velocity);
	godot::ClassDB::bind_method(godot::D_METHOD("set_animation_player_path", "path"), &Enemy::set_animation_player_path);
	godot::ClassDB::bind_method(godot::D_METHOD("get_animation_player_path"), &Enemy::get_animation_player_path);

	// The numbers in the hint are the type ids that EnemyManager::create_enemy maps to scenes, so
	// the two must stay in step.
	ADD_PROPERTY(godot::PropertyInfo(godot::Variant::INT, "Type Id", godot::PROPERTY_HINT_ENUM,
						 "BALLOCTOPUS:0,SHADOW_BAT:1,TROLL:2", godot::PROPERTY_USAGE_DEFAULT),
			"set_enemy_type", "get_enemy_type");
	ADD_PROPERTY(godot::PropertyInfo(godot::Variant::VECTOR3, "Death velocity", godot::PROPERTY_HINT_TYPE_STRING,
						 "The velocity of the enemy after it dies", godot::PROPERTY_USAGE_DEFAULT),
			"set_death_velocity", "get_death_velocity");
	ADD_PROPERTY(godot::PropertyInfo(godot::Variant::NODE_PATH, "Animation Player Path",
						 godot::PROPERTY_HINT_NODE_PATH_TO_EDITED_NODE, "Path to the Animation Player",
						 godot::PROPERTY_USAGE_DEFAULT),
			"set_animation_player_path", "get_animation_player_path");
}

Enemy::Enemy(uint32_t p_type) :
		enemy_type_(p_type) {}

Enemy::~Enemy() {
	damage_indicator_scene_.unref();
}

// Renames the node along with the id, because EnemyManager::find_enemy looks an enemy up by its
// node name.
void Enemy::set_enemy_id(int64_t p_id) {
	id_ = p_id;
	set_name(godot::String::num_int64(p_id));
}

// The id comes from a counter and not from chance: the first call gives 1, the next 2. Returning
// the enemy lets calls be chained.
Enemy *Enemy::assign_random_name() {
	set_enemy_id(next_enemy_id++);
	return this;
}

// Without a target the id is 0, and that value goes into the enemy list. Otherwise the id is read
// from the metadata on the player's node.
int64_t Enemy::get_target_player_id() const {
	if (target_player_ == nullptr) {
		return 0;
	}
	return static_cast<int64_t>(target_player_->get_meta("player_id", godot::Variant()));
}

// Falls back to the enemy's own position when its scene has no such node.
godot::Vector3 Enemy::get_critical_hit_area() const {
	if (critical_hit_area_ == nullptr) {
		return get_global_position();
	}
	return critical_hit_area_->get_global_position();
}

// Returns true only for the call that ends the enemy's life; later calls change nothing, so
// several messages may report the same death. Callers pass false for a death learned from a peer,
// which then is not broadcast again and shows no damage number.
bool Enemy::die(bool p_broadcast) {
	if (!alive_) {
		return false;
	}
	alive_ = false;
	// Kept now because the death velocity may go on moving the body until the timer ends, while
	// the death signal has to report where the enemy fell.
	death_position_ = get_global_position();
	set_velocity(death_velocity_);
	disable_collisions();
	play_animation_if_present(DEATH_ANIMATION);
	if (death_timer_ != nullptr) {
		// A negative time makes the timer use its own wait time, which _ready sets to the length
		// of the death animation if there is one.
		death_timer_->start(-1);
	}
	if (p_broadcast) {
		broadcast_event(create_enemy_died_event());
		display_damage_indicators();
	}
	return true;
}

void Enemy::disable_collisions() {
	set_collision_layer(DEAD_COLLISION_LAYER);
	set_collision_mask(DEAD_COLLISION_MASK);
}

void Enemy::attack_target(const godot::Node3D *p_soldier) {
	if (p_soldier == nullptr) {
		return;
	}
	look_at(p_soldier->get_global_transform().origin, UP, false);
	play_animation_if_present(ATTACK_ANIMATION);
}

void Enemy::display_damage_indicators() {
	if (damage_indicator_scene_.is_null()) {
		return;
	}
	auto *indicator = godot::Object::cast_to<DamageIndicator>(damage_indicator_scene_->instantiate());
	if (indicator == nullptr) {
		return;
	}
	add_child(indicator);
	// Without a current camera (a headless run, or while the tree is torn
	// down) the number is not placed and stays where the scene put it.
	const godot::Viewport *viewport = get_viewport();
	const godot::Camera3D *camera = viewport != nullptr ? viewport->get_camera_3d() : nullptr;
	if (camera != nullptr) {
		// The indicator is placed in screen coordinates, so the enemy's position in the world is
		// projected through the camera first.
		indicator->set_global_position(camera->unproject_position(get_global_position()));
	}
	const RandomUtil &random = RandomUtil::get_instance();
	indicator->set_damage(random.randi_range(MIN_DAMAGE, MAX_DAMAGE));
	indicator->set_travel_angle(random.randf_range(MIN_TRAVEL_ANGLE, MAX_TRAVEL_ANGLE));
}

std::unique_ptr<game_events::EnemyDied> Enemy::create_enemy_died_event() const {
	return std::make_unique<game_events::EnemyDied>(id_);
}

// The signal goes out before queue_free because its handlers still need the enemy: EnemyManager
// finds it by id and takes it out of the container, and GoldManager drops gold at the stored
// position.
void Enemy::on_death_timer_tick() {
	set_visible(false);
	GDUtil::emit_signal(signal_carrier_, GlobalSignalCarrier::SIGNAL_ENEMY_DIED, id_, death_position_);
	queue_free();
}

// Needs a target, which _physics_process makes sure of. Returns the direction to it with length 1,
// or zero when both are at the same place. On the mirroring below: an enemy at x 2 with its target
// at x 5 looks at x 2 * 2 - 5 = -1.
godot::Vector3 Enemy::turn_toward_target() {
	const godot::Vector3 position = get_global_position();
	const godot::Vector3 target = target_player_->get_global_position();
	// The target mirrored through the enemy on the horizontal plane: looking
	// there points -Z away from the target and so +Z, the model's front, at it.
	const godot::Vector3 look_point(2 * position.x - target.x, position.y, 2 * position.z - target.z);
	// Far enough out (a peer's reported place), doubling a coordinate leaves
	// the float's range: looking at infinity would leave no finite basis.
	if (look_point.is_finite() && !get_global_transform().origin.is_equal_approx(look_point)) {
		// Also skipped when the target is straight above, below or on the enemy: the mirrored
		// point is then the enemy's own origin, which gives look_at no direction.
		look_at(look_point, UP, false);
	}
	return (target - position).normalized();
}

void Enemy::play_animation_if_present(const char *p_name) {
	// A missing player or animation is passed over, so the attack or death goes on without it.
	if (animation_player_ != nullptr && animation_player_->has_animation(p_name)) {
		animation_player_->play(p_name, -1, 1.0, false);
	}
}

void Enemy::_process(double /*p_delta*/) {
	if (GDUtil::is_editor_mode()) {
		return;
	}
	if (animation_player_ != nullptr && !animation_player_->is_playing()) {
		// Walking resumes by itself once another animation, such as an attack, has run out.
		animation_player_->play(MOVE_ANIMATION, -1, 1.0, false);
	}
}

void Enemy::_physics_process(double /*p_delta*/) {
	godot::Vector3 velocity;
	// Tested first because turn_toward_target uses the target without a check.
	if (target_player_ == nullptr) {
		velocity = godot::Vector3();
	} else if (alive_ && remote_controlled_) {
		const float distance = get_global_position().distance_to(remote_position_);
		// Beyond this distance the copy is put straight at the reported place; hurrying would take
		// too long to close the gap.
		if (distance > REMOTE_JUMP_DISTANCE) {
			set_global_position(remote_position_);
			move_and_slide();
			return;
		}
		// The speed grows with the gap to the reported place: 1 with no gap, 1.5 at half of
		// REMOTE_JUMP_DISTANCE and 2 at the full distance.
		velocity = turn_toward_target() * (1 + distance / REMOTE_JUMP_DISTANCE);
	} else if (!alive_) {
		velocity = death_velocity_;
	} else {
		// The direction has length 1, so an enemy run locally moves at one unit per second.
		velocity = turn_toward_target();
	}
	set_velocity(velocity);
	move_and_slide();
}

// Registration and the scene reference last while the enemy is in the tree. _exit_tree undoes
// both, and a node that enters again gets them again, which _ready would not do.
void Enemy::_enter_tree() {
	if (!GDUtil::is_editor_mode()) {
		coordinator_ = get_node<GameSyncCoordinator>(COORDINATOR_PATH);
		if (coordinator_ != nullptr) {
			coordinator_->register_sync(this);
		}
	}
	damage_indicator_scene_ =
			godot::ResourceLoader::get_singleton()->load(DAMAGE_INDICATOR_SCENE, "", godot::ResourceLoader::CACHE_MODE_REUSE);
}

void Enemy::_exit_tree() {
	damage_indicator_scene_.unref();
	if (!GDUtil::is_editor_mode() && coordinator_ != nullptr) {
		// Has to happen before the node is freed, or the coordinator could be left with a pointer
		// to a deleted enemy.
		coordinator_->unregister_sync(this);
	}
}

void Enemy::_ready() {
	animation_player_ = animation_player_path_.is_empty() ? get_node<godot::AnimationPlayer>("AnimationPlayer")
														  : get_node<godot::AnimationPlayer>(animation_player_path_);
	critical_hit_area_ = godot::Object::cast_to<godot::Node3D>(get_node_or_null("CriticalHitArea"));
	death_timer_ = get_node<godot::Timer>("DeathTimer");

	if (GDUtil::connect(death_timer_, "timeout", godot::Callable(this, DEATH_TIMER_HANDLER), 0)) {
		// One shot, so that the death is announced once. The wait below matches the death
		// animation, so the body vanishes as it ends; without that animation the timer keeps the
		// wait time from its scene.
		death_timer_->set_one_shot(true);
		if (animation_player_ != nullptr && animation_player_->has_animation(DEATH_ANIMATION)) {
			death_timer_->set_wait_time(animation_player_->get_animation(DEATH_ANIMATION)->get_length());
		}
	}

	if (GDUtil::is_editor_mode()) {
		remote_controlled_ = false;
		return;
	}
	signal_carrier_ = get_node<GlobalSignalCarrier>(SIGNAL_CARRIER_PATH);
	game_state_ = get_node<GameSessionData>(SESSION_DATA_PATH);
	// Peers other than the lobby owner follow reported positions. Without session data the enemy
	// runs on its own.
	remote_controlled_ = game_state_ != nullptr && !game_state_->is_lobby_owner();
}
