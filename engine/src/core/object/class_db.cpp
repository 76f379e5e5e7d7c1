/*
 * Keeps the process-wide table of classes and answers questions about it: which classes exist,
 * what they inherit, and which methods, signals and properties they have. Registration takes the
 * registry's exclusive lock, queries share it, and helpers ending in _locked expect the caller to
 * hold it. A class must be registered after its parent, and accessors bound before a property
 * names them. Classes registered between initialize() and end_initialize() carry that level, and
 * deinitialize() removes them by it. The functions in namespace standin copy entries into plain
 * records.
 */
#include <godot_cpp/classes/animation.hpp>
#include <godot_cpp/classes/animation_library.hpp>
#include <godot_cpp/classes/animation_mixer.hpp>
#include <godot_cpp/classes/animation_player.hpp>
#include <godot_cpp/classes/area2d.hpp>
#include <godot_cpp/classes/area3d.hpp>
#include <godot_cpp/classes/base_button.hpp>
#include <godot_cpp/classes/box_mesh.hpp>
#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/classes/capsule_shape3d.hpp>
#include <godot_cpp/classes/character_body3d.hpp>
#include <godot_cpp/classes/check_button.hpp>
#include <godot_cpp/classes/collision_object2d.hpp>
#include <godot_cpp/classes/color_rect.hpp>
#include <godot_cpp/classes/collision_object3d.hpp>
#include <godot_cpp/classes/collision_shape2d.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/compressed_texture2d.hpp>
#include <godot_cpp/classes/config_file.hpp>
#include <godot_cpp/classes/container.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/engine.hpp>
#include <godot_cpp/classes/file_access.hpp>
#include <godot_cpp/classes/geometry_instance3d.hpp>
#include <godot_cpp/classes/h_slider.hpp>
#include <godot_cpp/classes/input.hpp>
#include <godot_cpp/classes/canvas_layer.hpp>
#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/input_event_action.hpp>
#include <godot_cpp/classes/input_event_from_window.hpp>
#include <godot_cpp/classes/input_event_key.hpp>
#include <godot_cpp/classes/input_event_mouse_button.hpp>
#include <godot_cpp/classes/input_event_mouse_motion.hpp>
#include <godot_cpp/classes/input_event_screen_drag.hpp>
#include <godot_cpp/classes/input_event_screen_touch.hpp>
#include <godot_cpp/classes/input_event_with_modifiers.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/kinematic_collision3d.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/label3d.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/mesh.hpp>
#include <godot_cpp/classes/mesh_instance3d.hpp>
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/node2d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/main_loop.hpp>
#include <godot_cpp/classes/os.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/physics_body3d.hpp>
#include <godot_cpp/classes/primitive_mesh.hpp>
#include <godot_cpp/classes/progress_bar.hpp>
#include <godot_cpp/classes/range.hpp>
#include <godot_cpp/classes/rectangle_shape2d.hpp>
#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/rigid_body3d.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/scroll_bar.hpp>
#include <godot_cpp/classes/scroll_container.hpp>
#include <godot_cpp/classes/shape2d.hpp>
#include <godot_cpp/classes/shape3d.hpp>
#include <godot_cpp/classes/slider.hpp>
#include <godot_cpp/classes/sphere_mesh.hpp>
#include <godot_cpp/classes/sphere_shape3d.hpp>
#include <godot_cpp/classes/sprite2d.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/classes/texture.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/v_scroll_bar.hpp>
#include <godot_cpp/classes/timer.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/classes/visual_instance3d.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/class_db_inspector.hpp>

#include "core/object/class_registry.hpp"
#include "core/io/engine_log.hpp"

#include <algorithm>
#include <mutex>

