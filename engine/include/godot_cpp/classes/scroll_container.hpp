#pragma once

#include <godot_cpp/classes/container.hpp>

#include <cstdint>

namespace godot {

class VScrollBar;

// A container that shows part of its first visible child control and
// scrolls it vertically. On each sort the vertical scroll bar's maximum
// becomes the child's minimum height and its page the container's height
// (so the bar emits "changed" when the content grows), and the child is
// given its minimum size (the stand-in has no size flags to expand it) and
// placed at the scroll offset, which is the bar's value. Stand-in: the bar is the
// container's own object, not a child node (the stand-in has no internal
// children), so it has no parent.
class ScrollContainer : public Container {
	GDCLASS(ScrollContainer, Container)

	VScrollBar *v_scroll_bar_ = nullptr;

	void update_scrollbars();

protected:
	static void _bind_methods();
	void _notification(int p_what);

public:
	ScrollContainer();
	~ScrollContainer() override;

	VScrollBar *get_v_scroll_bar();
	void set_v_scroll(int32_t p_value);
	int32_t get_v_scroll() const;
};

} // namespace godot
