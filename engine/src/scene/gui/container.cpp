#include <godot_cpp/classes/container.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void Container::_bind_methods() {
	ClassDB::bind_method(D_METHOD("queue_sort"), &Container::queue_sort);
	ClassDB::bind_method(D_METHOD("_standin_sort_children"), &Container::_standin_sort_children);
	ADD_SIGNAL(MethodInfo("pre_sort_children"));
	ADD_SIGNAL(MethodInfo("sort_children"));
}

Container::~Container() = default;

void Container::_notification(int p_what) {
	if (p_what == NOTIFICATION_ENTER_TREE) {
		sort_queued_ = false;
		queue_sort();
	}
}

// Any number of requests before the sort runs make one sort.
void Container::queue_sort() {
	if (!is_inside_tree() || sort_queued_) {
		return;
	}
	sort_queued_ = true;
	call_deferred("_standin_sort_children");
}

// A sort asked for while this one runs runs after it.
void Container::_standin_sort_children() {
	sort_queued_ = false;
	if (!is_inside_tree()) {
		return;
	}
	notification(NOTIFICATION_PRE_SORT_CHILDREN);
	emit_signal("pre_sort_children");
	notification(NOTIFICATION_SORT_CHILDREN);
	emit_signal("sort_children");
}

} // namespace godot