namespace godot {

MethodBind::~MethodBind() = default;

namespace internal {

// Created on first use, so the static initialiser engine_classes_registered can reach it whatever
// the order of initialisation. Nothing deletes the registry, so code running in static destructors
// can still use it.
ClassRegistry &class_registry() {
	static ClassRegistry *registry = new ClassRegistry(); // lives until the process ends
	return *registry;
}

// Returns a pointer into the map, or null for an unregistered name. Inserting other classes does
// not move an unordered_map's elements, but deinitialize() erases them, so do not use the pointer
// after releasing the lock.
const ClassEntry *find_class_locked(const ClassRegistry &p_registry, const StringName &p_class) {
	auto it = p_registry.classes.find(p_class);
	return it != p_registry.classes.end() ? &it->second : nullptr;
}

// Walks from the class up through its parents by name and returns the first match, so a method
// bound on a derived class hides one of the same name further up. For Timer the order is Timer,
// Node, Object. The walk stops when a parent name has no entry, which is how it ends after Object,
// whose entry sets no parent.
MethodBind *find_method_locked(const ClassRegistry &p_registry, const StringName &p_class, const StringName &p_method) {
	for (const ClassEntry *entry = find_class_locked(p_registry, p_class); entry != nullptr;
			entry = find_class_locked(p_registry, entry->registration.parent)) {
		auto it = entry->methods_by_name.find(p_method);
		if (it != entry->methods_by_name.end()) {
			return it->second;
		}
	}
	return nullptr;
}

const MethodInfo *find_signal_locked(const ClassRegistry &p_registry, const StringName &p_class, const StringName &p_signal) {
	for (const ClassEntry *entry = find_class_locked(p_registry, p_class); entry != nullptr;
			entry = find_class_locked(p_registry, entry->registration.parent)) {
		for (const MethodInfo &signal : entry->signals) {
			if (signal.name == p_signal) {
				return &signal;
			}
		}
	}
	return nullptr;
}

// Object::set() and Object::get() find their accessor names here. A later add_property() may move
// the entry, so copy what is needed before releasing the lock.
const PropertyEntry *find_property_locked(const ClassRegistry &p_registry, const StringName &p_class, const StringName &p_property) {
	for (const ClassEntry *entry = find_class_locked(p_registry, p_class); entry != nullptr;
			entry = find_class_locked(p_registry, entry->registration.parent)) {
		for (const PropertyEntry &property : entry->properties) {
			if (property.info.name == p_property) {
				return &property;
			}
		}
	}
	return nullptr;
}

void register_engine_classes() {
	static std::once_flag once;
	std::call_once(once, [] {
		ClassRegistry &registry = class_registry();
		{
			// Object is entered by hand because _register_class_info() refuses a class whose
			// parent is not in the table, and Object has none. The block releases the lock before
			// the register_class calls, which need the same mutex; std::shared_mutex is not
			// recursive, so holding it any longer could deadlock.
			std::unique_lock lock(registry.mutex);
			ClassEntry object;
			object.registration.name = Object::get_class_static();
			registry.order.push_back(object.registration.name);
			registry.classes.emplace(object.registration.name, std::move(object));
			// With -1 here, the classes below are stored as engine classes, which deinitialize()
			// leaves alone.
			registry.current_level = -1;
		}
		// The order of these lines matters: a class whose parent is not yet in the table is logged
		// and skipped, so a new class goes below the line of its parent.
		ClassDB::register_class<RefCounted>();
		ClassDB::register_abstract_class<InputEvent>();
		ClassDB::register_abstract_class<InputEventFromWindow>();
		ClassDB::register_abstract_class<InputEventWithModifiers>();
		ClassDB::register_class<InputEventKey>();
		ClassDB::register_class<InputEventScreenTouch>();
		ClassDB::register_class<InputEventScreenDrag>();
		ClassDB::register_abstract_class<InputEventMouse>();
		ClassDB::register_class<InputEventMouseButton>();
		ClassDB::register_class<InputEventMouseMotion>();
		ClassDB::register_class<InputEventAction>();
		ClassDB::register_abstract_class<InputMap>();
		ClassDB::register_abstract_class<Input>();
		ClassDB::register_abstract_class<OS>();
		ClassDB::register_class<Node>();
		ClassDB::register_class<Viewport>();
		ClassDB::register_class<Window>();
		ClassDB::register_class<Timer>();
		ClassDB::register_class<MainLoop>();
		ClassDB::register_class<SceneTree>();
		ClassDB::register_abstract_class<Engine>();
		ClassDB::register_abstract_class<FileAccess>();
		ClassDB::register_class<ConfigFile>();
		ClassDB::register_class<Node3D>();
		ClassDB::register_abstract_class<CollisionObject3D>();
		ClassDB::register_abstract_class<PhysicsBody3D>();
		ClassDB::register_class<StaticBody3D>();
		ClassDB::register_class<CharacterBody3D>();
		ClassDB::register_class<RigidBody3D>();
		ClassDB::register_class<Area3D>();
		ClassDB::register_class<CollisionShape3D>();
		ClassDB::register_class<KinematicCollision3D>();
		ClassDB::register_class<Camera3D>();
		ClassDB::register_class<VisualInstance3D>();
		ClassDB::register_class<GeometryInstance3D>();
		ClassDB::register_class<Label3D>();
		ClassDB::register_class<MeshInstance3D>();
		// In godot-cpp the true argument marks the class as virtual, which makes instantiate()
		// refuse it, while a subclass such as AnimationPlayer can still be created.
		ClassDB::register_class<AnimationMixer>(true);
		ClassDB::register_class<AnimationPlayer>();
		ClassDB::register_class<Resource>();
		ClassDB::register_abstract_class<Shape3D>();
		ClassDB::register_class<SphereShape3D>();
		ClassDB::register_class<CapsuleShape3D>();
		ClassDB::register_class<BoxShape3D>();
		ClassDB::register_class<PackedScene>();
		ClassDB::register_class<Animation>();
		ClassDB::register_class<AnimationLibrary>();
		ClassDB::register_class<Mesh>(true);
		ClassDB::register_class<PrimitiveMesh>(true);
		ClassDB::register_class<BoxMesh>();
		ClassDB::register_class<SphereMesh>();
		ClassDB::register_abstract_class<Texture>();
		ClassDB::register_class<Texture2D>();
		ClassDB::register_class<CompressedTexture2D>();
		ClassDB::register_abstract_class<ResourceLoader>();
		ClassDB::register_abstract_class<CanvasItem>();
		ClassDB::register_class<CanvasLayer>();
		ClassDB::register_class<Control>();
		ClassDB::register_class<Label>();
		ClassDB::register_class<TextureRect>();
		ClassDB::register_class<Range>();
		ClassDB::register_class<ProgressBar>();
		ClassDB::register_class<Node2D>();
		ClassDB::register_abstract_class<CollisionObject2D>();
		ClassDB::register_class<Area2D>();
		ClassDB::register_class<CollisionShape2D>();
		ClassDB::register_abstract_class<Shape2D>();
		ClassDB::register_class<RectangleShape2D>();
		ClassDB::register_class<Sprite2D>();
		ClassDB::register_abstract_class<Slider>();
		ClassDB::register_class<HSlider>();
		ClassDB::register_abstract_class<BaseButton>();
		ClassDB::register_class<Button>();
		ClassDB::register_class<LineEdit>();
		ClassDB::register_class<ItemList>();
		ClassDB::register_class<Container>();
		ClassDB::register_class<ScrollContainer>();
		ClassDB::register_abstract_class<ScrollBar>();
		ClassDB::register_class<VScrollBar>();
		ClassDB::register_class<CheckButton>();
		ClassDB::register_class<OptionButton>();
		ClassDB::register_class<ColorRect>();
	});
}

namespace {
// The engine's classes exist before any library is loaded.
const bool engine_classes_registered = (register_engine_classes(), true);
} // namespace

} // namespace internal

// Adds the class under the level now in force. With current_level at 2 it is stored with
// is_extension true and level 2; with -1 it is an engine class. Both refusals are logged and leave
// the table unchanged, and the caller gets no return value to check.
void ClassDB::_register_class_info(const ClassRegistration &p_registration) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::unique_lock lock(registry.mutex);
	if (registry.classes.count(p_registration.name) != 0) {
		standin::log_engine_error("Class '" + standin::utf8(p_registration.name) + "' is already registered.");
		return;
	}
	// Without this check, a walk from the new class would stop at the gap and miss inherited
	// methods and signals.
	if (registry.classes.count(p_registration.parent) == 0) {
		standin::log_engine_error("Attempt to register class '" + standin::utf8(p_registration.name) +
				"', which inherits from unknown class '" + standin::utf8(p_registration.parent) + "'.");
		return;
	}
	internal::ClassEntry entry;
	entry.registration = p_registration;
	entry.is_extension = registry.current_level >= 0;
	entry.level = registry.current_level;
	// order and classes change together under the exclusive lock; registered_classes() relies on
	// each name in order having an entry.
	registry.order.push_back(p_registration.name);
	registry.classes.emplace(p_registration.name, std::move(entry));
}

