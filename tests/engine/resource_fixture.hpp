#pragma once

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/texture_import.hpp"

#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/resource_dir.hpp>
#include <standin/resource_loading.hpp>

#include <png.h>

#include <mutex>
#include <string>
#include <vector>

namespace qv_test {

// A node with a property of every value type a scene file may set.
class SceneProbe : public godot::Node {
	// Registers the class under the name SceneProbe, the one a scene file gives as
	// type="SceneProbe".
	GDCLASS(SceneProbe, godot::Node)

protected:
	static void _bind_methods() {
		using namespace godot;
		ClassDB::bind_method(D_METHOD("set_flag", "value"), &SceneProbe::set_flag);
		ClassDB::bind_method(D_METHOD("get_flag"), &SceneProbe::get_flag);
		ClassDB::bind_method(D_METHOD("set_count", "value"), &SceneProbe::set_count);
		ClassDB::bind_method(D_METHOD("get_count"), &SceneProbe::get_count);
		ClassDB::bind_method(D_METHOD("set_ratio", "value"), &SceneProbe::set_ratio);
		ClassDB::bind_method(D_METHOD("get_ratio"), &SceneProbe::get_ratio);
		ClassDB::bind_method(D_METHOD("set_text", "value"), &SceneProbe::set_text);
		ClassDB::bind_method(D_METHOD("get_text"), &SceneProbe::get_text);
		ClassDB::bind_method(D_METHOD("set_tag", "value"), &SceneProbe::set_tag);
		ClassDB::bind_method(D_METHOD("get_tag"), &SceneProbe::get_tag);
		ClassDB::bind_method(D_METHOD("set_target", "value"), &SceneProbe::set_target);
		ClassDB::bind_method(D_METHOD("get_target"), &SceneProbe::get_target);
		ClassDB::bind_method(D_METHOD("set_offset", "value"), &SceneProbe::set_offset);
		ClassDB::bind_method(D_METHOD("get_offset"), &SceneProbe::get_offset);
		ClassDB::bind_method(D_METHOD("set_point", "value"), &SceneProbe::set_point);
		ClassDB::bind_method(D_METHOD("get_point"), &SceneProbe::get_point);
		ClassDB::bind_method(D_METHOD("set_tint", "value"), &SceneProbe::set_tint);
		ClassDB::bind_method(D_METHOD("get_tint"), &SceneProbe::get_tint);
		ClassDB::bind_method(D_METHOD("set_place", "value"), &SceneProbe::set_place);
		ClassDB::bind_method(D_METHOD("get_place"), &SceneProbe::get_place);
		ClassDB::bind_method(D_METHOD("set_items", "value"), &SceneProbe::set_items);
		ClassDB::bind_method(D_METHOD("get_items"), &SceneProbe::get_items);
		ClassDB::bind_method(D_METHOD("set_table", "value"), &SceneProbe::set_table);
		ClassDB::bind_method(D_METHOD("get_table"), &SceneProbe::get_table);
		ClassDB::bind_method(D_METHOD("set_resource", "value"), &SceneProbe::set_resource);
		ClassDB::bind_method(D_METHOD("get_resource"), &SceneProbe::get_resource);
		// Bound like the accessors, so that a connection can reach it by name.
		ClassDB::bind_method(D_METHOD("on_signal"), &SceneProbe::on_signal);
		// A property refers to its setter and getter by name, so the methods are bound above
		// first. The property's own name is the key in a scene file, as in resource =
		// ExtResource("1").
		ADD_PROPERTY(PropertyInfo(Variant::BOOL, "flag"), "set_flag", "get_flag");
		ADD_PROPERTY(PropertyInfo(Variant::INT, "count"), "set_count", "get_count");
		ADD_PROPERTY(PropertyInfo(Variant::FLOAT, "ratio"), "set_ratio", "get_ratio");
		ADD_PROPERTY(PropertyInfo(Variant::STRING, "text"), "set_text", "get_text");
		ADD_PROPERTY(PropertyInfo(Variant::STRING_NAME, "tag"), "set_tag", "get_tag");
		ADD_PROPERTY(PropertyInfo(Variant::NODE_PATH, "target"), "set_target", "get_target");
		ADD_PROPERTY(PropertyInfo(Variant::VECTOR2, "offset"), "set_offset", "get_offset");
		ADD_PROPERTY(PropertyInfo(Variant::VECTOR3, "point"), "set_point", "get_point");
		ADD_PROPERTY(PropertyInfo(Variant::COLOR, "tint"), "set_tint", "get_tint");
		ADD_PROPERTY(PropertyInfo(Variant::TRANSFORM3D, "place"), "set_place", "get_place");
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "items"), "set_items", "get_items");
		ADD_PROPERTY(PropertyInfo(Variant::DICTIONARY, "table"), "set_table", "get_table");
		// Declared without a class hint, and the field is a plain Ref<Resource>, so a texture, a
		// scene or some other resource can be assigned.
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "resource"), "set_resource", "get_resource");
		ADD_SIGNAL(MethodInfo("poked"));
	}

