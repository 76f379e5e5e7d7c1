#pragma once

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/string.hpp>

#include <mutex>

namespace godot {

namespace internal {
struct ResourceAccess;
}

// Data loaded from a file or made in code. A resource loaded from a path
// keeps that path and, while something holds it, is found in the resource
// cache under it.
class Resource : public RefCounted {
	GDCLASS(Resource, RefCounted)

	friend struct internal::ResourceAccess;

	mutable std::mutex mutex_;
	String path_;
	String name_;
	bool cached_ = false; // registered in the resource cache under path_

protected:
	static void _bind_methods();

public:
	~Resource() override;

	// Sets the path and registers the resource in the cache under it; fails
	// with an error when another live resource is cached under that path.
	void set_path(const String &p_path);
	// Sets the path and replaces whatever the cache holds under it.
	void take_over_path(const String &p_path);
	String get_path() const;

	void set_name(const String &p_name);
	String get_name() const;
};

} // namespace godot