void ClassDB::_finish_class_registration(const StringName &) {}

// Takes ownership of p_bind at once: on success it moves into the class entry, and on each failing
// path the unique_ptr deletes it and null is returned. The class is the one the bind itself
// reports. Callers may use the returned pointer but must not delete it.
MethodBind *ClassDB::_bind_method(const MethodDefinition &p_definition, MethodBind *p_bind) {
	std::unique_ptr<MethodBind> bind(p_bind);
	internal::ClassRegistry &registry = internal::class_registry();
	std::unique_lock lock(registry.mutex);
	auto it = registry.classes.find(bind->get_instance_class());
	if (it == registry.classes.end()) {
		standin::log_engine_error("Class '" + standin::utf8(bind->get_instance_class()) +
				"' is not registered; cannot bind method '" + standin::utf8(p_definition.name) + "'.");
		return nullptr;
	}
	internal::ClassEntry &entry = it->second;
	// The class's own methods alone are checked, so a derived class may bind a name its parent
	// already has; find_method_locked() then returns the derived one.
	if (entry.methods_by_name.count(p_definition.name) != 0) {
		standin::log_engine_error("Binding duplicate method: " + standin::utf8(bind->get_instance_class()) + "::" +
				standin::utf8(p_definition.name) + ".");
		return nullptr;
	}
	// Fewer names than parameters are accepted, more are not: for a method with two parameters,
	// one name passes and three are refused.
	if (static_cast<int>(p_definition.args.size()) > bind->get_argument_count()) {
		standin::log_engine_error("Method definition of " + standin::utf8(bind->get_instance_class()) + "::" +
				standin::utf8(p_definition.name) + " provides more arguments than the method actually has.");
		return nullptr;
	}
	bind->set_name(p_definition.name);
	bind->set_argument_names(p_definition.args);
	// The raw pointer is taken before the move, which leaves bind empty. methods owns the bind and
	// keeps the binding order; methods_by_name holds a plain pointer for lookup, so both must be
	// filled together.
	MethodBind *raw = bind.get();
	entry.methods_by_name.emplace(p_definition.name, raw);
	entry.methods.push_back(std::move(bind));
	return raw;
}

