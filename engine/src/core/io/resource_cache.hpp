#pragma once

// The resource cache: live resources by path. It holds weak references, as
// the engine's does: a resource is found under its path while something
// holds it, and leaves the cache when it is freed. Safe from any thread.

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>

namespace godot::internal {

struct ResourceAccess {
	// Gives the resource its path without registering it in the cache, as a
	// load that ignores the cache does.
	static void set_path_uncached(Resource *p_resource, const String &p_path);
	// Registers the resource under the path. Without p_replace a live
	// resource already cached there wins and is returned; otherwise the
	// resource takes the path over and is returned.
	static Ref<Resource> register_path(const Ref<Resource> &p_resource, const String &p_path, bool p_replace);
};

// The live resource cached under the path, or null.
Ref<Resource> cached_resource(const String &p_path);

} // namespace godot::internal
