/*
 * Declares the entry side of an extension library: an InitObject collects the start and stop
 * callbacks and the minimum level, and init() finishes the setup. The callbacks receive the level
 * being entered or left.
 */
#pragma once

#include <gdextension_interface.h>

namespace godot {

// The values equal the C interface's own, so a level can be cast between the two enums. MAX is one
// past the editor level and is not a level itself.
enum ModuleInitializationLevel {
	MODULE_INITIALIZATION_LEVEL_CORE = GDEXTENSION_INITIALIZATION_CORE,
	MODULE_INITIALIZATION_LEVEL_SERVERS = GDEXTENSION_INITIALIZATION_SERVERS,
	MODULE_INITIALIZATION_LEVEL_SCENE = GDEXTENSION_INITIALIZATION_SCENE,
	MODULE_INITIALIZATION_LEVEL_EDITOR = GDEXTENSION_INITIALIZATION_EDITOR,
	MODULE_INITIALIZATION_LEVEL_MAX
};

class GDExtensionBinding {
public:
	using Callback = void (*)(ModuleInitializationLevel p_level);

	struct InitData;

	class InitObject {
		GDExtensionInterfaceGetProcAddress get_proc_address_;
		GDExtensionClassLibraryPtr library_;
		GDExtensionInitialization *initialization_;
		InitData *init_data_;

	public:
		InitObject(GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
				GDExtensionInitialization *r_initialization);
		~InitObject();
		InitObject(const InitObject &) = delete;
		InitObject &operator=(const InitObject &) = delete;

		// const covers only the members themselves, so these methods may still write through the
		// pointers they hold.
		void register_initializer(Callback p_init) const;
		void register_terminator(Callback p_terminate) const;
		void set_minimum_library_initialization_level(ModuleInitializationLevel p_level) const;
		GDExtensionBool init() const;
	};

private:
	// The engine version the bindings were made for; older engines are refused.
	static constexpr uint32_t API_VERSION_MAJOR = 4;
	static constexpr uint32_t API_VERSION_MINOR = 4;
	static constexpr uint32_t API_VERSION_PATCH = 1;

	// Static, because the C interface takes plain function pointers; p_userdata stands in for an
	// object pointer.
	static void initialize_level(void *p_userdata, GDExtensionInitializationLevel p_level);
	static void deinitialize_level(void *p_userdata, GDExtensionInitializationLevel p_level);
};

} // namespace godot
