// Cameras and the 3D nodes of scenes: which camera a viewport shows the
// world through, and where a world point lands on the screen.

#include "resource_fixture.hpp"
#include "support/node_ptr.hpp"

#include <godot_cpp/classes/box_mesh.hpp>
#include <godot_cpp/classes/camera3d.hpp>
#include <godot_cpp/classes/label3d.hpp>
#include <godot_cpp/classes/mesh_instance3d.hpp>
#include <godot_cpp/classes/node3d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/classes/sphere_mesh.hpp>
#include <godot_cpp/classes/viewport.hpp>
#include <godot_cpp/core/memory.hpp>
#include <godot_cpp/core/math.hpp>

#include <standin/window_size.hpp>

#include <cmath>

using namespace godot;

namespace {

using CameraTest = qv_test::EngineTest;

// The size the root viewport projects onto: the engine's default window.
constexpr float WIDTH = standin::DEFAULT_WINDOW_WIDTH;
constexpr float HEIGHT = standin::DEFAULT_WINDOW_HEIGHT;

// The camera enters the tree here if the parent is in it, so it may already be current on return.
// The parent owns it from then on.
Camera3D *add_camera(Node *p_parent, const char *p_name) {
	auto *camera = memnew(Camera3D);
	camera->set_name(p_name);
	p_parent->add_child(camera);
	return camera;
}

// The steps build on each other: each expectation depends on which cameras are in the tree and
// which one was current before.
TEST_F(CameraTest, OneCameraPerViewportIsCurrent) {
	EXPECT_EQ(root()->get_camera_3d(), nullptr) << "no camera, no current one";

	Camera3D *a = add_camera(root(), "A");
	EXPECT_TRUE(a->is_current()) << "the first camera in a viewport becomes current";
	Camera3D *b = add_camera(root(), "B");
	EXPECT_FALSE(b->is_current()) << "a later one does not take over";
	EXPECT_EQ(root()->get_camera_3d(), a);

	b->make_current();
	EXPECT_TRUE(b->is_current());
	EXPECT_FALSE(a->is_current());
	// B is current here and A is the only other camera, so A takes over.
	b->set_current(false);
	EXPECT_EQ(root()->get_camera_3d(), a) << "clearing the current camera hands over to the next one";
	// The false argument switches off the handover, so the viewport is left without a camera
	// although B is still in the tree.
	a->clear_current(false);
	EXPECT_EQ(root()->get_camera_3d(), nullptr) << "unless asked not to";
	b->set_current(false);
	EXPECT_EQ(root()->get_camera_3d(), nullptr) << "clearing a camera that is not current changes nothing";

	auto *c = memnew(Camera3D);
	// There is no viewport to register with yet, so this is only remembered until the camera
	// enters the tree.
	c->set_current(true);
	EXPECT_TRUE(c->is_current()) << "outside the tree the camera keeps what it was asked";
	root()->add_child(c);
	EXPECT_EQ(root()->get_camera_3d(), c) << "a camera made current before entering is current inside";

	root()->remove_child(c);
	EXPECT_EQ(root()->get_camera_3d(), a) << "the current camera leaving hands over too";
	EXPECT_TRUE(c->is_current()) << "and stays current for when it comes back";
	// A took over when C left. C displaces it on return only because it kept its wish to be
	// current; B, added without one, did not displace A.
	root()->add_child(c);
	EXPECT_EQ(root()->get_camera_3d(), c);

	// Freeing a current camera hands over just as removing it does: from C to A, then to B, then
	// to none.
	memdelete(c);
	EXPECT_EQ(root()->get_camera_3d(), a);
	memdelete(a);
	EXPECT_EQ(root()->get_camera_3d(), b);
	memdelete(b);
	EXPECT_EQ(root()->get_camera_3d(), nullptr);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The camera is a grandchild of the root, so both lookups have to climb through the parent to
// reach the viewport.
TEST_F(CameraTest, ACameraInsideASoldierLikeParentIsFoundThroughTheViewport) {
	auto *body = memnew(Node3D);
	root()->add_child(body);
	Camera3D *camera = add_camera(body, "Camera3D");
	EXPECT_EQ(camera->get_viewport(), root());
	EXPECT_EQ(body->get_viewport()->get_camera_3d(), camera);
	// This node gets no parent that would free it, so a NodePtr holds it.
	qv_test::NodePtr<Node3D> outside(memnew(Node3D));
	EXPECT_EQ(outside->get_viewport(), nullptr);
	// Freeing the parent frees the camera with it, and the viewport must not keep a pointer to it.
	memdelete(body);
	EXPECT_EQ(root()->get_camera_3d(), nullptr);
}

// Points on the edges of the field of view land on the viewport's edges.
TEST_F(CameraTest, UnprojectUsesThePerspectiveOfTheFieldOfView) {
	// The camera stays at the origin without rotation, looking down -Z, so a point's -z is its
	// depth.
	Camera3D *camera = add_camera(root(), "Eye");
	camera->set_fov(60);
	const float aspect = WIDTH / HEIGHT;
	// Half the visible extent at depth 1: tan(30°) is about 0.577, so at depth 10 the top edge
	// lies about 5.77 above the centre.
	const float half = std::tan(static_cast<float>(Math_PI) / 6); // tan(fov / 2)
	struct Case {
		const char *name;
		Camera3D::KeepAspect keep;
		Vector3 point;
		Vector2 expected;
	};
	// With the height kept, the field of view spans the height and the half width is half *
	// aspect; with the width kept, it spans the width and the half height is half / aspect. In the
	// quarter case the depth is 20, so an offset of 10 * half covers only half the way from the
	// centre to the edge: a quarter of the width and three quarters of the height.
	const Case cases[] = {
		{ "ahead", Camera3D::KEEP_HEIGHT, Vector3(0, 0, -10), Vector2(WIDTH / 2, HEIGHT / 2) },
		{ "top edge", Camera3D::KEEP_HEIGHT, Vector3(0, 10 * half, -10), Vector2(WIDTH / 2, 0) },
		{ "right edge", Camera3D::KEEP_HEIGHT, Vector3(10 * half * aspect, 0, -10), Vector2(WIDTH, HEIGHT / 2) },
		{ "lower left quarter, further", Camera3D::KEEP_HEIGHT, Vector3(-10 * half * aspect, -10 * half, -20),
				Vector2(WIDTH / 4, HEIGHT * 3 / 4) },
		{ "width kept: right edge", Camera3D::KEEP_WIDTH, Vector3(10 * half, 0, -10), Vector2(WIDTH, HEIGHT / 2) },
		{ "width kept: bottom edge", Camera3D::KEEP_WIDTH, Vector3(0, -10 * half / aspect, -10), Vector2(WIDTH / 2, HEIGHT) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		camera->set_keep_aspect_mode(c.keep);
		const Vector2 screen = camera->unproject_position(c.point);
		// The tolerance of a hundredth of a pixel absorbs float rounding.
		EXPECT_NEAR(screen.x, c.expected.x, 0.01f);
		EXPECT_NEAR(screen.y, c.expected.y, 0.01f);
	}
}

TEST_F(CameraTest, UnprojectFollowsTheWindowsSize) {
	Camera3D *camera = add_camera(root(), "Eye");
	camera->set_fov(90);
	standin::set_window_size(root(), 400, 800); // a phone held upright
	// tan(45°) is 1, so at depth 1 the view reaches 1 up and, with an aspect of 400 / 800, 0.5 to
	// the right. The point is therefore the upper right corner, (400, 0).
	const Vector2 corner = camera->unproject_position(Vector3(0.5f, 1, -1));
	EXPECT_NEAR(corner.x, 400, 0.01f) << "the height keeps the field of view; the width follows the aspect";
	EXPECT_NEAR(corner.y, 0, 0.01f);
}

TEST_F(CameraTest, UnprojectFollowsTheCamerasPlaceAndIgnoresScale) {
	auto *holder = memnew(Node3D);
	root()->add_child(holder);
	// Turned a quarter to the left (looking down -X) and scaled up.
	holder->set_transform(Transform3D(Basis(Vector3(0, 1, 0), static_cast<real_t>(Math_PI / 2)) * Basis(3, 0, 0, 0, 3, 0, 0, 0, 3),
			Vector3(5, 1, 0)));
	// The camera has no transform of its own, so it takes its place and direction from the holder:
	// at (5, 1, 0), looking down -X.
	Camera3D *camera = add_camera(holder, "Eye");
	// The point lies 10 units straight ahead at the camera's own height, so it lands in the
	// centre.
	const Vector2 ahead = camera->unproject_position(Vector3(-5, 1, 0));
	EXPECT_NEAR(ahead.x, WIDTH / 2, 0.01f);
	EXPECT_NEAR(ahead.y, HEIGHT / 2, 0.01f);
	const Vector2 to_the_right = camera->unproject_position(Vector3(-5, 1, -1));
	// Only the side is checked here, not the distance from the centre.
	EXPECT_GT(to_the_right.x, WIDTH / 2) << "-Z is on the right of a camera looking down -X";
	EXPECT_NEAR(to_the_right.y, HEIGHT / 2, 0.01f);
	const Vector2 above = camera->unproject_position(Vector3(-5, 2, 0));
	EXPECT_LT(above.y, HEIGHT / 2) << "screen y grows downwards";

	EXPECT_FALSE(camera->is_position_behind(Vector3(-5, 1, 0)));
	EXPECT_TRUE(camera->is_position_behind(Vector3(10, 1, 0)));
	// The point is 0.01 in front of the camera, but the default near distance is 0.05, so it still
	// counts as behind.
	EXPECT_TRUE(camera->is_position_behind(Vector3(5 - 0.01f, 1, 0))) << "closer than the near plane";
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

// The call returns a zero vector and reports exactly one error instead of crashing.
TEST_F(CameraTest, UnprojectOutsideTheTreeIsAnError) {
	qv_test::NodePtr<Camera3D> camera(memnew(Camera3D));
	EXPECT_EQ(camera->unproject_position(Vector3(0, 0, -1)), Vector2());
	EXPECT_EQ(standin::take_engine_errors().size(), 1u);
}

using ViewSceneTest = qv_test::ResourceTest;

TEST_F(ViewSceneTest, CamerasTextAndMeshesLoadFromAScene) {
	// "Far" comes first and would be current by order alone, so only the `current = true` on the
	// second camera can explain the result. "Bare" has no mesh on purpose of the null check at the
	// end.
	write("View.tscn", R"([gd_scene load_steps=3 format=3]

[sub_resource type="BoxMesh" id="BoxMesh_1"]
size = Vector3(2, 0.5, 1)

[sub_resource type="SphereMesh" id="SphereMesh_1"]
radius = 0.25
height = 0.5

[node name="View" type="Node3D"]

[node name="Far" type="Camera3D" parent="."]

[node name="Camera3D" type="Camera3D" parent="."]
transform = Transform3D(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 6)
current = true
fov = 60.0
near = 0.1
far = 200.0

[node name="NameLabel" type="Label3D" parent="."]
text = "Player"

[node name="Box" type="MeshInstance3D" parent="."]
mesh = SubResource("BoxMesh_1")

[node name="Ball" type="MeshInstance3D" parent="."]
mesh = SubResource("SphereMesh_1")

[node name="Bare" type="MeshInstance3D" parent="."]
)");
	Ref<PackedScene> scene = ResourceLoader::get_singleton()->load("res://View.tscn");
	ASSERT_TRUE(scene.is_valid());
	Node *view = scene->instantiate();
	ASSERT_NE(view, nullptr);
	// The cameras settle which one is current on entering the tree, so this has to come before the
	// viewport is asked.
	root()->add_child(view);

	auto *camera = Object::cast_to<Camera3D>(view->get_node_or_null("Camera3D"));
	ASSERT_NE(camera, nullptr);
	EXPECT_EQ(root()->get_camera_3d(), camera) << "the scene's current camera, not the first one";
	EXPECT_FLOAT_EQ(camera->get_fov(), 60.0f);
	EXPECT_FLOAT_EQ(camera->get_near(), 0.1f);
	EXPECT_FLOAT_EQ(camera->get_far(), 200.0f);
	EXPECT_EQ(camera->get_global_position(), Vector3(0, 2, 6));

	auto *label = Object::cast_to<Label3D>(view->get_node_or_null("NameLabel"));
	ASSERT_NE(label, nullptr);
	EXPECT_EQ(label->get_text(), String("Player"));
	auto *box = Object::cast_to<MeshInstance3D>(view->get_node_or_null("Box"));
	ASSERT_NE(box, nullptr);
	Ref<BoxMesh> box_mesh = box->get_mesh();
	ASSERT_TRUE(box_mesh.is_valid());
	EXPECT_EQ(box_mesh->get_size(), Vector3(2, 0.5f, 1));
	auto *ball = Object::cast_to<MeshInstance3D>(view->get_node_or_null("Ball"));
	ASSERT_NE(ball, nullptr);
	Ref<SphereMesh> ball_mesh = ball->get_mesh();
	ASSERT_TRUE(ball_mesh.is_valid());
	EXPECT_FLOAT_EQ(ball_mesh->get_radius(), 0.25f);
	auto *bare = Object::cast_to<MeshInstance3D>(view->get_node_or_null("Bare"));
	ASSERT_NE(bare, nullptr);
	EXPECT_TRUE(bare->get_mesh().is_null());
	EXPECT_TRUE(standin::take_engine_errors().empty());
	memdelete(view);
}

} // namespace