// The class must already be registered. The duplicate test follows the inheritance chain, so a
// class cannot declare a signal its parent already has, unlike methods, which are checked within
// the class alone.
void ClassDB::add_signal(const StringName &p_class, const MethodInfo &p_signal) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::unique_lock lock(registry.mutex);
	auto it = registry.classes.find(p_class);
	if (it == registry.classes.end()) {
		standin::log_engine_error("Class '" + standin::utf8(p_class) + "' is not registered; cannot add signal '" +
				standin::utf8(p_signal.name) + "'.");
		return;
	}
	if (internal::find_signal_locked(registry, p_class, p_signal.name) != nullptr) {
		standin::log_engine_error("Class '" + standin::utf8(p_class) + "' already has signal '" + standin::utf8(p_signal.name) + "'.");
		return;
	}
	it->second.signals.push_back(p_signal);
}

// Stores the accessor names, not the binds; Object::set() and Object::get() call them by name.
// Accessors have to be bound first, on this class or a parent, or the property is refused. An
// empty name skips its check, which allows a property without a setter or without a getter.
void ClassDB::add_property(const StringName &p_class, const PropertyInfo &p_property, const StringName &p_setter,
		const StringName &p_getter, int p_index) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::unique_lock lock(registry.mutex);
	auto it = registry.classes.find(p_class);
	if (it == registry.classes.end()) {
		standin::log_engine_error("Class '" + standin::utf8(p_class) + "' is not registered; cannot add property '" +
				standin::utf8(p_property.name) + "'.");
		return;
	}
	if (!p_setter.is_empty() && internal::find_method_locked(registry, p_class, p_setter) == nullptr) {
		standin::log_engine_error("Invalid setter '" + standin::utf8(p_class) + "::" + standin::utf8(p_setter) + "' for property '" +
				standin::utf8(p_property.name) + "'.");
		return;
	}
	if (!p_getter.is_empty() && internal::find_method_locked(registry, p_class, p_getter) == nullptr) {
		standin::log_engine_error("Invalid getter '" + standin::utf8(p_class) + "::" + standin::utf8(p_getter) + "' for property '" +
				standin::utf8(p_property.name) + "'.");
		return;
	}
	it->second.properties.push_back(internal::PropertyEntry{ p_property, p_setter, p_getter, p_index });
}

