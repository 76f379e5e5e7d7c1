/*
 * Circles copies of a scene around the parent node and kills enemies that the copies touch. The
 * properties are filled in from the scene, then _ready looks for the parent and its camera, loads
 * the scene to copy and makes the copies. From then on _physics_process places each copy anew from
 * the elapsed time, and their collision signals lead to on_collision.
 */
#include "assets/combat/orbiter.hpp"

#include "assets/enemies/enemy.hpp"
#include "util/gd_util.hpp"
#include "util/scene_instance.hpp"

#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/variant/callable.hpp>
#include <godot_cpp/variant/transform3d.hpp>
#include <godot_cpp/variant/vector3.hpp>

#include <cmath>
#include <numbers>

namespace {

// Bound under its plain name, unlike the other handlers of the library.
constexpr const char *ON_COLLISION_HANDLER = "on_collision";

} // namespace

void Orbiter::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	using godot::PropertyInfo;
	using godot::Variant;
	// The names registered here must match the setter and getter names given to ADD_PROPERTY
	// below, which are looked up as text.
	ClassDB::bind_method(D_METHOD("set_instance_count", "count"), &Orbiter::set_instance_count);
	ClassDB::bind_method(D_METHOD("get_instance_count"), &Orbiter::get_instance_count);
	ClassDB::bind_method(D_METHOD("set_orbit_speed", "orbitSpeed"), &Orbiter::set_orbit_speed);
	ClassDB::bind_method(D_METHOD("get_orbit_speed"), &Orbiter::get_orbit_speed);
	ClassDB::bind_method(D_METHOD("set_orbit_radius", "orbitRadius"), &Orbiter::set_orbit_radius);
	ClassDB::bind_method(D_METHOD("get_orbit_radius"), &Orbiter::get_orbit_radius);
	ClassDB::bind_method(D_METHOD("set_orbit_resource", "resource"), &Orbiter::set_orbit_resource);
	ClassDB::bind_method(D_METHOD("get_orbit_resource"), &Orbiter::get_orbit_resource);
	ClassDB::bind_method(D_METHOD("set_is_enabled", "enabled"), &Orbiter::set_is_enabled);
	ClassDB::bind_method(D_METHOD("get_is_enabled"), &Orbiter::is_enabled);
	ClassDB::bind_method(D_METHOD(ON_COLLISION_HANDLER, "body"), &Orbiter::on_collision);

	ADD_PROPERTY(PropertyInfo(Variant::INT, "Instance count"), "set_instance_count", "get_instance_count");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "Orbit speed"), "set_orbit_speed", "get_orbit_speed");
	ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "Orbit radius"), "set_orbit_radius", "get_orbit_radius");
	ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "Orbit resource"), "set_orbit_resource", "get_orbit_resource");
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "Enabled"), "set_is_enabled", "get_is_enabled");
}

Orbiter::Orbiter() {
	load_resource_if_not_exists();
}

// Negative counts become 0. The number is just stored: copies are made in update_orbiters, so a
// later change affects their spacing but not how many there are.
void Orbiter::set_instance_count(int32_t p_count) {
	instance_count_ = p_count < 0 ? 0 : p_count;
}

int32_t Orbiter::get_instance_count() const {
	return instance_count_;
}

// Radians per second, as it is multiplied by the elapsed seconds and added to an angle. Negative
// speeds become 0, so the direction cannot be reversed this way.
void Orbiter::set_orbit_speed(double p_speed) {
	orbit_speed_ = p_speed < 0.0 ? 0.0 : p_speed;
}

double Orbiter::get_orbit_speed() const {
	return orbit_speed_;
}

void Orbiter::set_orbit_radius(double p_radius) {
	orbit_radius_ = p_radius < 0.0 ? 0.0 : p_radius;
}

double Orbiter::get_orbit_radius() const {
	return orbit_radius_;
}

void Orbiter::set_orbit_resource(const godot::Ref<godot::Resource> &p_resource) {
	if (orbit_resource_ != p_resource) {
		orbit_resource_ = p_resource;
	}
}

godot::Ref<godot::Resource> Orbiter::get_orbit_resource() const {
	return orbit_resource_;
}

void Orbiter::set_is_enabled(bool p_enabled) {
	enabled_ = p_enabled;
}

bool Orbiter::is_enabled() const {
	return enabled_;
}

// Does nothing once a scene is loaded or while no resource is set, so it can be called both from
// the constructor and from _ready.
void Orbiter::load_resource_if_not_exists() {
	if (orbit_scene_.is_valid() || orbit_resource_.is_null()) {
		return;
	}
	const godot::Ref<godot::Resource> scene = godot::ResourceLoader::get_singleton()->load(
			orbit_resource_->get_path(), "", godot::ResourceLoader::CACHE_MODE_REUSE);
	// A resource of another type leaves the scene null, and update_orbiters then makes no copies.
	orbit_scene_ = godot::Ref<godot::PackedScene>(godot::Object::cast_to<godot::PackedScene>(scene.ptr()));
}

