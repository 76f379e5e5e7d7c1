#pragma once

#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/classes/wrapped.hpp>

namespace godot {

// The base of every texture.
class Texture : public Resource {
	GDCLASS(Texture, Resource)

protected:
	static void _bind_methods() {}

public:
	~Texture() override;
};

} // namespace godot
