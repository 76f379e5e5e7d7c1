#pragma once

#include <godot_cpp/classes/control.hpp>

namespace godot {

// A control that places its child controls. A sort is queued when the
// container enters the tree, when a child control enters it and when a
// child's minimum size changes; it runs once deferred calls next run:
// NOTIFICATION_PRE_SORT_CHILDREN and "pre_sort_children", then the class's
// own placing on NOTIFICATION_SORT_CHILDREN, then "sort_children".
class Container : public Control {
	GDCLASS(Container, Control)

	bool sort_queued_ = false;

	void _standin_sort_children();

protected:
	static void _bind_methods();
	void _notification(int p_what);

public:
	enum {
		NOTIFICATION_PRE_SORT_CHILDREN = 50,
		NOTIFICATION_SORT_CHILDREN = 51,
	};

	~Container() override;

	void queue_sort();
};

} // namespace godot
