#pragma once

#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/variant/color.hpp>
#include <godot_cpp/variant/string_name.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <utility>
#include <vector>

namespace godot {

// The base of the user-interface widgets: a rectangle with a position and a
// size relative to its parent, turned about its top-left corner. Input that
// reaches a control is announced by "gui_input". The stand-in has no themes:
// a theme colour is the control's own override or, without one, the default
// colour (opaque black).
class Control : public CanvasItem {
	GDCLASS(Control, CanvasItem)

	Vector2 position_;
	Vector2 size_;
	float rotation_ = 0.0f; // radians
	std::vector<std::pair<StringName, Color>> colour_overrides_; // in the order first added

	// The setters of the "position" and "size" properties, as the engine
	// binds them (one argument).
	void _set_position(const Vector2 &p_position);
	void _set_size(const Vector2 &p_size);

protected:
	static void _bind_methods();

public:
	~Control() override;

	void set_position(const Vector2 &p_position, bool p_keep_offsets = false);
	Vector2 get_position() const;
	void set_size(const Vector2 &p_size, bool p_keep_offsets = false);
	Vector2 get_size() const;
	void set_rotation(float p_radians);
	float get_rotation() const;
	void set_rotation_degrees(float p_degrees);
	float get_rotation_degrees() const;

	void add_theme_color_override(const StringName &p_name, const Color &p_color);
	void remove_theme_color_override(const StringName &p_name);
	bool has_theme_color_override(const StringName &p_name) const;
	Color get_theme_color(const StringName &p_name, const StringName &p_theme_type = StringName()) const;
};

} // namespace godot