bool ClassDB::class_exists(const StringName &p_class) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::shared_lock lock(registry.mutex);
	return internal::find_class_locked(registry, p_class) != nullptr;
}

// A class counts as its own parent: Timer against Timer is true on the first step, Timer against
// Node on the second. An unknown class gives false. Object::is_class() depends on this.
bool ClassDB::is_parent_class(const StringName &p_class, const StringName &p_inherits) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::shared_lock lock(registry.mutex);
	for (const internal::ClassEntry *entry = internal::find_class_locked(registry, p_class); entry != nullptr;
			entry = internal::find_class_locked(registry, entry->registration.parent)) {
		if (entry->registration.name == p_inherits) {
			return true;
		}
	}
	return false;
}

StringName ClassDB::get_parent_class(const StringName &p_class) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::shared_lock lock(registry.mutex);
	const internal::ClassEntry *entry = internal::find_class_locked(registry, p_class);
	return entry != nullptr ? entry->registration.parent : StringName();
}

// Unknown, virtual and abstract classes, and those without a create function, are logged and give
// a nil Variant.
Variant ClassDB::instantiate(const StringName &p_class) {
	CreateFunction create = nullptr;
	{
		internal::ClassRegistry &registry = internal::class_registry();
		std::shared_lock lock(registry.mutex);
		const internal::ClassEntry *entry = internal::find_class_locked(registry, p_class);
		if (entry == nullptr) {
			standin::log_engine_error("Cannot instantiate unknown class '" + standin::utf8(p_class) + "'.");
			return Variant();
		}
		if (entry->registration.is_virtual || entry->registration.is_abstract || entry->registration.create == nullptr) {
			standin::log_engine_error("Class '" + standin::utf8(p_class) + "' cannot be instantiated.");
			return Variant();
		}
		// The function pointer is copied out so that create() runs with the lock released. A
		// constructor may then use ClassDB, even the calls that need the exclusive lock.
		create = entry->registration.create;
	}
	return Variant(create());
}

// With p_no_inheritance the class's own bindings alone count; otherwise a method bound on a parent
// is enough.
bool ClassDB::class_has_method(const StringName &p_class, const StringName &p_method, bool p_no_inheritance) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::shared_lock lock(registry.mutex);
	if (p_no_inheritance) {
		const internal::ClassEntry *entry = internal::find_class_locked(registry, p_class);
		return entry != nullptr && entry->methods_by_name.count(p_method) != 0;
	}
	return internal::find_method_locked(registry, p_class, p_method) != nullptr;
}

bool ClassDB::class_has_signal(const StringName &p_class, const StringName &p_signal) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::shared_lock lock(registry.mutex);
	return internal::find_signal_locked(registry, p_class, p_signal) != nullptr;
}

// Object::callp() gets the bind to run from here. The lock is released on return, so the pointer
// is good until deinitialize() removes the class that owns the bind. Null means that no class in
// the chain has the method.
MethodBind *ClassDB::get_method(const StringName &p_class, const StringName &p_method) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::shared_lock lock(registry.mutex);
	return internal::find_method_locked(registry, p_class, p_method);
}

// Sets the level that _register_class_info() stamps on new classes. It stays in force until
// end_initialize() or deinitialize() puts -1 back, or another initialize() replaces it.
void ClassDB::initialize(GDExtensionInitializationLevel p_level) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::unique_lock lock(registry.mutex);
	registry.current_level = p_level;
}

void ClassDB::end_initialize() {
	internal::ClassRegistry &registry = internal::class_registry();
	std::unique_lock lock(registry.mutex);
	registry.current_level = -1;
}

