#include "resource_fixture.hpp"

#include <godot_cpp/classes/compressed_texture2d.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

using namespace godot;

namespace {

using ResourceLoaderTest = qv_test::ResourceTest;

ResourceLoader *loader() {
	return ResourceLoader::get_singleton();
}

// A scene of one node without dependencies, for tests that need something that loads and do not
// look inside it.
const char *const PLAIN_SCENE = "[gd_scene format=3]\n[node name=\"Plain\" type=\"Node\"]\n";

TEST_F(ResourceLoaderTest, CacheModes) {
	write("Plain.tscn", PLAIN_SCENE);
	Ref<Resource> first = loader()->load("res://Plain.tscn");
	ASSERT_TRUE(first.is_valid());
	EXPECT_TRUE(loader()->has_cached("res://Plain.tscn"));
	// REUSE: the cached one; the path is the same after "." and ".." are resolved.
	EXPECT_EQ(loader()->load("res://Plain.tscn"), first);
	// No folder "sub" is ever written, so the path must be simplified as text and not looked up
	// step by step on disk.
	EXPECT_EQ(loader()->load("res://./sub/../Plain.tscn", "", ResourceLoader::CACHE_MODE_REUSE), first);
	// IGNORE: a fresh one that keeps its path but does not enter the cache.
	Ref<Resource> ignored = loader()->load("res://Plain.tscn", "", ResourceLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(ignored.is_valid());
	EXPECT_NE(ignored, first);
	EXPECT_EQ(ignored->get_path(), String("res://Plain.tscn"));
	EXPECT_EQ(loader()->load("res://Plain.tscn"), first);
	// REPLACE: a fresh one that takes the path over in the cache.
	Ref<Resource> replacing = loader()->load("res://Plain.tscn", "", ResourceLoader::CACHE_MODE_REPLACE);
	ASSERT_TRUE(replacing.is_valid());
	EXPECT_NE(replacing, first);
	EXPECT_EQ(loader()->load("res://Plain.tscn"), replacing);
	// Only one resource can hold a path in the cache, so the one replaced loses its own. Those who
	// still hold it keep a valid resource with an empty path.
	EXPECT_TRUE(first->get_path().is_empty());
	// The cache holds resources only while something else does.
	first.unref();
	replacing.unref();
	// The ignored copy is still alive here and still has this path, which shows again that it
	// never entered the cache.
	EXPECT_FALSE(loader()->has_cached("res://Plain.tscn"));
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(ResourceLoaderTest, DeepCacheModesReachDependencies) {
	write_image("images/gear.png", qv_test::png_bytes(2, 2));
	write("WithGear.tscn", R"([gd_scene format=3]
[ext_resource type="Texture2D" path="res://images/gear.png" id="1"]
[node name="N" type="SceneProbe"]
resource = ExtResource("1")
)");
	// Held to the end of the test, so the cached texture stays alive and the comparisons below
	// have a fixed object to refer to.
	Ref<Texture2D> gear = loader()->load("res://images/gear.png");
	ASSERT_TRUE(gear.is_valid());
	// Instantiates the scene and returns the texture its probe was given. The Ref is copied before
	// the node is deleted, so the texture outlives it. A scene that failed to load, or whose root
	// is not a probe, is reported as a failure and gives an empty Ref.
	const auto gear_of = [](const Ref<Resource> &p_scene) {
		Ref<PackedScene> scene = p_scene;
		auto *node = scene.is_valid() ? Object::cast_to<qv_test::SceneProbe>(scene->instantiate()) : nullptr;
		if (node == nullptr) {
			ADD_FAILURE() << "the scene holds no probe";
			return Ref<Resource>();
		}
		Ref<Resource> texture = node->resource;
		memdelete(node);
		return texture;
	};
	// IGNORE concerns the scene alone, so its texture still comes from the cache. IGNORE_DEEP
	// reaches the texture as well and gives a new one.
	EXPECT_EQ(gear_of(loader()->load("res://WithGear.tscn", "", ResourceLoader::CACHE_MODE_IGNORE)), gear);
	EXPECT_NE(gear_of(loader()->load("res://WithGear.tscn", "", ResourceLoader::CACHE_MODE_IGNORE_DEEP)), gear);
	// The deep load made a second texture for the same path but did not put it in the cache in
	// place of the first.
	EXPECT_EQ(loader()->load("res://images/gear.png"), gear);
}

TEST_F(ResourceLoaderTest, TextureKeepsItsPathAndSize) {
	// The sides differ, so a width and height that were swapped would be noticed.
	write_image("images/gear.png", qv_test::png_bytes(24, 16));
	Ref<Texture2D> texture = loader()->load("res://images/gear.png", "Texture2D");
	ASSERT_TRUE(texture.is_valid());
	EXPECT_TRUE(texture->is_class("CompressedTexture2D"));
	EXPECT_EQ(texture->get_path(), String("res://images/gear.png"));
	EXPECT_EQ(texture->get_width(), 24);
	EXPECT_EQ(texture->get_height(), 16);
	EXPECT_EQ(texture->get_size(), Vector2(24, 16));
}

// An image loads through the ".import" file beside it, as the engine's
// importer loader does (core/io/resource_importer.cpp,
// ResourceFormatImporter::_get_path_and_type and ::load); the stand-in reads
// the import's source file in place of the imported data it names.
TEST_F(ResourceLoaderTest, ImagesLoadThroughTheirImportFromItsSourceFile) {
	// The two images have different sizes, so the size of the loaded texture tells which file was
	// read: 5 by 7 is the source, 2 by 2 the file at the requested path.
	write("art/source.png", qv_test::png_bytes(5, 7));
	write("art/shown.png", qv_test::png_bytes(2, 2));
	write("art/shown.png.import", qv_test::texture_import("res://art/source.png"));
	Ref<Texture2D> shown = loader()->load("res://art/shown.png", "Texture2D");
	ASSERT_TRUE(shown.is_valid());
	EXPECT_EQ(shown->get_size(), Vector2(5, 7)) << "the import's source file is read";
	EXPECT_EQ(shown->get_path(), String("res://art/shown.png"));
	EXPECT_TRUE(loader()->exists("res://art/shown.png", "Texture2D"));

	std::string other_type = qv_test::texture_import("res://art/other.png");
	// The lengths are those of the replaced texts: 18 for importer="texture" and 26 for the type
	// entry. If the import text no longer had them, find() would give npos and replace() would
	// throw, so the case cannot quietly test an unchanged import.
	other_type.replace(other_type.find("importer=\"texture\""), 18, "importer=\"image\"");
	other_type.replace(other_type.find("type=\"CompressedTexture2D\""), 26, "type=\"Image\"");
	std::string outside = qv_test::texture_import("res://../outside.png");
	std::string no_source = qv_test::texture_import("res://art/no_source.png");
	// Removes the entry from its key up to the end of the line and leaves the line break, so the
	// remaining lines stay intact.
	no_source.erase(no_source.find("source_file="), no_source.find('\n', no_source.find("source_file=")) - no_source.find("source_file="));
	write("art/other.png", qv_test::png_bytes(1, 1));
	write("art/other.png.import", other_type);
	write("art/outside.png", qv_test::png_bytes(1, 1));
	write("art/outside.png.import", outside);
	write("art/no_source.png", qv_test::png_bytes(1, 1));
	write("art/no_source.png.import", no_source);
	write("art/bare.png", qv_test::png_bytes(1, 1)); // never imported
	for (const char *path : { "res://art/bare.png", "res://art/other.png", "res://art/outside.png", "res://art/no_source.png" }) {
		SCOPED_TRACE(path);
		standin::clear_engine_errors();
		EXPECT_TRUE(loader()->load(path).is_null());
		// The message is that no loader was found, not that loading failed: without a usable
		// import the image is not recognised as a resource, though its PNG data is valid.
		EXPECT_TRUE(logged(standin::take_engine_errors(), "No loader found for resource: " + std::string(path) + " (expected type: )"));
	}
	EXPECT_FALSE(loader()->exists("res://art/bare.png")) << "an image is there with its import";
}

TEST_F(ResourceLoaderTest, MissingBrokenAndUnknownFilesGiveNullWithTheEngineErrors) {
	const std::string png = qv_test::png_bytes(8, 8);
	// A PNG's signature and header chunk take 8 + 25 = 33 bytes, so the 40 kept give the size but
	// no complete image. The import is written too, so that the load gets as far as reading the
	// image.
	write_image("broken.png", png.substr(0, 40)); // cut inside the pixel data: the header alone is whole
	write("notes.txt", "text");
	write("Scene.tscn", PLAIN_SCENE);
	struct Case {
		const char *path;
		const char *type_hint;
		std::vector<std::string> errors;
	};
	// A file that has a loader but cannot be read gives two lines, the cause and then the failed
	// load. One without a loader for its extension or for the type asked gives a single line, as
	// does a path that leaves the project.
	const std::vector<Case> cases = {
		{ "res://missing.tscn", "", { "ERROR: Cannot open file 'res://missing.tscn'.", "ERROR: Failed loading resource: res://missing.tscn." } },
		{ "res://broken.png", "", { "ERROR: Error loading image: 'res://broken.png'", "ERROR: Failed loading resource: res://broken.png." } },
		{ "res://notes.txt", "", { "ERROR: No loader found for resource: res://notes.txt (expected type: )" } },
		{ "res://Scene.tscn", "Texture2D", { "ERROR: No loader found for resource: res://Scene.tscn (expected type: Texture2D)" } },
		{ "res://../outside.tscn", "", { "ERROR: Resource path is not inside the project: res://../outside.tscn." } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		standin::clear_engine_errors();
		EXPECT_TRUE(loader()->load(c.path, c.type_hint).is_null());
		// Taken once and then searched for each expected line. Other lines may be present, as the
		// test asks only that these are among them.
		const std::vector<std::string> lines = standin::take_engine_errors();
		for (const std::string &error : c.errors) {
			EXPECT_TRUE(logged(lines, error)) << error;
		}
	}
}

TEST_F(ResourceLoaderTest, ExistsChecksTheFileAndAFormatForTheType) {
	write("Scene.tscn", PLAIN_SCENE);
	write("notes.txt", "text");
	EXPECT_TRUE(loader()->exists("res://Scene.tscn"));
	EXPECT_TRUE(loader()->exists("res://Scene.tscn", "PackedScene"));
	// The file is there, but the format that reads it makes a PackedScene, so it does not count as
	// a Texture2D.
	EXPECT_FALSE(loader()->exists("res://Scene.tscn", "Texture2D"));
	EXPECT_FALSE(loader()->exists("res://Other.tscn"));
	// The file is on disk, but no format reads its extension, and both are needed.
	EXPECT_FALSE(loader()->exists("res://notes.txt"));
	// None of the checks above loaded the scene; asking whether it exists leaves the cache as it
	// was.
	EXPECT_FALSE(loader()->has_cached("res://Scene.tscn"));
}

} // namespace
