/*
 * Connects a native library's entry function to the engine's initialisation levels. Each
 * InitObject gets its own InitData, in which the library stores its callbacks and minimum level;
 * init() then checks the engine's version and fills in the GDExtensionInitialization. The engine
 * later calls initialize_level and deinitialize_level with that InitData as user data. The minimum
 * level must be set before init(), which copies it, while the callbacks are looked up at each
 * level call.
 */
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/godot.hpp>

#include "core/io/engine_log.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace godot {

struct GDExtensionBinding::InitData {
	GDExtensionBinding::Callback init_callback = nullptr;
	GDExtensionBinding::Callback terminate_callback = nullptr;
	ModuleInitializationLevel minimum_level = MODULE_INITIALIZATION_LEVEL_CORE;
};

namespace {

// The initialisation data of every library the process loaded; kept for the
// whole run because the engine may initialise and deinitialise a library's
// levels at any time until it exits.
std::mutex init_data_mutex;
std::vector<std::unique_ptr<GDExtensionBinding::InitData>> &init_data_list() {
	// Allocated once and not destroyed, so the user data pointers stay valid even during static
	// destruction.
	static auto *list = new std::vector<std::unique_ptr<GDExtensionBinding::InitData>>();
	return *list;
}

GDExtensionBinding::InitData *new_init_data() {
	std::lock_guard<std::mutex> lock(init_data_mutex);
	init_data_list().push_back(std::make_unique<GDExtensionBinding::InitData>());
	// The vector may move its unique_ptrs as it grows, but each InitData keeps its heap address,
	// so the raw pointer stays good.
	return init_data_list().back().get();
}

} // namespace

GDExtensionBinding::InitObject::InitObject(GDExtensionInterfaceGetProcAddress p_get_proc_address,
		GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization) :
		get_proc_address_(p_get_proc_address),
		library_(p_library),
		initialization_(r_initialization),
		init_data_(new_init_data()) {}

GDExtensionBinding::InitObject::~InitObject() = default;

void GDExtensionBinding::InitObject::register_initializer(Callback p_init) const {
	init_data_->init_callback = p_init;
}

void GDExtensionBinding::InitObject::register_terminator(Callback p_terminate) const {
	init_data_->terminate_callback = p_terminate;
}

void GDExtensionBinding::InitObject::set_minimum_library_initialization_level(ModuleInitializationLevel p_level) const {
	init_data_->minimum_level = p_level;
}

GDExtensionBool GDExtensionBinding::InitObject::init() const {
	// Every failing return comes before the first write to initialization_, so a refused load
	// leaves that structure untouched.
	if (get_proc_address_ == nullptr || initialization_ == nullptr || library_ == nullptr) {
		standin::log_engine_error("GDExtension initialization called without the engine's interface.");
		return false;
	}
	auto get_version = reinterpret_cast<GDExtensionInterfaceGetGodotVersion>(get_proc_address_("get_godot_version"));
	if (get_version == nullptr) {
		standin::log_engine_error("Unable to load GDExtension interface function get_godot_version().");
		return false;
	}
	GDExtensionGodotVersion version{};
	get_version(&version);
	// Major, minor and patch are compared in that order, a lower part counting only when the
	// higher ones are equal. With an API version of 4.3.0, an engine 4.2.9 would be refused and
	// 4.4.0 accepted.
	const bool compatible = version.major > API_VERSION_MAJOR ||
			(version.major == API_VERSION_MAJOR &&
					(version.minor > API_VERSION_MINOR ||
							(version.minor == API_VERSION_MINOR && version.patch >= API_VERSION_PATCH)));
	if (!compatible) {
		standin::log_engine_error("Cannot load a GDExtension built for Godot " + std::to_string(API_VERSION_MAJOR) + "." +
				std::to_string(API_VERSION_MINOR) + "." + std::to_string(API_VERSION_PATCH) +
				" using an older version of Godot (" + std::to_string(version.major) + "." + std::to_string(version.minor) +
				"." + std::to_string(version.patch) + ").");
		return false;
	}
	initialization_->initialize = &GDExtensionBinding::initialize_level;
	initialization_->deinitialize = &GDExtensionBinding::deinitialize_level;
	initialization_->minimum_initialization_level = static_cast<GDExtensionInitializationLevel>(init_data_->minimum_level);
	// Comes back as p_userdata, which is how the static level functions find the callbacks of this
	// library.
	initialization_->userdata = init_data_;
	return true;
}

void GDExtensionBinding::initialize_level(void *p_userdata, GDExtensionInitializationLevel p_level) {
	auto *data = static_cast<InitData *>(p_userdata);
	ClassDB::initialize(p_level);
	// A library may leave out either callback; the ClassDB calls for the level are made all the
	// same.
	if (data->init_callback != nullptr) {
		data->init_callback(static_cast<ModuleInitializationLevel>(p_level));
	}
	ClassDB::end_initialize();
}

void GDExtensionBinding::deinitialize_level(void *p_userdata, GDExtensionInitializationLevel p_level) {
	auto *data = static_cast<InitData *>(p_userdata);
	// The reverse of initialisation: the library's callback runs first, and ClassDB closes the
	// level after it.
	if (data->terminate_callback != nullptr) {
		data->terminate_callback(static_cast<ModuleInitializationLevel>(p_level));
	}
	ClassDB::deinitialize(p_level);
}

} // namespace godot
