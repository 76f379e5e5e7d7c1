#pragma once

#include <godot_cpp/classes/object.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

// The operating system the engine runs on. The headless host is a 64-bit
// x86 Linux PC: has_feature answers true for "pc", "linux", "linuxbsd",
// "x86_64" and "64", false for anything else ("mobile", "android", "ios",
// ...), unless a test changed the answers (standin/os_features.hpp).
class OS : public Object {
	GDCLASS(OS, Object)

protected:
	static void _bind_methods();

public:
	~OS() override;

	static OS *get_singleton();

	bool has_feature(const String &p_tag_name) const;
	// True when the permission is granted. Otherwise false, and the player is
	// asked where the platform has permissions (Android): the answer comes
	// later as the main loop's "on_request_permissions_result". The headless
	// host grants every permission unless a test withholds one
	// (standin/os_permissions.hpp).
	bool request_permission(const String &p_name);
};

} // namespace godot
