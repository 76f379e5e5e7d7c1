/*
 * Keeps a list of text rows, each with an icon, a selectable flag and a colour, and can ask for a
 * height that fits them. Rows are addressed by index, and lookups go through one bounds check that
 * logs an error. Changes to the row count or to auto height call update_minimum_size(), since the
 * wanted height depends on both.
 */
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"

#include <string>

namespace godot {

void ItemList::_bind_methods() {
	ClassDB::bind_method(D_METHOD("add_item", "text", "icon", "selectable"), &ItemList::add_item);
	ClassDB::bind_method(D_METHOD("get_item_count"), &ItemList::get_item_count);
	ClassDB::bind_method(D_METHOD("clear"), &ItemList::clear);
	ClassDB::bind_method(D_METHOD("get_item_text", "idx"), &ItemList::get_item_text);
	ClassDB::bind_method(D_METHOD("get_item_icon", "idx"), &ItemList::get_item_icon);
	ClassDB::bind_method(D_METHOD("is_item_selectable", "idx"), &ItemList::is_item_selectable);
	ClassDB::bind_method(D_METHOD("set_item_custom_fg_color", "idx", "custom_fg_color"),
			&ItemList::set_item_custom_fg_color);
	ClassDB::bind_method(D_METHOD("get_item_custom_fg_color", "idx"), &ItemList::get_item_custom_fg_color);
	ClassDB::bind_method(D_METHOD("set_auto_height", "enable"), &ItemList::set_auto_height);
	ClassDB::bind_method(D_METHOD("has_auto_height"), &ItemList::has_auto_height);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "auto_height"), "set_auto_height", "has_auto_height");
}

ItemList::~ItemList() = default;

// Tests the sign before the cast, because a negative index cast to size_t would become a huge
// number. With 3 rows, 0 to 2 pass, while -1 and 3 are logged and refused.
bool ItemList::check_index(int32_t p_idx) const {
	if (p_idx >= 0 && static_cast<size_t>(p_idx) < items_.size()) {
		return true;
	}
	standin::log_engine_error("Index p_idx = " + std::to_string(p_idx) + " is out of bounds (items.size() = " +
			std::to_string(items_.size()) + ").");
	return false;
}

// With auto height on, 10 rows at font size 16 ask for 10 * (16 + LINE_SEPARATION) in height. The
// width stays 0, so long texts don't widen the list.
Vector2 ItemList::_standin_minimum_size() const {
	if (!auto_height_) {
		return Vector2();
	}
	const int32_t line = get_theme_font_size("font_size") + LINE_SEPARATION;
	return Vector2(0, static_cast<real_t>(line * static_cast<int32_t>(items_.size())));
}

int32_t ItemList::add_item(const String &p_text, const Ref<Texture2D> &p_icon, bool p_selectable) {
	items_.push_back(Item{ p_text, p_icon, p_selectable, Color() });
	update_minimum_size();
	// The new row is the last one, so its index is the size less one.
	return static_cast<int32_t>(items_.size()) - 1;
}

int32_t ItemList::get_item_count() const {
	return static_cast<int32_t>(items_.size());
}

void ItemList::clear() {
	items_.clear();
	update_minimum_size();
}

// A bad index gives an empty string, which a caller can't tell from a row whose text is empty.
String ItemList::get_item_text(int32_t p_idx) const {
	return check_index(p_idx) ? items_[static_cast<size_t>(p_idx)].text : String();
}

Ref<Texture2D> ItemList::get_item_icon(int32_t p_idx) const {
	return check_index(p_idx) ? items_[static_cast<size_t>(p_idx)].icon : Ref<Texture2D>();
}

bool ItemList::is_item_selectable(int32_t p_idx) const {
	return check_index(p_idx) ? items_[static_cast<size_t>(p_idx)].selectable : false;
}

void ItemList::set_item_custom_fg_color(int32_t p_idx, const Color &p_custom_fg_color) {
	if (check_index(p_idx)) {
		items_[static_cast<size_t>(p_idx)].custom_fg = p_custom_fg_color;
	}
}

Color ItemList::get_item_custom_fg_color(int32_t p_idx) const {
	return check_index(p_idx) ? items_[static_cast<size_t>(p_idx)].custom_fg : Color();
}

void ItemList::set_auto_height(bool p_enable) {
	// Setting the same value again asks for no new layout.
	if (auto_height_ == p_enable) {
		return;
	}
	auto_height_ = p_enable;
	update_minimum_size();
}

bool ItemList::has_auto_height() const {
	return auto_height_;
}

} // namespace godot
