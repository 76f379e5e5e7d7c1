#include "assets/combat/orbiter.hpp"

#include <godot_cpp/core/class_db.hpp>

namespace {

// Bound under its plain name, unlike the other handlers of the library.
constexpr const char *ON_COLLISION_HANDLER = "on_collision";

} // namespace

void Orbiter::_bind_methods() {
	using godot::ClassDB;
	using godot::D_METHOD;
	using godot::PropertyInfo;
	using godot::Variant;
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

Orbiter::Orbiter() = default;

void Orbiter::set_instance_count(int32_t p_count) {
	instance_count_ = p_count;
}

int32_t Orbiter::get_instance_count() const {
	return instance_count_;
}

void Orbiter::set_orbit_speed(double p_speed) {
	orbit_speed_ = p_speed;
}

double Orbiter::get_orbit_speed() const {
	return orbit_speed_;
}

void Orbiter::set_orbit_radius(double p_radius) {
	orbit_radius_ = p_radius;
}

double Orbiter::get_orbit_radius() const {
	return orbit_radius_;
}

void Orbiter::set_orbit_resource(const godot::Ref<godot::Resource> &p_resource) {
	orbit_resource_ = p_resource;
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

void Orbiter::load_resource_if_not_exists() {}

void Orbiter::update_orbiters() {}

void Orbiter::clear_orbiters() {}

void Orbiter::on_collision(godot::Node3D * /*p_body*/) {}

void Orbiter::_process(double /*p_delta*/) {}

void Orbiter::_physics_process(double /*p_delta*/) {}

void Orbiter::_enter_tree() {}

void Orbiter::_exit_tree() {}

void Orbiter::_ready() {}
