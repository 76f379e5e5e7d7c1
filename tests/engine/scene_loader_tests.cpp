/*
 * Writes small text scenes and images into a test project, loads them through the engine's
 * resource loader and compares the resulting node trees, resources and log lines with what the
 * text says. A test first writes the files a scene refers to, then loads the scene, instantiates
 * it if loading should succeed, and deletes the tree it was given. Engine messages gather in one
 * shared log, so tests that look for repeated messages clear it just before the step they check.
 * Refused files must give a null resource as well as the exact reason.
 */
#include "resource_fixture.hpp"

#include <godot_cpp/classes/compressed_texture2d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/timer.hpp>

#include <cmath>

using namespace godot;
using qv_test::SceneProbe;

namespace {

using SceneLoaderTest = qv_test::ResourceTest;

// The singleton belongs to the engine, so the pointer is borrowed and no test frees it.
ResourceLoader *loader() {
	return ResourceLoader::get_singleton();
}

TEST_F(SceneLoaderTest, LoadsEveryValueTypeResourcesAndConnections) {
	// The image and the part scene must be on disk before the main scene loads, because an
	// external resource that does not exist makes the whole load fail.
	write_image("images/gear.png", qv_test::png_bytes(3, 2));
	// The part sets count to 1 so that the 7 set by the instancing scene can be told apart from a
	// value that was merely inherited.
	write("parts/Part.tscn", R"([gd_scene format=3]

[node name="Part" type="SceneProbe"]
count = 1
)");
	const std::string path = write("screens/Main.tscn", R"([gd_scene load_steps=4 format=3 uid="uid://b1x2"]

[ext_resource type="Texture2D" uid="uid://c3y4" path="res://images/gear.png" id="1_gear"]
[ext_resource type="PackedScene" path="../parts/Part.tscn" id="2_part"]

[sub_resource type="Resource" id="Resource_a"]
resource_name = "inner"

[node name="Main" type="SceneProbe"]
flag = true
count = -42
ratio = 2.5e-1
text = "tab\tquote\" back\\ \u00e9 line
two"
tag = &"marker"
target = NodePath("Child/Timer")
offset = Vector2(1.5, -2)
point = Vector3(1, 2, 3)
tint = Color(0.25, 0.5, 0.75, 1)
place = Transform3D(0, 0, 1, 0, 1, 0, -1, 0, 0, 4, 5, 6)
items = [1, "two", [3.0], null, false]
table = {
&"inner": SubResource("Resource_a"),
"nested": [{}, { 1: Vector2(1, 2) }],
7: "seven",
}
resource = ExtResource("1_gear")

[node name="Child" type="SceneProbe" parent="."]
resource = SubResource("Resource_a")

[node name="Timer" type="Timer" parent="Child"]
wait_time = 0.05
one_shot = true

[node name="Instanced" parent="." instance=ExtResource("2_part")]
count = 7

[connection signal="poked" from="Child" to="." method="on_signal"]
[connection signal="timeout" from="Child/Timer" to="Child" method="on_signal" flags=1]
)");
	Ref<PackedScene> scene = loader()->load(String::utf8(path.c_str()));
	ASSERT_TRUE(scene.is_valid());
	EXPECT_EQ(scene->get_path(), String("res://screens/Main.tscn"));
	// The tree from instantiate belongs to the test, which deletes it at the end. The cast gives
	// null if the root was made as some other class, so the assertion below also checks the type.
	auto *main = Object::cast_to<SceneProbe>(scene->instantiate());
	ASSERT_NE(main, nullptr);
	EXPECT_EQ(main->get_name(), StringName("Main"));
	EXPECT_EQ(main->get_scene_file_path(), String("res://screens/Main.tscn"));
	EXPECT_TRUE(main->flag);
	EXPECT_EQ(main->count, -42);
	// The file writes this as 2.5e-1, so the exponent has to be read too. A quarter is exact in
	// binary, and no rounding can blur the comparison.
	EXPECT_DOUBLE_EQ(main->ratio, 0.25);
	EXPECT_EQ(main->text, String::utf8("tab\tquote\" back\\ \xc3\xa9 line\ntwo"));
	EXPECT_EQ(main->tag, StringName("marker"));
	EXPECT_EQ(main->target, NodePath("Child/Timer"));
	EXPECT_EQ(main->offset, Vector2(1.5f, -2.0f));
	EXPECT_EQ(main->point, Vector3(1, 2, 3));
	EXPECT_EQ(main->tint, Color(0.25f, 0.5f, 0.75f, 1.0f));
	// Rows of the basis: a quarter turn about Y maps X onto -Z.
	EXPECT_EQ(main->place.origin, Vector3(4, 5, 6));
	// xform adds the origin, so it is taken off again to leave the rotation alone. With the rows
	// (0, 0, 1), (0, 1, 0) and (-1, 0, 0), the vector (1, 0, 0) picks the first column, (0, 0,
	// -1). Reading the nine numbers as columns would give (0, 0, 1) instead.
	const Vector3 turned = main->place.xform(Vector3(1, 0, 0)) - main->place.origin;
	EXPECT_EQ(turned, Vector3(0, 0, -1));
	// The size is asserted, not just expected, because the lines below index up to 4 and must not
	// run on a shorter array.
	ASSERT_EQ(main->items.size(), 5);
	EXPECT_EQ(main->items[0], Variant(1));
	EXPECT_EQ(main->items[1], Variant("two"));
	EXPECT_EQ(Array(main->items[2])[0], Variant(3.0));
	EXPECT_EQ(main->items[3].get_type(), Variant::NIL);
	EXPECT_EQ(main->items[4], Variant(false));
	ASSERT_EQ(main->table.size(), 3);
	// A Dictionary keeps the order of insertion, so its first key shows whether entries were added
	// in the order they were written.
	EXPECT_EQ(main->table.keys()[0], Variant(StringName("inner"))) << "in file order";
	const Ref<Resource> inner = main->table[StringName("inner")];
	ASSERT_TRUE(inner.is_valid());
	EXPECT_EQ(inner->get_name(), String("inner"));
	const Array nested = main->table["nested"];
	ASSERT_EQ(nested.size(), 2);
	EXPECT_TRUE(Dictionary(nested[0]).is_empty());
	// The file writes the keys 1 and 7 without quotes, so they are looked up as integers; the
	// strings "1" and "7" would be different keys.
	EXPECT_EQ(Dictionary(nested[1])[int64_t(1)], Variant(Vector2(1, 2)));
	EXPECT_EQ(main->table[int64_t(7)], Variant("seven"));
	// Assigning to a Ref of a narrower class gives an invalid one when the object is of another
	// class, so the next check covers both a missing resource and a wrong type.
	Ref<Texture2D> gear = main->resource;
	ASSERT_TRUE(gear.is_valid());
	EXPECT_EQ(gear->get_path(), String("res://images/gear.png"));

	// The timer hangs under Child, which leaves two direct children of the root. They are fetched
	// by index below, so their order in the file matters: Child is 0 and Instanced is 1.
	ASSERT_EQ(main->get_child_count(), 2);
	auto *child = Object::cast_to<SceneProbe>(main->get_child(0));
	ASSERT_NE(child, nullptr);
	ASSERT_TRUE(child->resource.is_valid());
	// The same sub resource id is used here and inside the root's table, and both places must lead
	// to the resource named "inner".
	EXPECT_EQ(child->resource->get_name(), String("inner"));
	// A node written out in this scene has no scene file of its own; the path is set on the root
	// and on the instanced node.
	EXPECT_TRUE(child->get_scene_file_path().is_empty());
	auto *timer = Object::cast_to<Timer>(child->get_child(0));
	ASSERT_NE(timer, nullptr);
	EXPECT_DOUBLE_EQ(timer->get_wait_time(), 0.05);
	EXPECT_TRUE(timer->is_one_shot());
	auto *instanced = Object::cast_to<SceneProbe>(main->get_child(1));
	ASSERT_NE(instanced, nullptr);
	// The name comes from the instancing scene and replaces the part's own name, Part. The class
	// comes from the part, since the [node] tag gives an instance and no type.
	EXPECT_EQ(instanced->get_name(), StringName("Instanced"));
	EXPECT_EQ(instanced->count, 7); // the instancing scene's value wins over the instanced one's
	EXPECT_EQ(instanced->get_scene_file_path(), String("res://parts/Part.tscn"));

	// This connection has no flags, so the handler runs inside emit_signal and the count is
	// already 1 on the next line.
	child->emit_signal("poked");
	EXPECT_EQ(main->signals, 1);
	// A deferred connection (flags=1) runs at the next flush.
	timer->emit_signal("timeout");
	// The signal is emitted by hand, so the test does not wait for the timer's 0.05 seconds. A
	// count still at 0 shows that the call was queued and not made during the emission.
	EXPECT_EQ(child->signals, 0);
	standin::flush_deferred_calls();
	EXPECT_EQ(child->signals, 1);
	// One look at the log here covers the load, the instantiation and both signals: a scene whose
	// values are all understood must log nothing.
	EXPECT_TRUE(standin::take_engine_errors().empty());
	// Deleting the root also deletes its children, the instanced part included.
	memdelete(main);
}

TEST_F(SceneLoaderTest, EachInstantiationIsANewTreeSharingTheResources) {
	write_image("images/gear.png", qv_test::png_bytes(1, 1));
	const std::string path = write("A.tscn", R"([gd_scene format=3]
[ext_resource type="Texture2D" path="res://images/gear.png" id="1"]
[node name="A" type="SceneProbe"]
resource = ExtResource("1")
)");
	Ref<PackedScene> scene = loader()->load(String::utf8(path.c_str()));
	ASSERT_TRUE(scene.is_valid());
	auto *first = Object::cast_to<SceneProbe>(scene->instantiate());
	auto *second = Object::cast_to<SceneProbe>(scene->instantiate());
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_NE(first, second);
	// Comparing two Refs compares the objects they point to, so equality means one shared texture
	// and not two equal copies. The nodes themselves must differ, as checked just above.
	EXPECT_EQ(first->resource, second->resource);
	memdelete(first);
	memdelete(second);
}

TEST_F(SceneLoaderTest, UnknownNodeTypeBecomesAPlaceholderAndUnknownPropertyIsAnError) {
	const std::string path = write("P.tscn", R"([gd_scene format=3]
[node name="Root" type="Node"]
[node name="Later" type="NotYetRegistered" parent="."]
count = 3
[node name="Probe" type="SceneProbe" parent="."]
no_such_property = 1
)");
	Ref<PackedScene> scene = loader()->load(String::utf8(path.c_str()));
	ASSERT_TRUE(scene.is_valid());
	Node *root = scene->instantiate();
	ASSERT_NE(root, nullptr);
	ASSERT_EQ(root->get_child_count(), 2);
	// The placeholder is a plain Node that keeps the name and the place among its siblings, so
	// Probe still comes second and the tree has its full shape.
	EXPECT_EQ(root->get_child(0)->get_class(), String("Node"));
	EXPECT_EQ(root->get_child(0)->get_name(), StringName("Later"));
	// The lines are taken once and serve both checks. The unknown type is logged as a warning and
	// the unknown property as an error, yet neither stops instantiate from returning a tree.
	const std::vector<std::string> lines = standin::take_engine_errors();
	EXPECT_TRUE(logged(lines, "WARNING: Node Later of type NotYetRegistered cannot be created. A placeholder will be created instead."));
	EXPECT_TRUE(logged(lines, "ERROR: Property 'no_such_property' not found in SceneProbe."));
	memdelete(root);
}

// Property names that are not plain identifiers are written in quotes.
TEST_F(SceneLoaderTest, QuotedPropertyNamesAreReadAsNames) {
	// The first quoted name is a real property, which shows that the quotes are removed before the
	// lookup. The second has spaces, and the error must repeat it whole.
	const std::string path = write("Q.tscn", R"([gd_scene format=3]
[node name="Probe" type="SceneProbe"]
"count" = 3
"Not A Property" = 1
)");
	Ref<PackedScene> scene = loader()->load(String::utf8(path.c_str()));
	ASSERT_TRUE(scene.is_valid());
	auto *probe = Object::cast_to<SceneProbe>(scene->instantiate());
	ASSERT_NE(probe, nullptr);
	EXPECT_EQ(probe->count, 3);
	EXPECT_TRUE(logged(standin::take_engine_errors(), "ERROR: Property 'Not A Property' not found in SceneProbe."));
	memdelete(probe);
}

// Every malformed or unsupported file is refused with the file, the line and
// the reason, and the load gives null.
TEST_F(SceneLoaderTest, MalformedFilesAreRefusedWithFileLineAndReason) {
	struct Case {
		const char *name;
		// A std::string and not a plain C string, because many contents are joined from pieces and
		// one holds a NUL byte, at which a C string would end.
		std::string content;
		std::string error; // the expected error line
	};
	const std::string root = "[gd_scene format=3]\n[node name=\"R\" type=\"SceneProbe\"]\n";
	// Each case breaks one rule, and its text fixes the line as well as the reason. Some sit just
	// past a limit of the format: 99999999999999999999 has 20 digits, while the largest signed
	// 64-bit integer has 19, and 70000 characters exceed the 65536 bytes allowed in a line. The
	// NUL case gives its length, 10, explicitly: nine visible characters and the NUL, which would
	// be cut off if the length were found by searching for the end.
	const std::vector<Case> cases = {
		{ "empty", "", "Bad.tscn:1 - Parse Error: Expected a [gd_scene] header" },
		{ "no header", "[node name=\"R\" type=\"Node\"]\n", "Bad.tscn:1 - Parse Error: Expected a [gd_scene] header, found [node]" },
		{ "wrong format", "[gd_scene format=2]\n", "Bad.tscn:1 - Parse Error: Unsupported scene format 2 (this engine reads format 3)" },
		{ "no format", "[gd_scene load_steps=1]\n", "Bad.tscn:1 - Parse Error: Missing 'format' in [gd_scene]" },
		{ "unknown header key", "[gd_scene format=3 script=1]\n", "Bad.tscn:1 - Parse Error: Unsupported key 'script' in [gd_scene]" },
		{ "no nodes", "[gd_scene format=3]\n", "Bad.tscn:2 - Parse Error: The scene has no nodes" },
		{ "unclosed tag", "[gd_scene format=3\n[node name=\"R\"]\n", "Bad.tscn:2 - Parse Error: Expected a key or ']' in [gd_scene]" },
		{ "unknown section", root + "[editable path=\"R\"]\n", "Bad.tscn:3 - Parse Error: Unsupported section [editable]" },
		{ "node without name", "[gd_scene format=3]\n[node type=\"Node\"]\n", "Bad.tscn:2 - Parse Error: Missing 'name' in [node]" },
		{ "node name with slash", "[gd_scene format=3]\n[node name=\"a/b\" type=\"Node\"]\n", "Bad.tscn:2 - Parse Error: Invalid node name 'a/b'" },
		{ "node without type", "[gd_scene format=3]\n[node name=\"R\"]\n", "Bad.tscn:2 - Parse Error: A [node] needs either a type or an instance" },
		{ "root with parent", "[gd_scene format=3]\n[node name=\"R\" type=\"Node\" parent=\".\"]\n", "Bad.tscn:2 - Parse Error: The first [node] is the scene's root and has no parent" },
		{ "second root", root + "[node name=\"S\" type=\"Node\"]\n", "Bad.tscn:3 - Parse Error: The scene already has a root node; [node] 'S' needs a parent" },
		{ "missing parent", root + "[node name=\"C\" type=\"Node\" parent=\"Nowhere\"]\n", "Bad.tscn:3 - Parse Error: Parent node not found: 'Nowhere'" },
		{ "duplicate node", root + "[node name=\"C\" type=\"Node\" parent=\".\"]\n[node name=\"C\" type=\"Node\" parent=\".\"]\n", "Bad.tscn:4 - Parse Error: Duplicate node 'C'" },
		{ "groups", root + "[node name=\"C\" type=\"Node\" parent=\".\" groups=[\"g\"]]\n", "Bad.tscn:3 - Parse Error: Unsupported key 'groups' in [node]" },
		{ "name not a string", "[gd_scene format=3]\n[node name=5 type=\"Node\"]\n", "Bad.tscn:2 - Parse Error: Expected a string for 'name' in [node]" },
		{ "property before nodes", "[gd_scene format=3]\ncount = 1\n", "Bad.tscn:2 - Parse Error: Property 'count' outside of a [node] or [sub_resource]" },
		{ "property without value", root + "count =\n", "Bad.tscn:4 - Parse Error: Expected a value, found end of file" },
		{ "property without equals", root + "count 1\n", "Bad.tscn:3 - Parse Error: Expected '=' after 'count'" },
		{ "unterminated string", root + "text = \"open\n", "Bad.tscn:3 - Parse Error: Unterminated string" },
		{ "bad escape", root + "text = \"a\\qb\"\n", "Bad.tscn:3 - Parse Error: Invalid escape sequence '\\q' in string" },
		{ "lone surrogate", root + "text = \"\\udc00\"\n", "Bad.tscn:3 - Parse Error: Invalid UTF-16 sequence in string, unpaired trail surrogate" },
		{ "integer overflow", root + "count = 99999999999999999999\n", "Bad.tscn:3 - Parse Error: Integer out of range: 99999999999999999999" },
		{ "malformed number", root + "ratio = -.\n", "Bad.tscn:3 - Parse Error: Malformed number '-.'" },
		{ "short vector", root + "offset = Vector2(1)\n", "Bad.tscn:3 - Parse Error: Expected 2 numbers in Vector2" },
		{ "vector of strings", root + "point = Vector3(1, \"2\", 3)\n", "Bad.tscn:3 - Parse Error: Expected a number in Vector3" },
		{ "short transform", root + "place = Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1)\n", "Bad.tscn:3 - Parse Error: Expected 12 numbers in Transform3D" },
		{ "unclosed array", root + "items = [1, 2\n", "Bad.tscn:4 - Parse Error: Expected ',' or ']' in array" },
		{ "unclosed dictionary", root + "items = { \"a\": 1\n", "Bad.tscn:4 - Parse Error: Expected '}' or ',' in dictionary" },
		{ "dictionary key without value", root + "items = { \"a\", \"b\" }\n", "Bad.tscn:3 - Parse Error: Expected ':' after a key in dictionary" },
		{ "unsupported type", root + "items = PackedInt32Array(1, 2)\n", "Bad.tscn:3 - Parse Error: Unsupported value type 'PackedInt32Array'" },
		{ "deep nesting", root + "items = " + std::string(100, '[') + std::string(100, ']') + "\n", "Bad.tscn:3 - Parse Error: Values are nested too deeply" },
		{ "stray character", root + "count = 1 $\n", "Bad.tscn:3 - Parse Error: Unexpected character '$'" },
		{ "unknown ext id", root + "resource = ExtResource(\"9\")\n", "Bad.tscn:3 - Parse Error: Can't load cached ext-resource id: 9" },
		{ "unknown sub id", root + "resource = SubResource(\"x\")\n", "Bad.tscn:3 - Parse Error: Can't load cached sub-resource id: x" },
		{ "missing ext file", "[gd_scene format=3]\n[ext_resource type=\"Texture2D\" path=\"res://none.png\" id=\"1\"]\n", "Bad.tscn:2 - Parse Error: [ext_resource] referenced non-existent resource at: res://none.png" },
		{ "ext path out of project", "[gd_scene format=3]\n[ext_resource type=\"PackedScene\" path=\"res://../x.tscn\" id=\"1\"]\n", "Bad.tscn:2 - Parse Error: [ext_resource] path is not inside the project: res://../x.tscn" },
		{ "ext without id", "[gd_scene format=3]\n[ext_resource type=\"Texture2D\" path=\"res://a.png\"]\n", "Bad.tscn:2 - Parse Error: Missing 'id' in [ext_resource]" },
		{ "unknown sub type", "[gd_scene format=3]\n[sub_resource type=\"Gradient\" id=\"1\"]\n", "Bad.tscn:2 - Parse Error: Can't create sub resource of type: Gradient" },
		{ "sub resource not a resource", "[gd_scene format=3]\n[sub_resource type=\"Node\" id=\"1\"]\n", "Bad.tscn:2 - Parse Error: Can't create sub resource of type: Node" },
		{ "ext after node", root + "[ext_resource type=\"Texture2D\" path=\"res://a.png\" id=\"1\"]\n", "Bad.tscn:3 - Parse Error: [ext_resource] must come before the scene's nodes and connections" },
		{ "instance of a texture", "[gd_scene format=3]\n[ext_resource type=\"Texture2D\" path=\"res://ok.png\" id=\"1\"]\n[node name=\"R\" instance=ExtResource(\"1\")]\n", "Bad.tscn:3 - Parse Error: Expected ExtResource of a scene for 'instance' in [node]" },
		{ "connection to missing node", root + "[connection signal=\"poked\" from=\".\" to=\"Gone\" method=\"on_signal\"]\n", "Bad.tscn:3 - Parse Error: [connection] refers to a node not in the scene: 'Gone'" },
		{ "connection binds", root + "[connection signal=\"poked\" from=\".\" to=\".\" method=\"on_signal\" binds=[1]]\n", "Bad.tscn:3 - Parse Error: Unsupported key 'binds' in [connection]" },
		{ "negative flags", root + "[connection signal=\"poked\" from=\".\" to=\".\" method=\"on_signal\" flags=-1]\n", "Bad.tscn:3 - Parse Error: Expected a non-negative integer for 'flags' in [connection]" },
		{ "duplicate key", "[gd_scene format=3 format=3]\n", "Bad.tscn:1 - Parse Error: Duplicate key 'format' in [gd_scene]" },
		{ "overlong line", root + "text = \"" + std::string(70000, 'x') + "\"\n", "Bad.tscn:3 - Parse Error: Line longer than 65536 bytes" },
		{ "nul byte", root + std::string("count = 1\0", 10) + "\n", "Bad.tscn:3 - Parse Error: Unexpected NUL byte" },
	};
	write_image("ok.png", qv_test::png_bytes(1, 1));
	for (const Case &c : cases) {
		// The trace puts the case's name into any failure message. The checks in this loop do not
		// end the test, so one bad case does not hide those after it.
		SCOPED_TRACE(c.name);
		const std::string path = write("Bad.tscn", c.content);
		// The second check below looks for the same text in every case, so a line left from the
		// case before could make a silent failure pass.
		standin::clear_engine_errors();
		// Ignore the cache: every case is a new file under the same path.
		Ref<Resource> loaded = loader()->load(String::utf8(path.c_str()), "", ResourceLoader::CACHE_MODE_IGNORE);
		EXPECT_TRUE(loaded.is_null());
		const std::vector<std::string> lines = standin::take_engine_errors();
		// The failure message shows the first logged line, guarded because lines[0] must not be
		// read when nothing was logged.
		EXPECT_TRUE(logged(lines, "ERROR: res://" + c.error)) << (lines.empty() ? std::string("(nothing logged)") : lines[0]);
		// The loader adds its own general line after the parser's exact reason, and both must be
		// there.
		EXPECT_TRUE(logged(lines, "ERROR: Failed loading resource: res://Bad.tscn."));
	}
}

TEST_F(SceneLoaderTest, ScenesThatIncludeThemselvesAreRefused) {
	// The shortest cycle: loading this file needs its external resource, which is the file still
	// being loaded.
	write("Self.tscn", R"([gd_scene format=3]
[ext_resource type="PackedScene" path="res://Self.tscn" id="1"]
[node name="R" instance=ExtResource("1")]
)");
	write("A.tscn", R"([gd_scene format=3]
[ext_resource type="PackedScene" path="res://B.tscn" id="1"]
[node name="A" instance=ExtResource("1")]
)");
	// A and B close a cycle of two: loading A asks for B, which asks for A again. Both must exist
	// before the first load, or it would fail for a missing file and not for the cycle.
	write("B.tscn", R"([gd_scene format=3]
[ext_resource type="PackedScene" path="res://A.tscn" id="1"]
[node name="B" instance=ExtResource("1")]
)");
	for (const char *path : { "res://Self.tscn", "res://A.tscn" }) {
		SCOPED_TRACE(path);
		// Both paths must log the same words, so the lines of the first must not count for the
		// second.
		standin::clear_engine_errors();
		EXPECT_TRUE(loader()->load(path).is_null());
		const std::vector<std::string> lines = standin::take_engine_errors();
		EXPECT_TRUE(logged(lines, "cyclic reference?"));
		// A refused scene must not stay in the cache, where a later load could find it and take it
		// for a good one.
		EXPECT_FALSE(loader()->has_cached(path));
	}
}

TEST_F(SceneLoaderTest, ExponentialInstancingIsCutOff) {
	// Each level instances the next one four times: 4^10 nodes in all.
	write("L10.tscn", "[gd_scene format=3]\n[node name=\"L\" type=\"Node\"]\n");
	// Level 9 refers to L10, level 8 to L9, and so on up to L0, the scene that is loaded. Going
	// down means each file is written after the one it instances.
	for (int level = 9; level >= 0; --level) {
		std::string text = "[gd_scene format=3]\n[ext_resource type=\"PackedScene\" path=\"res://L" +
				std::to_string(level + 1) + ".tscn\" id=\"1\"]\n[node name=\"L\" type=\"Node\"]\n";
		for (int i = 0; i < 4; ++i) {
			// The children need different names, C0 to C3, since two siblings of one name are
			// refused when the file is parsed.
			text += std::string("[node name=\"C") + std::to_string(i) + "\" parent=\".\" instance=ExtResource(\"1\")]\n";
		}
		write(std::string("L") + std::to_string(level) + ".tscn", text);
	}
	Ref<PackedScene> scene = loader()->load("res://L0.tscn");
	// Loading must still succeed, because each file is small: at most a root and four instances.
	// The number grows only on instantiation, where the lowest level alone would have 4^10 =
	// 1048576 nodes, over ten times the limit.
	ASSERT_TRUE(scene.is_valid());
	standin::clear_engine_errors();
	// The result is null and not a partly built tree, so the test has nothing to delete.
	EXPECT_EQ(scene->instantiate(), nullptr);
	EXPECT_TRUE(logged(standin::take_engine_errors(), "would make more than 100000 nodes"));
}

} // namespace
