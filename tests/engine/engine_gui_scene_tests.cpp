// The widgets as a scene file sets them up: properties of every kind the
// loading screen's scene uses, a texture from a PNG file among them.

#include "resource_fixture.hpp"

#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/h_slider.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/option_button.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/progress_bar.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/texture_rect.hpp>
#include <godot_cpp/classes/timer.hpp>

#include <cmath>

using namespace godot;

namespace {

using GuiSceneTest = qv_test::ResourceTest;

TEST_F(GuiSceneTest, AWidgetSceneSetsItsProperties) {
	write_image("images/gear.png", qv_test::png_bytes(24, 16));
	// The raw literal passes the backslashes in the description through untouched, so it is the
	// scene parser that has to unescape the quotes. The progress value 0.257 is deliberately not a
	// whole number of hundredths, and the icon's rotation is given in radians.
	const std::string path = write("screens/Widgets.tscn", R"([gd_scene load_steps=2 format=3]

[ext_resource type="Texture2D" path="res://images/gear.png" id="1_gear"]

[node name="Widgets" type="Control"]
size = Vector2(640, 360)

[node name="GearIcon" type="TextureRect" parent="."]
position = Vector2(300, 160)
rotation = 0.5
texture = ExtResource("1_gear")

[node name="LoadingLabel" type="Label" parent="."]
text = "Loading"

[node name="DescriptionLabel" type="Label" parent="."]
visible = false
text = "Fetching \"maps\""

[node name="ProgressBar" type="ProgressBar" parent="."]
max_value = 1.0
value = 0.257

[node name="Timer" type="Timer" parent="."]
wait_time = 0.3
autostart = true
)");
	// The load yields a plain resource reference. The cast gives null for a failed load or for
	// another resource type, so the validity check below covers both.
	const Ref<Resource> resource = ResourceLoader::get_singleton()->load(String::utf8(path.c_str()));
	const Ref<PackedScene> scene(Object::cast_to<PackedScene>(resource.ptr()));
	ASSERT_TRUE(scene.is_valid());
	Node *root_node = scene->instantiate();
	ASSERT_NE(root_node, nullptr);
	// Entering the tree is what makes the timer's autostart take effect. Without this step the
	// timer check near the end would find it stopped.
	root()->add_child(root_node);

	auto *widgets = Object::cast_to<Control>(root_node);
	ASSERT_NE(widgets, nullptr);
	EXPECT_EQ(widgets->get_size(), Vector2(640, 360));

	auto *gear = root_node->get_node<TextureRect>("GearIcon");
	ASSERT_NE(gear, nullptr);
	EXPECT_EQ(gear->get_position(), Vector2(300, 160));
	// The scene's 0.5 radians read back as about 28.648 degrees. The tolerance allows for
	// single-precision storage and the conversion.
	EXPECT_NEAR(gear->get_rotation_degrees(), 0.5 * 180 / M_PI, 1e-4);
	ASSERT_TRUE(gear->get_texture().is_valid());
	EXPECT_EQ(gear->get_texture()->get_path(), String("res://images/gear.png"));
	EXPECT_EQ(gear->get_texture()->get_width(), 24);
	EXPECT_EQ(gear->get_texture()->get_height(), 16);

	auto *loading = root_node->get_node<Label>("LoadingLabel");
	auto *description = root_node->get_node<Label>("DescriptionLabel");
	ASSERT_NE(loading, nullptr);
	ASSERT_NE(description, nullptr);
	EXPECT_EQ(loading->get_text(), String("Loading"));
	EXPECT_TRUE(loading->is_visible());
	EXPECT_EQ(description->get_text(), String("Fetching \"maps\""));
	EXPECT_FALSE(description->is_visible());

	auto *bar = root_node->get_node<ProgressBar>("ProgressBar");
	ASSERT_NE(bar, nullptr);
	EXPECT_DOUBLE_EQ(bar->get_max(), 1.0);
	// With a step of 0.01 counted from 0, 0.257 is 25.7 steps, which rounds to 26 and gives 0.26.
	EXPECT_NEAR(bar->get_value(), 0.26, 1e-12) << "snapped to the bar's step";

	auto *timer = root_node->get_node<Timer>("Timer");
	ASSERT_NE(timer, nullptr);
	EXPECT_DOUBLE_EQ(timer->get_wait_time(), 0.3);
	EXPECT_FALSE(timer->is_stopped()) << "autostart started it in the tree";

	// The rectangle holds the texture; the scene's other holders let it go.
	const Ref<Texture2D> texture = gear->get_texture();
	// The local reference keeps the texture alive while the rectangle holds none, so the same
	// object can be put back by property name and compared.
	gear->set_texture(Ref<Texture2D>());
	EXPECT_TRUE(gear->get_texture().is_null());
	gear->set("texture", texture);
	EXPECT_EQ(gear->get_texture(), texture);
	// An engine error logged on the way fails the test here, even where the values came out right.
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// A button and a slider as a scene sets them up: the bounds before the
// value, so the value is snapped to the scene's step and kept.
TEST_F(GuiSceneTest, AButtonAndASliderFromAScene) {
	const std::string path = write("screens/Row.tscn", R"([gd_scene format=3]

[node name="Row" type="Control"]

[node name="KickButton" type="Button" parent="."]
disabled = true
text = "  Kick  "

[node name="Volume" type="HSlider" parent="."]
max_value = 2.5
step = 0.5
value = 1.2
)");
	const Ref<Resource> resource = ResourceLoader::get_singleton()->load(String::utf8(path.c_str()));
	const Ref<PackedScene> scene(Object::cast_to<PackedScene>(resource.ptr()));
	ASSERT_TRUE(scene.is_valid());
	Node *row = scene->instantiate();
	ASSERT_NE(row, nullptr);
	root()->add_child(row);
	auto *kick = row->get_node<Button>("KickButton");
	ASSERT_NE(kick, nullptr);
	EXPECT_TRUE(kick->is_disabled());
	// The spaces on both sides must survive the scene parser and the setter, so nothing may trim
	// the text.
	EXPECT_EQ(kick->get_text(), String("  Kick  "));
	auto *volume = row->get_node<HSlider>("Volume");
	ASSERT_NE(volume, nullptr);
	EXPECT_DOUBLE_EQ(volume->get_max(), 2.5);
	EXPECT_DOUBLE_EQ(volume->get_step(), 0.5);
	// 1.2 is 2.4 steps of 0.5 from a minimum of 0, which rounds to 2 steps and so to 1.0.
	EXPECT_DOUBLE_EQ(volume->get_value(), 1.0);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// An option button's items as the engine's scene files write them: a count,
// then each item's text and id by index; the first item shows.
TEST_F(GuiSceneTest, AnOptionButtonTakesItsItemsFromTheScene) {
	// The last item has id 7 at index 2, so an id lookup that merely returned the index would
	// fail. The button is itself the scene's root node, hence the direct cast below instead of a
	// lookup by name.
	const std::string path = write("screens/Options.tscn", R"([gd_scene format=3]

[node name="Selector" type="OptionButton"]
item_count = 3
popup/item_0/text = "Easy"
popup/item_0/id = 0
popup/item_1/text = "Medium"
popup/item_1/id = 1
popup/item_2/text = "Hard"
popup/item_2/id = 7
)");
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(String::utf8(path.c_str()));
	ASSERT_TRUE(scene.is_valid());
	auto *selector = Object::cast_to<OptionButton>(scene->instantiate());
	ASSERT_NE(selector, nullptr);
	root()->add_child(selector);
	ASSERT_EQ(selector->get_item_count(), 3);
	const char *const texts[] = { "Easy", "Medium", "Hard" };
	const int32_t ids[] = { 0, 1, 7 };
	for (int32_t i = 0; i < 3; ++i) {
		EXPECT_EQ(selector->get_item_text(i), String(texts[i]));
		EXPECT_EQ(selector->get_item_id(i), ids[i]);
		// The indexed property name, such as popup/item_2/text, must read the same item as the
		// typed getter does.
		EXPECT_EQ(selector->get(String::utf8(("popup/item_" + std::to_string(i) + "/text").c_str())), Variant(String(texts[i])));
	}
	// The scene selects nothing explicitly. The first item becomes the selection, and the button's
	// own text follows it.
	EXPECT_EQ(selector->get_selected(), 0);
	EXPECT_EQ(selector->get_text(), String("Easy"));
	// A smaller count drops the last items, a larger adds items without text.
	selector->set("item_count", 2);
	EXPECT_EQ(selector->get_item_count(), 2);
	// The count was lowered through the property and is raised through the method, and both must
	// act on the same list. Growing from 2 to 4 adds indexes 2 and 3.
	selector->set_item_count(4);
	EXPECT_EQ(selector->get_item_count(), 4);
	EXPECT_EQ(selector->get_item_text(3), String());
	// An item added without an id takes its index as id, here 3.
	EXPECT_EQ(selector->get_item_id(3), 3);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

} // namespace