public:
	// The fields are public so that a test can compare what a scene set without going through the
	// engine's property calls. The initial values show which properties a scene left alone.
	bool flag = false;
	int64_t count = 0;
	double ratio = 0;
	godot::String text;
	godot::StringName tag;
	godot::NodePath target;
	godot::Vector2 offset;
	godot::Vector3 point;
	godot::Color tint;
	godot::Transform3D place;
	godot::Array items;
	godot::Dictionary table;
	// A counted reference: the probe keeps the resource alive. A test that needs it after freeing
	// the probe must take a Ref of its own first.
	godot::Ref<godot::Resource> resource;
	// Counts the calls of on_signal(), so a connection made twice can be told from one made once.
	int signals = 0;

	void set_flag(bool p_value) { flag = p_value; }
	bool get_flag() const { return flag; }
	void set_count(int64_t p_value) { count = p_value; }
	int64_t get_count() const { return count; }
	void set_ratio(double p_value) { ratio = p_value; }
	double get_ratio() const { return ratio; }
	void set_text(const godot::String &p_value) { text = p_value; }
	godot::String get_text() const { return text; }
	void set_tag(const godot::StringName &p_value) { tag = p_value; }
	godot::StringName get_tag() const { return tag; }
	void set_target(const godot::NodePath &p_value) { target = p_value; }
	godot::NodePath get_target() const { return target; }
	void set_offset(const godot::Vector2 &p_value) { offset = p_value; }
	godot::Vector2 get_offset() const { return offset; }
	void set_point(const godot::Vector3 &p_value) { point = p_value; }
	godot::Vector3 get_point() const { return point; }
	void set_tint(const godot::Color &p_value) { tint = p_value; }
	godot::Color get_tint() const { return tint; }
	void set_place(const godot::Transform3D &p_value) { place = p_value; }
	godot::Transform3D get_place() const { return place; }
	// A godot Array shares its elements when copied, so the probe and the caller see the same
	// contents; the same holds for the Dictionary below.
	void set_items(const godot::Array &p_value) { items = p_value; }
	godot::Array get_items() const { return items; }
	void set_table(const godot::Dictionary &p_value) { table = p_value; }
	godot::Dictionary get_table() const { return table; }
	void set_resource(const godot::Ref<godot::Resource> &p_value) { resource = p_value; }
	godot::Ref<godot::Resource> get_resource() const { return resource; }
	void on_signal() { ++signals; }
};

// A PNG image of the size, as bytes.
inline std::string png_bytes(int p_width, int p_height) {
	// libpng requires the struct to be zeroed, with its version set, before use.
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	image.width = static_cast<png_uint_32>(p_width);
	image.height = static_cast<png_uint_32>(p_height);
	image.format = PNG_FORMAT_GRAY;
	// The grey format takes one byte a pixel, so a 24 by 16 image needs 384 bytes. Every pixel has
	// the same value, since only the size and the validity of the image matter.
	const std::vector<png_byte> pixels(static_cast<size_t>(p_width) * static_cast<size_t>(p_height), 0x80);
	png_alloc_size_t size = 0;
	// With no buffer given, libpng writes nothing and stores in size the number of bytes it needs.
	// The row stride of 0 means rows packed without gaps.
	png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
	std::string bytes(size, '\0');
	// The second call fills the buffer and sets size to the bytes written, to which the string is
	// then cut.
	png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
	bytes.resize(size);
	return bytes;
}

// A fresh engine whose "res://" is a temporary folder the test writes into.
class ResourceTest : public EngineTest {
protected:
	// A member, so each test has a folder of its own that exists before SetUp runs.
	TempDir project_{ "qv-res" };

	void SetUp() override {
		static std::once_flag registered;
		// The static flag is shared by every suite built on this fixture, so the class is
		// registered once in the process, however many tests run.
		std::call_once(registered, [] { godot::ClassDB::register_class<SceneProbe>(); });
		standin::set_resource_dir(project_.path().string());
		EngineTest::SetUp();
	}

	void TearDown() override {
		// A test may end while it still holds loading back. The hold is released first, so that
		// the shutdown does not meet held loads and the next test does not inherit the hold.
		standin::hold_resource_loading(false);
		EngineTest::TearDown(); // the host's shutdown also ends the threaded loads
	}

	// Writes a file of the project; returns its "res://" path.
	std::string write(const std::string &p_name, const std::string &p_content) {
		// Creates the folders a name such as "images/gear.png" needs. For a name without a folder
		// this is the project folder itself, and its already being there is no error.
		std::filesystem::create_directories((project_.path() / p_name).parent_path());
		project_.write(p_name, p_content);
		return "res://" + p_name;
	}

	// Writes an image of the project with the import the editor makes for
	// it; returns its "res://" path.
	std::string write_image(const std::string &p_name, const std::string &p_content) {
		// For "images/gear.png" this adds "images/gear.png.import", which names the image itself
		// as its source. A test that wants an image without an import, or with a different one,
		// calls write() instead.
		write(p_name + ".import", texture_import("res://" + p_name));
		return write(p_name, p_content);
	}

	// Whether an engine error or warning line contains the text.
	static bool logged(const std::vector<std::string> &p_lines, const std::string &p_text) {
		// Looks for part of a line, so callers need not give the whole message. An empty list
		// gives false.
		for (const std::string &line : p_lines) {
			if (line.find(p_text) != std::string::npos) {
				return true;
			}
		}
		return false;
	}
};

} // namespace qv_test
