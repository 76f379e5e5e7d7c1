#pragma once

#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/variant/color.hpp>
#include <godot_cpp/variant/rect2.hpp>
#include <godot_cpp/variant/string_name.hpp>
#include <godot_cpp/variant/vector2.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace godot {

// The base of the user-interface widgets: a rectangle with a position and a
// size relative to its parent, turned about its top-left corner. Input that
// reaches a control is announced by "gui_input"; the mouse filter decides
// whether touches reach it and whether they go on to its parents. The
// stand-in has no themes: a theme colour is the control's own override or,
// without one, the default colour (opaque black); a theme font size is the
// override or the engine's fallback size, 16.
//
// Focus: each viewport has at most one focused control, which receives the
// key events that no _input handled as "gui_input". Grabbing the focus takes
// it from the control that had it ("focus_exited" there, then
// "focus_entered" here); a control leaving the tree loses it silently, as in
// the engine. The stand-in gives the focus only through grab_focus: a touch
// does not move it.
//
// Minimum size: the larger, per axis, of the custom minimum size and the
// control's own minimum size; a change is announced by
// "minimum_size_changed" once deferred calls next run, as the engine does
// after update_minimum_size.
class Control : public CanvasItem {
	GDCLASS(Control, CanvasItem)

public:
	enum MouseFilter {
		MOUSE_FILTER_STOP = 0,
		MOUSE_FILTER_PASS = 1,
		MOUSE_FILTER_IGNORE = 2,
	};

	enum FocusMode {
		FOCUS_NONE = 0,
		FOCUS_CLICK = 1,
		FOCUS_ALL = 2,
	};

	enum {
		NOTIFICATION_FOCUS_ENTER = 43,
		NOTIFICATION_FOCUS_EXIT = 44,
	};

private:
	// The engine's fallback theme font size.
	static constexpr int32_t FALLBACK_FONT_SIZE = 16;

	Vector2 position_;
	Vector2 size_;
	float rotation_ = 0.0f; // radians
	MouseFilter mouse_filter_ = MOUSE_FILTER_STOP;
	FocusMode focus_mode_ = FOCUS_NONE;
	Vector2 custom_minimum_size_;
	Vector2 last_minimum_size_; // as last announced
	bool minimum_size_update_queued_ = false;
	std::vector<std::pair<StringName, Color>> colour_overrides_; // in the order first added
	std::vector<std::pair<StringName, int32_t>> font_size_overrides_;

	// The setters of the "position" and "size" properties, as the engine
	// binds them (one argument).
	void _set_position(const Vector2 &p_position);
	void _set_size(const Vector2 &p_size);

	// The deferred half of update_minimum_size.
	void _standin_update_minimum_size();

protected:
	static void _bind_methods();
	void _notification(int p_what);

	// The control's own minimum size, as a class's native code gives it; none
	// by default (stand-in detail).
	virtual Vector2 _standin_minimum_size() const { return Vector2(); }

public:
	~Control() override;

	// The class's native handling of an event that the control received,
	// after "gui_input" unless a handler marked it handled (stand-in detail).
	virtual void _standin_gui_input(const Ref<InputEvent> & /*p_event*/) {}

	void set_position(const Vector2 &p_position, bool p_keep_offsets = false);
	Vector2 get_position() const;
	// The position in the canvas: through the transforms of the parent canvas
	// items, up to the first parent that is not one.
	void set_global_position(const Vector2 &p_position, bool p_keep_offsets = false);
	Vector2 get_global_position() const;
	void set_size(const Vector2 &p_size, bool p_keep_offsets = false);
	Vector2 get_size() const;
	void set_rotation(float p_radians);
	float get_rotation() const;
	void set_rotation_degrees(float p_degrees);
	float get_rotation_degrees() const;
	void set_mouse_filter(Control::MouseFilter p_filter);
	Control::MouseFilter get_mouse_filter() const;
	// The rectangle in the canvas: the global position and the size.
	Rect2 get_global_rect() const;

	void set_focus_mode(Control::FocusMode p_mode);
	Control::FocusMode get_focus_mode() const;
	// Refused with an engine error outside the tree or with FOCUS_NONE.
	void grab_focus();
	// Nothing happens when the control does not have the focus.
	void release_focus();
	bool has_focus() const;

	void set_custom_minimum_size(const Vector2 &p_size);
	Vector2 get_custom_minimum_size() const;
	Vector2 get_minimum_size() const;
	Vector2 get_combined_minimum_size() const;
	void update_minimum_size();

	void add_theme_color_override(const StringName &p_name, const Color &p_color);
	void remove_theme_color_override(const StringName &p_name);
	bool has_theme_color_override(const StringName &p_name) const;
	Color get_theme_color(const StringName &p_name, const StringName &p_theme_type = StringName()) const;
	void add_theme_font_size_override(const StringName &p_name, int32_t p_font_size);
	bool has_theme_font_size_override(const StringName &p_name) const;
	int32_t get_theme_font_size(const StringName &p_name, const StringName &p_theme_type = StringName()) const;
};

} // namespace godot
