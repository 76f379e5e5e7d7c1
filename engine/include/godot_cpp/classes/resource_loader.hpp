/*
 * Declares the singleton through which resources are fetched by path, either in one call or in
 * steps. The stepwise route is keyed by the path: request it, poll the status under the same path,
 * then collect the result with the matching get call. Results come back as counted references, so
 * the caller shares ownership of what was loaded.
 */
#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/array.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

// Loads resources from files, directly or on the engine's loader threads,
// and keeps loaded resources in the resource cache by path.
class ResourceLoader : public Object {
	GDCLASS(ResourceLoader, Object)

protected:
	static void _bind_methods();

public:
	enum ThreadLoadStatus {
		THREAD_LOAD_INVALID_RESOURCE = 0,
		THREAD_LOAD_IN_PROGRESS = 1,
		THREAD_LOAD_FAILED = 2,
		THREAD_LOAD_LOADED = 3,
	};

	enum CacheMode {
		CACHE_MODE_IGNORE = 0,
		CACHE_MODE_REUSE = 1,
		CACHE_MODE_REPLACE = 2,
		CACHE_MODE_IGNORE_DEEP = 3,
		CACHE_MODE_REPLACE_DEEP = 4,
	};

	~ResourceLoader() override;

	static ResourceLoader *get_singleton();

	// The default cache mode of 1 is CACHE_MODE_REUSE, the same default that load uses.
	Error load_threaded_request(const String &p_path, const String &p_type_hint = String(), bool p_use_sub_threads = false,
			ResourceLoader::CacheMode p_cache_mode = (ResourceLoader::CacheMode)1);
	ResourceLoader::ThreadLoadStatus load_threaded_get_status(const String &p_path, const Array &p_progress = Array());
	Ref<Resource> load_threaded_get(const String &p_path);
	Ref<Resource> load(const String &p_path, const String &p_type_hint = String(),
			ResourceLoader::CacheMode p_cache_mode = (ResourceLoader::CacheMode)1);
	bool exists(const String &p_path, const String &p_type_hint = String());
	bool has_cached(const String &p_path);
};

} // namespace godot
