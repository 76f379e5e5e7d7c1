// Lists, minimum sizes and the scroll container that follows its content:
// a range's page, the deferred announcement of minimum sizes, the item list
// and the container's scroll bar, also as a scene file sets them up.

#include "resource_fixture.hpp"

#include <godot_cpp/classes/container.hpp>
#include <godot_cpp/classes/item_list.hpp>
#include <godot_cpp/classes/line_edit.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/range.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/scroll_container.hpp>
#include <godot_cpp/classes/texture2d.hpp>
#include <godot_cpp/classes/v_scroll_bar.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <standin/engine_host.hpp>

#include <string>
#include <vector>

using namespace godot;

namespace {

// Records "changed", "value_changed" and "minimum_size_changed" in order.
class ChangeLog : public Node {
	GDCLASS(ChangeLog, Node)

protected:
	static void _bind_methods() {
		// The tests connect with Callable(log, "on_..."), which finds a handler by its bound name,
		// so a handler left out here could not be connected.
		ClassDB::bind_method(D_METHOD("on_changed"), &ChangeLog::on_changed);
		ClassDB::bind_method(D_METHOD("on_value_changed", "value"), &ChangeLog::on_value_changed);
		ClassDB::bind_method(D_METHOD("on_minimum_size_changed"), &ChangeLog::on_minimum_size_changed);
		ClassDB::bind_method(D_METHOD("on_pre_sort"), &ChangeLog::on_pre_sort);
		ClassDB::bind_method(D_METHOD("on_sort"), &ChangeLog::on_sort);
	}

public:
	std::vector<std::string> heard;
	void on_changed() { heard.push_back("changed"); }
	// The cast drops the fraction, so a value of 70.0 is logged as "value 70" and the expected
	// lists stay free of decimals.
	void on_value_changed(double p_value) { heard.push_back("value " + std::to_string(static_cast<int>(p_value))); }
	void on_minimum_size_changed() { heard.push_back("minimum size"); }
	void on_pre_sort() { heard.push_back("pre-sort"); }
	void on_sort() { heard.push_back("sort"); }

	// Swapping with an empty vector hands the entries over and leaves the log empty, so each call
	// returns just what was heard since the one before.
	std::vector<std::string> take() {
		std::vector<std::string> out;
		out.swap(heard);
		return out;
	}
};

using Heard = std::vector<std::string>;

// Gives each test a log node that is already in the tree. The class is registered once for the
// suite, before SetUp creates the first instance.
class ScrollTest : public qv_test::ResourceTest {
protected:
	ChangeLog *log = nullptr;

	static void SetUpTestSuite() { ClassDB::register_class<ChangeLog>(); }

	void SetUp() override {
		// The base fixture is set up first, because root() is used right after it.
		qv_test::ResourceTest::SetUp();
		log = memnew(ChangeLog);
		root()->add_child(log);
	}

