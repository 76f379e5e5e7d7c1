// The host's snapshots: the world from above every N frames, and a screen's
// controls once when it is entered and again when what they show settles.

#include "support/engine_fixture.hpp"
#include "support/png_file.hpp"
#include "support/temp_dir.hpp"

#include "snapshot_drawing.hpp"
#include "snapshot_reading.hpp"
#include "snapshots.hpp"

#include <godot_cpp/classes/box_shape3d.hpp>
#include <godot_cpp/classes/button.hpp>
#include <godot_cpp/classes/collision_shape3d.hpp>
#include <godot_cpp/classes/control.hpp>
#include <godot_cpp/classes/label.hpp>
#include <godot_cpp/classes/label3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/static_body3d.hpp>
#include <godot_cpp/core/class_db.hpp>
#include <godot_cpp/core/memory.hpp>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using namespace godot;

namespace {

// The game's classes as the host knows them: by their names.
class RomanSoldier : public Node3D {
	GDCLASS(RomanSoldier, Node3D)

protected:
	static void _bind_methods() {}
};

// The class does not tell one kind of enemy from another; the helper enemy() puts the kind into
// the node's scene file path.
class Enemy : public Node3D {
	GDCLASS(Enemy, Node3D)

protected:
	static void _bind_methods() {}
};

class Gold : public Node3D {
	GDCLASS(Gold, Node3D)

protected:
	static void _bind_methods() {}
};

// Each test builds a scene, attaches a writer with take_pictures and runs frames; the writer
// leaves PNG files in the folder, which the test lists and reads back.
class SnapshotTest : public qv_test::EngineTest {
protected:
	qv_test::TempDir folder{ "qv-snapshots" };
	// Owned here, while the host is given only a raw pointer, so it must be detached from the host
	// before it is destroyed.
	std::unique_ptr<standin::SnapshotWriter> writer;

	// Runs once for the whole suite, so each class is registered a single time, before the first
	// node of it is made.
	static void SetUpTestSuite() {
		ClassDB::register_class<RomanSoldier>();
		ClassDB::register_class<Enemy>();
		ClassDB::register_class<Gold>();
	}

	// The order matters: the host lets go of the writer first, then the writer goes, and only then
	// does the base class tear down the engine whose tree the writer was given.
	void TearDown() override {
		host_->set_frame_observer(nullptr);
		writer.reset();
		qv_test::EngineTest::TearDown();
	}

	// Build the scene before calling this: the first frame run afterwards already gives a picture.
	void take_pictures(int64_t p_every) {
		writer = std::make_unique<standin::SnapshotWriter>(tree(), folder.path().string(), p_every);
		host_->set_frame_observer(writer.get());
	}

	// The parent owns the new node once it is added, so the returned pointer is only for further
	// setup. The name is set first, so the node enters the tree under it.
	template <typename T>
	T *add(Node *p_parent, const char *p_name) {
		T *node = memnew(T);
		node->set_name(p_name);
		p_parent->add_child(node);
		return node;
	}

	// Gives the least that the world pictures need here: a current scene, whose name goes into the
	// file names, and an island with a collision box.
	Node3D *field() {
		Node3D *scene = memnew(Node3D);
		scene->set_name("Field");
		root()->add_child(scene);
		tree()->set_current_scene(scene);
		auto *island = add<StaticBody3D>(scene, "Island");
		auto *shape = add<CollisionShape3D>(island, "CollisionShape3D");
		Ref<BoxShape3D> box;
		box.instantiate();
		// The box is centred on the origin, so the ground reaches from -20 to 20 in x and z, and
		// everything the tests place lies on it.
		box->set_size(Vector3(40, 2, 40));
		shape->set_shape(box);
		return scene;
	}

	// The player's name serves as both node name and label text.
	RomanSoldier *soldier(Node *p_parent, const char *p_player, const Vector3 &p_at) {
		auto *soldier = add<RomanSoldier>(p_parent, p_player);
		add<Label3D>(soldier, "NameLabel")->set_text(p_player);
		soldier->set_position(p_at);
		return soldier;
	}

