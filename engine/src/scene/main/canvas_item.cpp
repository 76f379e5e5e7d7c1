/*
 * Stores a visibility flag and a modulate colour and exposes both as properties. The setters only
 * record the value: they send no notification and don't touch child items.
 */
#include <godot_cpp/classes/canvas_item.hpp>
#include <godot_cpp/core/class_db.hpp>

namespace godot {

void CanvasItem::_bind_methods() {
	ClassDB::bind_method(D_METHOD("set_visible", "visible"), &CanvasItem::set_visible);
	ClassDB::bind_method(D_METHOD("is_visible"), &CanvasItem::is_visible);
	ClassDB::bind_method(D_METHOD("set_modulate", "modulate"), &CanvasItem::set_modulate);
	ClassDB::bind_method(D_METHOD("get_modulate"), &CanvasItem::get_modulate);
	ADD_PROPERTY(PropertyInfo(Variant::BOOL, "visible"), "set_visible", "is_visible");
	ADD_PROPERTY(PropertyInfo(Variant::COLOR, "modulate"), "set_modulate", "get_modulate");
}

CanvasItem::~CanvasItem() = default;

void CanvasItem::set_visible(bool p_visible) {
	visible_ = p_visible;
}

// Reports this item's own flag, so it can be true under a hidden parent.
bool CanvasItem::is_visible() const {
	return visible_;
}

void CanvasItem::set_modulate(const Color &p_modulate) {
	modulate_ = p_modulate;
}

Color CanvasItem::get_modulate() const {
	return modulate_;
}

} // namespace godot
