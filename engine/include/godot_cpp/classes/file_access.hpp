#pragma once

#include <godot_cpp/classes/ref_counted.hpp>
#include <godot_cpp/classes/wrapped.hpp>
#include <godot_cpp/variant/string.hpp>

namespace godot {

// File access (stand-in: only the queries the game uses). "user://" stands
// for the per-user data folder (see standin/user_data.hpp).
class FileAccess : public RefCounted {
	GDCLASS(FileAccess, RefCounted)

protected:
	static void _bind_methods() {}

public:
	~FileAccess() override;

	// Whether a regular file exists at the path, as the engine tells it: a
	// directory or another kind of node counts as no file.
	static bool file_exists(const String &p_path);
};

} // namespace godot
