/*
 * Keeps a drop-down button's list of items and the index of the selected one, and shows that
 * item's text as the button's own text. Changes of selection go through select_item, which keeps
 * selected_ at -1 or at a valid index and the button text in step with it. Calls from scripts and
 * scene loading change the selection silently; a choice made through GuiAccess::choose, as by a
 * user, asks for the item_selected signal. Index arguments out of range are ignored or answered
 * with a default instead of being reported.
 */
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/gui_choose.hpp>

#include "gui_access.hpp"

namespace godot {

namespace {

// Scene files give the items by index; the stand-in reads this many.
constexpr int SCENE_ITEMS = 32;

} // namespace

void OptionButton::_bind_methods() {
	ClassDB::bind_method(D_METHOD("add_item", "label", "id"), &OptionButton::add_item);
	ClassDB::bind_method(D_METHOD("set_item_text", "idx", "text"), &OptionButton::set_item_text);
	ClassDB::bind_method(D_METHOD("get_item_text", "idx"), &OptionButton::get_item_text);
	ClassDB::bind_method(D_METHOD("get_item_id", "idx"), &OptionButton::get_item_id);
	ClassDB::bind_method(D_METHOD("get_item_index", "id"), &OptionButton::get_item_index);
	ClassDB::bind_method(D_METHOD("get_item_count"), &OptionButton::get_item_count);
	ClassDB::bind_method(D_METHOD("clear"), &OptionButton::clear);
	ClassDB::bind_method(D_METHOD("select", "idx"), &OptionButton::select);
	ClassDB::bind_method(D_METHOD("get_selected"), &OptionButton::get_selected);
	ClassDB::bind_method(D_METHOD("get_selected_id"), &OptionButton::get_selected_id);
	ClassDB::bind_method(D_METHOD("set_item_id", "idx", "id"), &OptionButton::set_item_id);
	ClassDB::bind_method(D_METHOD("set_item_count", "count"), &OptionButton::set_item_count);
	ADD_SIGNAL(MethodInfo("item_selected", PropertyInfo(Variant::INT, "index")));
	// The items as an engine scene file gives them.
	ADD_PROPERTY(PropertyInfo(Variant::INT, "item_count"), "set_item_count", "get_item_count");
	// ADD_PROPERTYI hands i to the accessors as their first argument, so all these properties
	// share the two pairs of indexed methods. The setters ignore an index at or past the count, so
	// item_count has to be applied before the items' values.
	for (int i = 0; i < SCENE_ITEMS; ++i) {
		const String prefix = String("popup/item_") + String::num_int64(i);
		ADD_PROPERTYI(PropertyInfo(Variant::STRING, prefix + "/text"), "set_item_text", "get_item_text", i);
		ADD_PROPERTYI(PropertyInfo(Variant::INT, prefix + "/id"), "set_item_id", "get_item_id", i);
	}
}

OptionButton::~OptionButton() = default;

// As in the engine, selecting the selected item again does nothing, and only
// a button in the tree signals.
void OptionButton::select_item(int32_t p_idx, bool p_emit) {
	if (p_idx == selected_) {
		return;
	}
	if (p_idx == -1) {
		selected_ = -1;
		set_text(String());
		return;
	}
	if (p_idx < 0 || p_idx >= get_item_count()) {
		return;
	}
	selected_ = p_idx;
	set_text(items_[p_idx].text);
	if (p_emit && is_inside_tree()) {
		emit_signal("item_selected", static_cast<int64_t>(p_idx));
	}
}

void OptionButton::add_item(const String &p_label, int32_t p_id) {
	// With id -1 the item takes its own index as id, because the count is read before the push:
	// the third item gets id 2.
	items_.push_back(Item{ p_label, p_id == -1 ? get_item_count() : p_id });
	// The first item of an empty list becomes the selection without a signal, so the button shows
	// its text at once.
	if (items_.size() == 1) {
		select_item(0, false);
	}
}

void OptionButton::set_item_text(int32_t p_idx, const String &p_text) {
	if (p_idx < 0 || p_idx >= get_item_count()) {
		return;
	}
	items_[p_idx].text = p_text;
	if (p_idx == selected_) {
		set_text(p_text);
	}
}

void OptionButton::set_item_id(int32_t p_idx, int32_t p_id) {
	if (p_idx >= 0 && p_idx < get_item_count()) {
		items_[p_idx].id = p_id;
	}
}

void OptionButton::set_item_count(int32_t p_count) {
	if (p_count < 0) {
		return;
	}
	if (get_item_count() > p_count) {
		// With five items and index 4 selected, a count of 3 moves the selection to index 2; a
		// count of 0 passes -1 and clears it.
		items_.resize(static_cast<size_t>(p_count));
		// The selection stays on the last item left, or on nothing.
		if (selected_ >= p_count) {
			select_item(p_count - 1, false);
		}
	}
	while (get_item_count() < p_count) {
		add_item(String());
	}
}

String OptionButton::get_item_text(int32_t p_idx) const {
	return p_idx >= 0 && p_idx < get_item_count() ? items_[p_idx].text : String();
}

int32_t OptionButton::get_item_id(int32_t p_idx) const {
	// An index out of range gives 0, which can also be a real item's id.
	return p_idx >= 0 && p_idx < get_item_count() ? items_[p_idx].id : 0;
}

int32_t OptionButton::get_item_index(int32_t p_id) const {
	for (int32_t i = 0; i < get_item_count(); ++i) {
		// Ids need not be unique; the lowest index with the id wins.
		if (items_[i].id == p_id) {
			return i;
		}
	}
	return -1;
}

int32_t OptionButton::get_item_count() const {
	return static_cast<int32_t>(items_.size());
}

void OptionButton::clear() {
	items_.clear();
	select_item(-1, false);
}

void OptionButton::select(int32_t p_idx) {
	select_item(p_idx, false);
}

int32_t OptionButton::get_selected() const {
	return selected_;
}

int32_t OptionButton::get_selected_id() const {
	// The lookup has no range check and relies on selected_ being -1 or a valid index, so code
	// that shrinks items_ must also move the selection.
	return selected_ == -1 ? -1 : items_[selected_].id;
}

} // namespace godot

namespace standin {

bool GuiAccess::choose(godot::OptionButton *p_button, int32_t p_index) {
	// Unlike select, this refuses a disabled button and reports whether the choice was accepted.
	// Choosing the item already selected still returns true, though nothing is signalled.
	if (p_button == nullptr || p_button->is_disabled() || p_index < 0 || p_index >= p_button->get_item_count()) {
		return false;
	}
	p_button->select_item(p_index, true);
	return true;
}

} // namespace standin

namespace standin {

bool choose_item(godot::OptionButton *p_button, int32_t p_index) {
	return GuiAccess::choose(p_button, p_index);
}

} // namespace standin