	// Connects both signals of a range to the log, so the order between a moved value and a
	// changed bound can be checked. ASSERT_EQ needs a function that returns void.
	void listen_range(Range *p_range) {
		ASSERT_EQ(p_range->connect("changed", Callable(log, "on_changed")), OK);
		ASSERT_EQ(p_range->connect("value_changed", Callable(log, "on_value_changed")), OK);
	}
};

TEST_F(ScrollTest, ARangesPageBoundsItsValueAndEveryBoundChangeIsAnnounced) {
	auto *range = memnew(Range);
	listen_range(range);
	range->set_page(30);
	EXPECT_EQ(log->take(), Heard({ "changed" }));
	// The highest value is the maximum less the page: with the default maximum of 100 that is 100
	// - 30 = 70, so 90 is cut to 70.
	range->set_value(90);
	EXPECT_DOUBLE_EQ(range->get_value(), 70);
	// A smaller maximum moves the value first, then announces the bound.
	range->set_max(50);
	// The same rule again: 50 - 30 = 20.
	EXPECT_DOUBLE_EQ(range->get_value(), 20);
	EXPECT_EQ(log->take(), Heard({ "value 70", "value 20", "changed" }));
	// The page is at most the whole range.
	range->set_page(500);
	// The range runs from 0 to 50, so a page of 500 becomes 50. That leaves 50 - 50 = 0 as the
	// highest value, which moves the value from 20 to 0.
	EXPECT_DOUBLE_EQ(range->get_page(), 50);
	EXPECT_DOUBLE_EQ(range->get_value(), 0);
	EXPECT_EQ(log->take(), Heard({ "value 0", "changed" }));
	// So is a page left over from a larger range.
	range->set_max(20);
	EXPECT_DOUBLE_EQ(range->get_page(), 20);
	// Empties the log, so that the silence checked next belongs to the three calls below.
	log->take();
	// Unchanged bounds say nothing; the step and the minimum are bounds too.
	range->set_max(20);
	range->set_page(20);
	range->set_step(1);
	EXPECT_EQ(log->take(), Heard());
	range->set_step(0.5);
	// The value limit is still 20 - 20 = 0 and the value is already 0, so the lower minimum moves
	// nothing and only the bound is announced.
	range->set_min(-10);
	EXPECT_EQ(log->take(), Heard({ "changed", "changed" }));
	// The range was never added to the tree, so no parent frees it.
	memdelete(range);
}

TEST_F(ScrollTest, AMinimumSizeChangeIsAnnouncedOnceDeferred) {
	auto *control = memnew(Control);
	root()->add_child(control);
	ASSERT_EQ(control->connect("minimum_size_changed", Callable(log, "on_minimum_size_changed")), OK);
	control->set_custom_minimum_size(Vector2(10, 20));
	control->set_custom_minimum_size(Vector2(10, 30));
	// Nothing is heard yet: the two changes above wait for the flush and then share one
	// announcement.
	EXPECT_EQ(log->take(), Heard());
	standin::flush_deferred_calls();
	EXPECT_EQ(log->take(), Heard({ "minimum size" }));
	EXPECT_EQ(control->get_combined_minimum_size(), Vector2(10, 30));
	// Back and forth before the deferred calls run: no change to announce.
	control->set_custom_minimum_size(Vector2(0, 0));
	control->set_custom_minimum_size(Vector2(10, 30));
	// Even an explicit request stays silent, because the size at the flush, (10, 30), is the one
	// last announced.
	control->update_minimum_size();
	standin::flush_deferred_calls();
	EXPECT_EQ(log->take(), Heard());
}

TEST_F(ScrollTest, AContainerSortsOnceDeferredWhenItsChildrenChange) {
	auto *container = memnew(Container);
	ASSERT_EQ(container->connect("pre_sort_children", Callable(log, "on_pre_sort")), OK);
	ASSERT_EQ(container->connect("sort_children", Callable(log, "on_sort")), OK);
	container->queue_sort(); // outside the tree: nothing to place
	auto *child = memnew(Control);
	container->add_child(child);
	// Entering the tree is what gets the sort queued; the request made outside it counted for
	// nothing.
	root()->add_child(container);
	EXPECT_EQ(log->take(), Heard());
	standin::flush_deferred_calls();
	EXPECT_EQ(log->take(), Heard({ "pre-sort", "sort" }));

	// A child's new minimum size, a new child, and a request: one sort.
	child->set_custom_minimum_size(Vector2(5, 5));
	// Three reasons to sort now stand before the same flush, and they must merge into one pair of
	// signals.
	container->add_child(memnew(Control));
	container->queue_sort();
	standin::flush_deferred_calls();
	EXPECT_EQ(log->take(), Heard({ "pre-sort", "sort" }));

	// A minimum size that comes back unchanged sorts nothing.
	child->update_minimum_size();
	standin::flush_deferred_calls();
	EXPECT_EQ(log->take(), Heard());
}

TEST_F(ScrollTest, AnItemListKeepsItsItemsAndRefusesIndexesOutsideThem) {
	auto *list = memnew(ItemList);
	EXPECT_EQ(list->add_item("first"), 0);
	Ref<Texture2D> icon;
	icon.instantiate();
	// The third argument makes the item unselectable; an item added without it, like the first, is
	// selectable.
	EXPECT_EQ(list->add_item("second", icon, false), 1);
	EXPECT_EQ(list->get_item_count(), 2);
	EXPECT_EQ(list->get_item_text(1), String("second"));
	EXPECT_EQ(list->get_item_icon(1), icon);
	EXPECT_TRUE(list->is_item_selectable(0));
	EXPECT_FALSE(list->is_item_selectable(1));
	EXPECT_EQ(list->get_item_custom_fg_color(0), Color());
	// A component far above 1 has to come back as it was set, not clamped.
	list->set_item_custom_fg_color(1, Color(255, 0, 0, 1));
	EXPECT_EQ(list->get_item_custom_fg_color(1), Color(255, 0, 0, 1));
	EXPECT_EQ(list->get_item_custom_fg_color(0), Color());
	EXPECT_TRUE(standin::take_engine_errors().empty());

	// With two items, 2 is the first index past the end and -1 lies before the start. The setter
	// gives up with an error, and the getter returns an empty string besides reporting its own.
	list->set_item_custom_fg_color(2, Color(1, 1, 1, 1));
	EXPECT_EQ(list->get_item_text(-1), String());
	EXPECT_EQ(standin::take_engine_errors(),
			std::vector<std::string>({ "ERROR: Index p_idx = 2 is out of bounds (items.size() = 2).",
					"ERROR: Index p_idx = -1 is out of bounds (items.size() = 2)." }));
	list->clear();
	EXPECT_EQ(list->get_item_count(), 0);
	memdelete(list);
}

TEST_F(ScrollTest, AnItemListWithAutoHeightIsAsHighAsItsLines) {
	auto *list = memnew(ItemList);
	list->add_item("a");
	list->add_item("b");
	EXPECT_EQ(list->get_minimum_size(), Vector2());
	list->set_auto_height(true);
	// 16 is the font size used until the override below replaces it with 30; a line's height is
	// the font size plus the separation.
	const real_t line = 16 + ItemList::LINE_SEPARATION;
	EXPECT_EQ(list->get_minimum_size(), Vector2(0, 2 * line));
	list->add_theme_font_size_override("font_size", 30);
	EXPECT_EQ(list->get_minimum_size(), Vector2(0, 2 * (30 + ItemList::LINE_SEPARATION)));
	list->clear();
	// Auto height is still on, but no lines are left, so the height falls back to zero.
	EXPECT_EQ(list->get_minimum_size(), Vector2());
	memdelete(list);
}

// The list grows by lines of 20 in a container 100 high.
TEST_F(ScrollTest, AScrollContainersBarFollowsItsContentsHeight) {
	auto *container = memnew(ScrollContainer);
	container->set_size(Vector2(200, 100));
	auto *list = memnew(ItemList);
	list->set_auto_height(true);
	container->add_child(list);
	root()->add_child(container);
	VScrollBar *bar = container->get_v_scroll_bar();
	ASSERT_NE(bar, nullptr);
	EXPECT_EQ(container->get_v_scroll_bar(), bar);
	// The bar is reached through the getter alone; it is not a child of the container, so walking
	// the container's children does not find it.
	EXPECT_EQ(bar->get_parent(), nullptr);
	listen_range(bar);

	for (int i = 0; i < 10; ++i) {
		list->add_item("line");
	}
	EXPECT_DOUBLE_EQ(bar->get_max(), 100); // a range's default until the deferred sort
	standin::flush_deferred_calls();
	// Ten lines of 20 make 200 for the maximum, and the container's height of 100 becomes the
	// page.
	EXPECT_DOUBLE_EQ(bar->get_max(), 200);
	EXPECT_DOUBLE_EQ(bar->get_page(), 100);
	// One entry comes from the maximum and one from the page; the offset stays at 0, so no value
	// is logged.
	EXPECT_EQ(log->take(), Heard({ "changed", "changed" }));
	EXPECT_EQ(list->get_size(), Vector2(0, 200));

	// The offset goes no further than the content's end.
	container->set_v_scroll(1000);
	// The limit is content less page: 200 - 100 = 100.
	EXPECT_EQ(container->get_v_scroll(), 100);
	standin::flush_deferred_calls();
	// Scrolling shifts the content up by the offset, and the new position shows after the deferred
	// sort.
	EXPECT_EQ(list->get_position(), Vector2(0, -100));
	log->take();

	// Nothing changed: nothing announced.
	container->queue_sort();
	standin::flush_deferred_calls();
	EXPECT_EQ(log->take(), Heard());

	// An empty list has no height, so the maximum drops to 0 and pulls the page and the offset of
	// 100 down with it; the list returns to the top.
	list->clear();
	standin::flush_deferred_calls();
	EXPECT_DOUBLE_EQ(bar->get_max(), 0);
	EXPECT_EQ(container->get_v_scroll(), 0);
	EXPECT_EQ(list->get_position(), Vector2(0, 0));
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(ScrollTest, TheWidgetsComeFromASceneFile) {
	const std::string path = write("nodes/Chat.tscn", R"([gd_scene format=3]

[node name="Chat" type="Control"]
size = Vector2(300, 200)

[node name="ScrollContainer" type="ScrollContainer" parent="."]
size = Vector2(300, 150)

[node name="List" type="ItemList" parent="ScrollContainer"]
custom_minimum_size = Vector2(300, 0)
auto_height = true

[node name="Input" type="LineEdit" parent="."]
position = Vector2(0, 160)
size = Vector2(300, 40)
text = "hello"
placeholder_text = "Say something"
editable = false
focus_mode = 1
)");
	// Loads the file just written, so the property names and values pass through the scene loader
	// instead of the setters.
	const Ref<PackedScene> scene = ResourceLoader::get_singleton()->load(String::utf8(path.c_str()));
	ASSERT_TRUE(scene.is_valid());
	Node *chat = scene->instantiate();
	ASSERT_NE(chat, nullptr);
	root()->add_child(chat);
	auto *list = chat->get_node<ItemList>("ScrollContainer/List");
	ASSERT_NE(list, nullptr);
	EXPECT_TRUE(list->has_auto_height());
	EXPECT_EQ(list->get_custom_minimum_size(), Vector2(300, 0));
	auto *input = chat->get_node<LineEdit>("Input");
	ASSERT_NE(input, nullptr);
	EXPECT_EQ(input->get_text(), String("hello"));
	// The file calls this property placeholder_text, while its getter is get_placeholder.
	EXPECT_EQ(input->get_placeholder(), String("Say something"));
	EXPECT_FALSE(input->is_editable());
	// The file stores the enum as the number 1.
	EXPECT_EQ(input->get_focus_mode(), Control::FOCUS_CLICK);
	EXPECT_EQ(input->get_global_rect(), Rect2(0, 160, 300, 40));
	// The container sorts once it is in the tree.
	standin::flush_deferred_calls();
	// The width comes from the custom minimum of 300; the height is 0 because auto height finds no
	// items.
	EXPECT_EQ(list->get_size(), Vector2(300, 0));
	// The container is 150 high, but the page may not exceed the range, and empty content leaves a
	// range of 0.
	EXPECT_DOUBLE_EQ(chat->get_node<ScrollContainer>("ScrollContainer")->get_v_scroll_bar()->get_page(), 0);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(ScrollTest, TheClassesLineUpAsTheEnginesDo) {
	for (const char *name : { "LineEdit", "ItemList", "Container", "ScrollContainer", "VScrollBar" }) {
		SCOPED_TRACE(name);
		EXPECT_TRUE(ClassDB::is_parent_class(name, "Control"));
		// Nothing else holds the new object, so the loop frees it itself.
		Object *object = ClassDB::instantiate(name);
		ASSERT_NE(object, nullptr);
		memdelete(object);
	}
	EXPECT_TRUE(ClassDB::is_parent_class("ScrollContainer", "Container"));
	EXPECT_TRUE(ClassDB::is_parent_class("VScrollBar", "ScrollBar"));
	EXPECT_TRUE(ClassDB::is_parent_class("ScrollBar", "Range"));
	// An abstract class yields a nil Variant instead of an object.
	EXPECT_EQ(ClassDB::instantiate("ScrollBar").get_type(), Variant::NIL) << "ScrollBar is abstract";
	// Drops whatever the refused instantiation reported; this test does not check its wording.
	standin::clear_engine_errors();
}

} // namespace
