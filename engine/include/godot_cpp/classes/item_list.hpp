#pragma once

#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/variant/color.hpp>
#include <godot_cpp/variant/string.hpp>

#include <cstdint>
#include <vector>

namespace godot {

// A list of items, each a text with an optional icon. An index outside the
// list is refused with an engine error (a getter then gives the default
// value). With auto height, the list's minimum height is that of all its
// items, so that a container around it can scroll it: the stand-in counts
// each item as one line of the theme font size plus a separation of
// LINE_SEPARATION.
class ItemList : public Control {
	GDCLASS(ItemList, Control)

	struct Item {
		String text;
		Ref<Texture2D> icon;
		bool selectable = true;
		Color custom_fg;
	};

	std::vector<Item> items_;
	bool auto_height_ = false;

	bool check_index(int32_t p_idx) const;

protected:
	static void _bind_methods();

	Vector2 _standin_minimum_size() const override;

public:
	static constexpr int32_t LINE_SEPARATION = 4;

	~ItemList() override;

	// The new item's index.
	int32_t add_item(const String &p_text, const Ref<Texture2D> &p_icon = nullptr, bool p_selectable = true);
	int32_t get_item_count() const;
	void clear();
	String get_item_text(int32_t p_idx) const;
	Ref<Texture2D> get_item_icon(int32_t p_idx) const;
	bool is_item_selectable(int32_t p_idx) const;
	// The default colour (0, 0, 0, 0) means none.
	void set_item_custom_fg_color(int32_t p_idx, const Color &p_custom_fg_color);
	Color get_item_custom_fg_color(int32_t p_idx) const;
	void set_auto_height(bool p_enable);
	bool has_auto_height() const;
};

} // namespace godot
