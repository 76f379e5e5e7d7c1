/*
 * Drops a spear that stays above one enemy and kills at most one on contact. While it falls, each
 * physics step moves it over the target's hit point; touching the island ends that tracking and
 * starts the timer whose timeout frees the spear. The target is kept as an instance id, so each
 * query looks the enemy up again. The id has to be set before the node enters the tree, because
 * that is where the node is named after it.
 */
#include "assets/combat/falling_spear.hpp"

#include "assets/enemies/enemy.hpp"
#include "util/function_name_resolver.hpp"
#include "util/gd_util.hpp"

#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/object.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/string.hpp>
#include <godot_cpp/variant/vector3.hpp>

namespace {

const char *const DESTROY_TIMER_TIMEOUT_HANDLER =
		FunctionNameResolver::resolve<FallingSpear, &FallingSpear::destroy_timer_timeout>();
const char *const ON_COLLISION_HANDLER = FunctionNameResolver::resolve<FallingSpear, &FallingSpear::on_collision>();

// The next id of a locally dropped spear; main thread only, never reset.
int64_t next_spear_id = 1;

} // namespace

void FallingSpear::_bind_methods() {
	godot::ClassDB::bind_method(godot::D_METHOD(DESTROY_TIMER_TIMEOUT_HANDLER), &FallingSpear::destroy_timer_timeout);
	godot::ClassDB::bind_method(godot::D_METHOD(ON_COLLISION_HANDLER, "body"), &FallingSpear::on_collision);
}

void FallingSpear::auto_assign_id() {
	set_spear_id(next_spear_id++);
}

void FallingSpear::set_spear_id(int64_t p_id) {
	spear_id_ = p_id;
	set_name(godot::String::num_int64(p_id));
}

int64_t FallingSpear::get_spear_id() const {
	return spear_id_;
}

Enemy *FallingSpear::target_enemy() const {
	if (target_enemy_instance_ == 0) {
		return nullptr;
	}
	// Null once the enemy has been freed, whatever told the spear.
	return godot::Object::cast_to<Enemy>(godot::ObjectDB::get_instance(target_enemy_instance_));
}

void FallingSpear::set_target_enemy(Enemy *p_enemy) {
	target_enemy_instance_ = p_enemy == nullptr ? 0 : p_enemy->get_instance_id();
}

bool FallingSpear::has_target_enemy() const {
	return target_enemy() != nullptr;
}

// Returns 0 when there is no target, so a caller comparing ids should ask has_target_enemy first;
// otherwise the 0 could match an id that was passed in.
int64_t FallingSpear::get_target_enemy_id() const {
	const Enemy *enemy = target_enemy();
	return enemy == nullptr ? 0 : enemy->get_id();
}

void FallingSpear::reset_target_enemy() {
	target_enemy_instance_ = 0;
}

bool FallingSpear::is_falling() const {
	return falling_;
}

bool FallingSpear::is_hit_ground() const {
	return !falling_;
}

void FallingSpear::destroy_timer_timeout() {
	queue_free();
}

void FallingSpear::on_collision(godot::Node *p_body) {
	if (p_body == nullptr) {
		return;
	}
	if (godot::String(p_body->get_name()) == ISLAND_NAME) {
		if (destroy_timer_ != nullptr) {
			// A negative time makes the timer run with its own wait time.
			destroy_timer_->start(-1.0);
		}
		falling_ = false;
		return;
	}
	Enemy *enemy = godot::Object::cast_to<Enemy>(p_body);
	// One kill per spear. falling_ is not asked here, so a spear that has landed without a kill
	// can still kill until it is freed.
	if (enemy == nullptr || has_killed_) {
		return;
	}
	// die returns false for an enemy that is already dead; the spear is then not spent and may
	// kill another one.
	if (enemy->die(true)) {
		set_collision_layer(SPENT_COLLISION_LAYER);
		set_collision_mask(SPENT_COLLISION_MASK);
		// Has to come after die, which replaces the enemy's whole collision mask and would
		// overwrite this bit.
		enemy->set_collision_mask_value(ENEMY_MASK_LAYER_OFF_ON_KILL, false);
		has_killed_ = true;
	}
}

void FallingSpear::_process(double /*p_delta*/) {}

void FallingSpear::_physics_process(double /*p_delta*/) {
	if (!falling_) {
		return;
	}
	const Enemy *enemy = target_enemy();
	if (enemy == nullptr) {
		return;
	}
	// Straight above the hit point; the height is left to the fall.
	const godot::Vector3 hit_point = enemy->get_critical_hit_area();
	const godot::Vector3 position = get_global_position();
	// With the hit point at (4, 2, 7) and the spear at (1, 15, 1), the spear goes to (4, 15, 7).
	set_global_position(godot::Vector3(hit_point.x, position.y, hit_point.z));
}

void FallingSpear::_enter_tree() {
	set_name(godot::String::num_int64(spear_id_));
}

void FallingSpear::_exit_tree() {}

void FallingSpear::_ready() {
	destroy_timer_ = get_node<godot::Timer>("DestroyTimer");
	GDUtil::connect(destroy_timer_, "timeout", godot::Callable(this, DESTROY_TIMER_TIMEOUT_HANDLER), 0);
	GDUtil::connect(this, "body_entered", godot::Callable(this, ON_COLLISION_HANDLER), 0);
	set_process(false);
	set_process_input(false);
}