// Erasing an entry destroys its method binds too. Engine classes stay whatever level is passed,
// because is_extension is false for them.
void ClassDB::deinitialize(GDExtensionInitializationLevel p_level) {
	internal::ClassRegistry &registry = internal::class_registry();
	std::unique_lock lock(registry.mutex);
	// Unregister the classes of that level, the most recent first.
	for (auto it = registry.order.rbegin(); it != registry.order.rend();) {
		auto entry = registry.classes.find(*it);
		if (entry != registry.classes.end() && entry->second.is_extension && entry->second.level == p_level) {
			registry.classes.erase(entry);
			// A reverse iterator refers to the element before its base, so std::next(it).base() is
			// the forward iterator to *it. erase() returns the position after the removed name,
			// and reversing that gives the name before it. With order Object, Node, First, Second
			// and the loop at Second, Second goes and the loop continues at First.
			it = std::make_reverse_iterator(registry.order.erase(std::next(it).base()));
		} else {
			++it;
		}
	}
	registry.current_level = -1;
}

} // namespace godot

namespace standin {

namespace {

// Copies one entry into plain strings and numbers, so the result stays usable after the lock is
// released. The caller holds the registry lock. Inherited methods, signals and properties are not
// included; they are in the parent's record.
ClassRecord to_record(const godot::internal::ClassEntry &p_entry) {
	ClassRecord record;
	record.name = standin::utf8(p_entry.registration.name);
	record.parent = standin::utf8(p_entry.registration.parent);
	record.is_virtual = p_entry.registration.is_virtual;
	record.is_exposed = p_entry.registration.is_exposed;
	record.is_runtime = p_entry.registration.is_runtime;
	record.is_abstract = p_entry.registration.is_abstract;
	record.is_extension = p_entry.is_extension;
	record.level = p_entry.level;
	record.virtual_overrides = p_entry.registration.virtual_overrides;
	for (const auto &method : p_entry.methods) {
		MethodRecord m;
		m.name = standin::utf8(method->get_name());
		for (const godot::StringName &arg : method->get_argument_names()) {
			m.argument_names.push_back(standin::utf8(arg));
		}
		// This can be larger than the number of names above, because _bind_method() accepts a
		// definition that names fewer arguments than the method has.
		m.argument_count = method->get_argument_count();
		record.methods.push_back(std::move(m));
	}
	for (const godot::MethodInfo &signal : p_entry.signals) {
		SignalRecord s;
		s.name = standin::utf8(signal.name);
		for (const godot::PropertyInfo &arg : signal.arguments) {
			s.arguments.push_back(ArgumentRecord{ static_cast<int>(arg.type), standin::utf8(arg.name) });
		}
		record.signals.push_back(std::move(s));
	}
	for (const godot::internal::PropertyEntry &property : p_entry.properties) {
		record.properties.push_back(PropertyRecord{ standin::utf8(property.info.name), static_cast<int>(property.info.type),
				standin::utf8(property.setter), standin::utf8(property.getter), property.info.hint,
				standin::utf8(property.info.hint_string), property.info.usage, standin::utf8(property.info.class_name) });
	}
	return record;
}

} // namespace

// Lists the classes in registration order, which the hash map alone could not give. The shared
// lock covers the whole copy, so the list shows one consistent state of the registry.
std::vector<ClassRecord> registered_classes() {
	godot::internal::ClassRegistry &registry = godot::internal::class_registry();
	std::shared_lock lock(registry.mutex);
	std::vector<ClassRecord> records;
	for (const godot::StringName &name : registry.order) {
		records.push_back(to_record(registry.classes.at(name)));
	}
	return records;
}

// Filters the finished copies, so the lock is no longer needed. remove_if() keeps the order of the
// records that remain: from Object, Node, Player, with Player from a library, Player alone is
// left.
std::vector<ClassRecord> extension_classes() {
	std::vector<ClassRecord> records = registered_classes();
	records.erase(std::remove_if(records.begin(), records.end(), [](const ClassRecord &r) { return !r.is_extension; }),
			records.end());
	return records;
}

// The record is built while the lock is held because to_record() reads through the entry pointer.
// An unknown name gives a default-constructed ClassRecord.
ClassRecord find_class(const std::string &p_name) {
	godot::internal::ClassRegistry &registry = godot::internal::class_registry();
	std::shared_lock lock(registry.mutex);
	const godot::internal::ClassEntry *entry = godot::internal::find_class_locked(registry, godot::String::utf8(p_name.c_str()));
	return entry != nullptr ? to_record(*entry) : ClassRecord();
}

} // namespace standin
