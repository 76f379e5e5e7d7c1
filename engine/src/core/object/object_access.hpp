#pragma once

#include <godot_cpp/classes/object.hpp>

#include <vector>

namespace standin {

// The engine's own way into an object's private call entry.
struct ObjectAccess {
	static godot::Variant callp(godot::Object *p_object, const godot::StringName &p_method,
			const std::vector<const godot::Variant *> &p_args, GDExtensionCallError &r_error) {
		return p_object->callp(p_method, const_cast<const godot::Variant **>(p_args.data()),
				static_cast<int>(p_args.size()), r_error);
	}
};

} // namespace standin