void Orbiter::update_orbiters() {
	// The old copies go first, so a repeated call replaces them instead of adding a second ring.
	clear_orbiters();
	if (GDUtil::is_editor_mode() || orbit_scene_.is_null()) {
		return;
	}
	for (int32_t i = 0; i < instance_count_; ++i) {
		godot::Node3D *copy = instantiate_as<godot::Node3D>(orbit_scene_);
		if (copy == nullptr) {
			// Not a scene that can orbit; no copies at all.
			return;
		}
		// Copies are children of this node: they move with it and are freed with it, and orbiters_
		// just borrows the pointers.
		add_child(copy);
		GDUtil::connect(copy, "body_entered", godot::Callable(this, ON_COLLISION_HANDLER), 0);
		orbiters_.push_back(copy);
	}
}

void Orbiter::clear_orbiters() {
	for (godot::Node3D *copy : orbiters_) {
		// The nodes live on until the end of the frame, but emptying the list below stops
		// _physics_process from moving them at once.
		copy->queue_free();
	}
	orbiters_.clear();
}

void Orbiter::on_collision(godot::Node3D *p_body) {
	Enemy *enemy = godot::Object::cast_to<Enemy>(p_body);
	// The mask changes just when die reports true, so a body that is not an enemy, or an enemy
	// whose die returns false, keeps its collisions.
	if (enemy != nullptr && enemy->die(true)) {
		enemy->set_collision_mask_value(ENEMY_MASK_LAYER_OFF_ON_KILL, false);
	}
}

void Orbiter::_process(double /*p_delta*/) {}

void Orbiter::_physics_process(double p_delta) {
	// Time is counted even while there is nothing to move. Angles are computed from this total
	// rather than added up per copy, so the gaps between copies do not drift.
	elapsed_ += p_delta;
	if (parent_ == nullptr || orbiters_.empty()) {
		return;
	}
	// The copies inherit the parent's turning. Adding its yaw to the angle cancels that, since a
	// positive yaw lowers the angle measured from x towards z: with the parent at 90 degrees, copy
	// 0 sits at local (0, radius), which the parent's turn carries back to (radius, 0). If the
	// parent holds the current camera the offset is 0 and the ring turns along with it.
	const double yaw_offset = parent_has_current_camera_ ? 0.0 : parent_->get_rotation().y;
	// The count may have been set to 0 after the copies were made: space them
	// by their own number then, rather than divide by zero.
	const size_t spacing = instance_count_ >= 1 ? static_cast<size_t>(instance_count_) : orbiters_.size();
	const godot::Vector3 target = parent_->get_transform().origin;
	for (size_t i = 0; i < orbiters_.size(); ++i) {
		godot::Node3D *copy = orbiters_[i];
		// Spreads the copies evenly over the circle: with four of them, copy 1 starts at 2 * pi /
		// 4, a quarter turn, so x is 0 and z is the radius.
		const double angle = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(spacing) + yaw_offset +
				elapsed_ * orbit_speed_;
		// Starts from the present transform so that the copy's height and scale survive; x and z
		// alone are replaced.
		godot::Transform3D transform = copy->get_transform();
		transform.origin.x = static_cast<float>(orbit_radius_ * std::cos(angle));
		transform.origin.z = static_cast<float>(orbit_radius_ * std::sin(angle));
		copy->set_transform(transform);
		// Facing needs a horizontal direction: a copy on the parent's vertical
		// line (radius 0) keeps its facing.
		const godot::Vector3 offset = target - copy->get_global_position();
		if (!godot::Vector3(offset.x, 0.0f, offset.z).is_zero_approx()) {
			copy->look_at(target, godot::Vector3(0, 1, 0), false);
		}
	}
}

void Orbiter::_enter_tree() {}

void Orbiter::_exit_tree() {}

void Orbiter::_ready() {
	// Null when the parent is not a Node3D; _physics_process then leaves the copies where they
	// are.
	parent_ = get_parent_node_3d();
	parent_has_current_camera_ = false;
	if (parent_ != nullptr) {
		// Looks at direct children alone and just once, so a camera made current after this does
		// not change the way the ring turns.
		for (int32_t i = 0; i < parent_->get_child_count(); ++i) {
			const godot::Camera3D *camera = godot::Object::cast_to<godot::Camera3D>(parent_->get_child(i));
			if (camera != nullptr && camera->is_current()) {
				parent_has_current_camera_ = true;
			}
		}
	}
	// By now the properties saved in the scene have been set, so a resource that the constructor
	// could not see yet is loaded here, before update_orbiters needs it.
	load_resource_if_not_exists();
	update_orbiters();
}
