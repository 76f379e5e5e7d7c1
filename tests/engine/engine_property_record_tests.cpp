/*
 * Declares a node class with two properties, registers it with ClassDB and reads its record back
 * through standin::find_class, so that each piece of a PropertyInfo is compared after its trip
 * from _bind_methods to the registry.
 */
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/class_db_inspector.hpp>

#include <gtest/gtest.h>

using namespace godot;

namespace {

// A property's hint, hint text, usage and class as a library declares them
// reach the registry, where the editor reads them.
class HintedNode : public Node {
	GDCLASS(HintedNode, Node)

	int64_t kind_ = 0;
	NodePath path_;

protected:
	static void _bind_methods() {
		ClassDB::bind_method(D_METHOD("set_kind", "kind"), &HintedNode::set_kind);
		ClassDB::bind_method(D_METHOD("get_kind"), &HintedNode::get_kind);
		ClassDB::bind_method(D_METHOD("set_path", "path"), &HintedNode::set_path);
		ClassDB::bind_method(D_METHOD("get_path"), &HintedNode::get_path);
		// The accessors are bound above because ADD_PROPERTY looks the setter and getter up by
		// name and reports an error for one it cannot find.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "Kind", PROPERTY_HINT_ENUM, "A:0,B:1", PROPERTY_USAGE_STORAGE), "set_kind",
				"get_kind");
		// No usage is passed here, so the record must show PROPERTY_USAGE_DEFAULT.
		ADD_PROPERTY(PropertyInfo(Variant::NODE_PATH, "Path", PROPERTY_HINT_NODE_PATH_TO_EDITED_NODE, "Some node"),
				"set_path", "get_path");
	}

public:
	void set_kind(int64_t p_kind) { kind_ = p_kind; }
	int64_t get_kind() const { return kind_; }
	void set_path(const NodePath &p_path) { path_ = p_path; }
	NodePath get_path() const { return path_; }
};

TEST(PropertyRecord, KeepsHintHintTextAndUsage) {
	ClassDB::register_class<HintedNode>();
	const auto properties = standin::find_class("HintedNode").properties;
	ASSERT_EQ(properties.size(), 2u);
	EXPECT_EQ(properties[0].name, "Kind");
	EXPECT_EQ(properties[0].hint, static_cast<uint32_t>(PROPERTY_HINT_ENUM));
	EXPECT_EQ(properties[0].hint_string, "A:0,B:1");
	EXPECT_EQ(properties[0].usage, static_cast<uint32_t>(PROPERTY_USAGE_STORAGE));
	EXPECT_EQ(properties[0].class_name, "");
	// Written as a number, so the test also fixes the value behind
	// PROPERTY_HINT_NODE_PATH_TO_EDITED_NODE.
	EXPECT_EQ(properties[1].hint, 24u);
	EXPECT_EQ(properties[1].hint_string, "Some node");
	EXPECT_EQ(properties[1].usage, static_cast<uint32_t>(PROPERTY_USAGE_DEFAULT));
}

} // namespace