	Enemy *enemy(Node *p_parent, const char *p_kind, const Vector3 &p_at) {
		auto *enemy = add<Enemy>(p_parent, p_kind);
		enemy->set_scene_file_path(String("res://assets/enemies/") + p_kind + "/" + p_kind + ".tscn");
		enemy->set_position(p_at);
		return enemy;
	}

	// The colour of the picture where the world's point lands, p_up pixels
	// above it.
	std::array<int, 3> colour_at(const qv_test::PngPicture &p_picture, const Vector3 &p_at, double p_up = 0) {
		// The view is read from the tree as it is now and not as it was when the picture was
		// taken, so call this before changing anything that could alter the view. Only x and z
		// choose the pixel. Rows count downwards, which is why p_up is subtracted.
		const standin::snapshots::WorldView view = standin::snapshots::read_world(tree(), {});
		double x = 0, y = 0;
		standin::snapshots::world_pixel(view, p_at.x, p_at.z, x, y);
		return p_picture.at(static_cast<uint32_t>(std::lround(x)), static_cast<uint32_t>(std::lround(y - p_up)));
	}
};

// The index is the player's place in the order of names, not the order in which soldiers were
// added.
std::array<int, 3> soldier_rgb(int p_index) {
	double rgb[3];
	standin::snapshots::soldier_colour(p_index, rgb);
	return qv_test::to_bytes(rgb);
}

std::array<int, 3> enemy_rgb(const char *p_kind) {
	double rgb[3];
	standin::snapshots::enemy_colour(p_kind, rgb);
	return qv_test::to_bytes(rgb);
}

TEST_F(SnapshotTest, TheWorldFromAboveEveryNFramesShowsEachThingWhereItIs) {
	Node3D *scene = field();
	// Soldiers keep their colours by their players' names.
	RomanSoldier *bob = soldier(scene, "bob", Vector3(-6, 0, -4));
	// Alice is added after bob but comes first by name, so she must have colour 0 and bob colour
	// 1. Colours given in tree order would be swapped.
	RomanSoldier *alice = soldier(scene, "alice", Vector3(6, 0, -4));
	enemy(scene, "troll", Vector3(-5, 0, 6));
	enemy(scene, "shadowbat", Vector3(5, 0, 6));
	add<Gold>(scene, "1")->set_position(Vector3(0, 0, 10));
	take_pictures(4);
	// With a picture every 4 frames, ten frames give pictures at 1, 5 and 9.
	frames(10);
	EXPECT_EQ(qv_test::png_names(folder.path()),
			std::vector<std::string>({ "0001-Field-world-f0000001.png", "0002-Field-world-f0000005.png",
					"0003-Field-world-f0000009.png" }));
	const qv_test::PngPicture first = qv_test::read_png(folder.path() / "0003-Field-world-f0000009.png");
	ASSERT_TRUE(first.valid) << first.error;
	EXPECT_EQ(first.width, 1200u);
	EXPECT_EQ(first.height, 860u);
	// A soldier's centre carries the line of its heading: its colour is just above.
	EXPECT_PRED2(qv_test::same_colour, colour_at(first, alice->get_position(), 6), soldier_rgb(0));
	EXPECT_PRED2(qv_test::same_colour, colour_at(first, bob->get_position(), 6), soldier_rgb(1));
	EXPECT_PRED2(qv_test::same_colour, colour_at(first, Vector3(-5, 0, 6)), enemy_rgb("troll"));
	EXPECT_PRED2(qv_test::same_colour, colour_at(first, Vector3(5, 0, 6)), enemy_rgb("shadowbat"));
	// Without this, two kinds sharing one colour would pass the checks above even if they were
	// mixed up.
	EXPECT_FALSE(qv_test::same_colour(enemy_rgb("troll"), enemy_rgb("shadowbat")));

	// Each picture reads the world anew.
	const Vector3 was = alice->get_position();
	alice->set_position(Vector3(2, 0, 2));
	// These are frames 11 to 14, so the next picture falls on 13.
	frames(4);
	const qv_test::PngPicture moved = qv_test::read_png(folder.path() / "0004-Field-world-f0000013.png");
	ASSERT_TRUE(moved.valid) << moved.error;
	EXPECT_PRED2(qv_test::same_colour, colour_at(moved, alice->get_position(), 6), soldier_rgb(0));
	// Her old place must have lost her colour, which shows that the picture was drawn afresh and
	// not painted over the last one.
	EXPECT_FALSE(qv_test::same_colour(colour_at(moved, was, 6), soldier_rgb(0)));
}

TEST_F(SnapshotTest, AScreenIsDrawnWhenEnteredAndAgainOnceWhatItShowsSettles) {
	auto *menu = memnew(Control);
	menu->set_name("Menu");
	root()->add_child(menu);
	tree()->set_current_scene(menu);
	auto *button = add<Button>(menu, "StartButton");
	button->set_position(Vector2(100, 100));
	button->set_size(Vector2(200, 50));
	button->set_text("Start");
	auto *status = add<Label>(menu, "Status");
	status->set_position(Vector2(100, 200));
	status->set_size(Vector2(300, 30));
	status->set_text("waiting");
	take_pictures(5);
	// Thirty frames at an interval of 5 would give six world pictures. A single file shows that a
	// screen does not follow the interval.
	frames(30);
	ASSERT_EQ(qv_test::png_names(folder.path()), std::vector<std::string>({ "0001-Menu-screen-f0000001.png" }));
	const qv_test::PngPicture picture = qv_test::read_png(folder.path() / "0001-Menu-screen-f0000001.png");
	ASSERT_TRUE(picture.valid) << picture.error;
	EXPECT_EQ(picture.width, 1152u);
	EXPECT_GT(picture.height, 648u);
	// The button's box fills its rectangle, away from its centred text.
	const std::array<int, 3> white{ 255, 255, 255 };
	EXPECT_NE(picture.at(105, 105), white);
	// The button covers x from 100 to 300 and y from 100 to 150. These two points lie just inside
	// opposite corners, and the white ones below lie 5 pixels outside its left and right edges.
	EXPECT_EQ(picture.at(105, 105), picture.at(294, 144));
	EXPECT_EQ(picture.at(95, 105), white);
	EXPECT_EQ(picture.at(305, 144), white);

	// A change is drawn once it has held for a while, and only then.
	status->set_text("ready");
	// Half the settling time must not be enough. The full time added next makes one and a half,
	// which is, and twice the time after that must add no further picture.
	frames(standin::SnapshotWriter::SETTLE_FRAMES / 2);
	EXPECT_EQ(qv_test::png_names(folder.path()).size(), 1u);
	frames(standin::SnapshotWriter::SETTLE_FRAMES);
	EXPECT_EQ(qv_test::png_names(folder.path()).size(), 2u);
	frames(standin::SnapshotWriter::SETTLE_FRAMES * 2);
	EXPECT_EQ(qv_test::png_names(folder.path()).size(), 2u);

	// The next screen: its own picture at once.
	auto *next = memnew(Control);
	next->set_name("Next");
	root()->add_child(next);
	// Menu stays in the tree, so it is the change of current scene that counts as entering a new
	// screen.
	tree()->set_current_scene(next);
	frames(1);
	const std::vector<std::string> names = qv_test::png_names(folder.path());
	ASSERT_EQ(names.size(), 3u);
	// The number runs on across screens, so this is 0003. The first 17 characters end just before
	// the frame number, which is left open.
	EXPECT_EQ(names.back().substr(0, 17), "0003-Next-screen-");
}

TEST(SnapshotFolder, IsMadeWhenMissingAndRefusedWhenItCannotBe) {
	qv_test::TempDir folder{ "qv-snapshot-folder" };
	std::string error;
	// Neither a nor b exists yet, so missing parents have to be made too.
	EXPECT_TRUE(standin::SnapshotWriter::prepare_folder((folder.path() / "a" / "b").string(), error)) << error;
	EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "a" / "b"));
	EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "a" / "b"));
	// The temporary stream closes at the end of this statement, so the file is on disk before the
	// next line. A folder cannot be made beneath a plain file, which forces the failure.
	std::ofstream(folder.path() / "file") << "not a folder\n";
	EXPECT_FALSE(standin::SnapshotWriter::prepare_folder((folder.path() / "file" / "pictures").string(), error));
	EXPECT_NE(error.find("cannot make the folder"), std::string::npos) << error;
}

} // namespace
