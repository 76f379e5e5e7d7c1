/*
 * Scrolls one child vertically by moving it up under the container. The offset lives in a
 * VScrollBar that the container owns, whose range follows the content's height and whose page
 * follows the container's. Setting the offset only stores it and queues a sort; the child moves
 * when the sort notification arrives.
 */
#include <godot_cpp/classes/scroll_container.hpp>
#include <godot_cpp/classes/v_scroll_bar.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <algorithm>
#include <cmath>

namespace godot {

void ScrollContainer::_bind_methods() {
	ClassDB::bind_method(D_METHOD("get_v_scroll_bar"), &ScrollContainer::get_v_scroll_bar);
	ClassDB::bind_method(D_METHOD("set_v_scroll", "value"), &ScrollContainer::set_v_scroll);
	ClassDB::bind_method(D_METHOD("get_v_scroll"), &ScrollContainer::get_v_scroll);
	ADD_PROPERTY(PropertyInfo(Variant::INT, "scroll_vertical"), "set_v_scroll", "get_v_scroll");
}

ScrollContainer::ScrollContainer() :
		v_scroll_bar_(memnew(VScrollBar)) {}

ScrollContainer::~ScrollContainer() {
	// The bar is not added as a child, so freeing the subtree doesn't reach it and it has to be
	// deleted here.
	memdelete(v_scroll_bar_);
}

void ScrollContainer::_notification(int p_what) {
	if (p_what == NOTIFICATION_SORT_CHILDREN) {
		update_scrollbars();
	}
}

void ScrollContainer::update_scrollbars() {
	Control *content = nullptr;
	// The first visible Control is the content; later ones are left where they are.
	for (int32_t i = 0; i < get_child_count() && content == nullptr; ++i) {
		Control *child = Object::cast_to<Control>(get_child(i));
		if (child != nullptr && child->is_visible()) {
			content = child;
		}
	}
	const Vector2 size = get_size();
	const Vector2 minimum = content != nullptr ? content->get_combined_minimum_size() : Vector2();
	// The maximum goes first because set_page() limits the page to the range. With min 0, content
	// 500 high in a container of 200 scrolls up to 300; content of 100 fills the page and stays at
	// 0.
	v_scroll_bar_->set_max(minimum.y);
	v_scroll_bar_->set_page(size.y);
	if (content != nullptr) {
		content->set_size(minimum);
		content->set_position(Vector2(0, -static_cast<real_t>(get_v_scroll())));
	}
}

VScrollBar *ScrollContainer::get_v_scroll_bar() {
	return v_scroll_bar_;
}

void ScrollContainer::set_v_scroll(int32_t p_value) {
	// The bar limits the value by the bounds of the last sort, so content added since then doesn't
	// count yet.
	v_scroll_bar_->set_value(p_value);
	queue_sort();
}

int32_t ScrollContainer::get_v_scroll() const {
	return static_cast<int32_t>(std::lround(v_scroll_bar_->get_value()));
}

} // namespace godot
