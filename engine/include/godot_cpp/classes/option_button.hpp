#pragma once

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/variant/string.hpp>

#include <cstdint>
#include <vector>

namespace standin {
struct GuiAccess; // the stand-in's own picks, for tests
}

namespace godot {

// A button that shows one item of a list; the player picks another item from
// its pop-up. Items carry a text and an id (their index when added without
// one). Adding the first item selects it; clearing leaves nothing selected
// (-1). Selecting from code emits nothing; a pick by the player of another
// item emits "item_selected" with the index. The stand-in has no pop-up: picks come from
// standin::choose_item.
class OptionButton : public Button {
	GDCLASS(OptionButton, Button)

	friend struct ::standin::GuiAccess;

	struct Item {
		String text;
		int32_t id = 0;
	};

	std::vector<Item> items_;
	int32_t selected_ = -1;

	// Shows the item's text on the button; -1 selects nothing.
	void select_item(int32_t p_idx, bool p_emit);

protected:
	static void _bind_methods();

public:
	~OptionButton() override;

	void add_item(const String &p_label, int32_t p_id = -1);
	void set_item_text(int32_t p_idx, const String &p_text);
	void set_item_id(int32_t p_idx, int32_t p_id);
	// Adds items without text (their id is their index) or removes the last.
	void set_item_count(int32_t p_count);
	String get_item_text(int32_t p_idx) const;
	int32_t get_item_id(int32_t p_idx) const;
	int32_t get_item_index(int32_t p_id) const;
	int32_t get_item_count() const;
	void clear();
	void select(int32_t p_idx);
	int32_t get_selected() const;
	int32_t get_selected_id() const;
};

} // namespace godot
