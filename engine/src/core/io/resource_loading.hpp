#pragma once

// The engine side of ResourceLoader: loading one path with a cache mode, the
// file formats it knows, and the loader threads.

#include <godot_cpp/classes/ref.hpp>
#include <godot_cpp/classes/resource.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

#include <atomic>
#include <string>

namespace godot::internal {

// How deeply loads may nest (a scene using a scene using ...).
constexpr int MAX_LOAD_DEPTH = 32;

// The project-relative form of a path ("res://a/b.tscn"), with "." and ".."
// resolved; empty when it is not a "res://" path or leaves the project.
String localize_resource_path(const String &p_path);
// The folder of a "res://" path, with its trailing slash.
String resource_base_dir(const String &p_local_path);

// Loads the resource at the path on the calling thread, as ResourceLoader::load
// does; the progress (0 to 1) is written as the load goes when given.
Ref<Resource> load_resource(const String &p_path, const String &p_type_hint, ResourceLoader::CacheMode p_cache_mode,
		Error *r_error, std::atomic<float> *r_progress);

// The cache mode for what a resource loaded with p_cache_mode depends on.
ResourceLoader::CacheMode dependency_cache_mode(ResourceLoader::CacheMode p_cache_mode);

// The formats: a scene in the engine's text format and a PNG image.
Ref<Resource> load_text_scene(const String &p_local_path, ResourceLoader::CacheMode p_cache_mode, Error *r_error,
		std::atomic<float> *r_progress);
Ref<Resource> load_png_texture(const String &p_local_path, Error *r_error);

// What the ".import" file beside an imported file says: the importer, the
// type it makes and the project file it was imported from.
struct ImportedFile {
	String importer;
	String type;
	String source_file;
};
// Reads "<p_local_path>.import"; false when there is none, it cannot be read
// or it lacks the importer, the type or a source file inside the project.
bool read_import(const String &p_local_path, ImportedFile &r_import);

// Threaded loading.
Error threaded_load_request(const String &p_path, const String &p_type_hint, ResourceLoader::CacheMode p_cache_mode);
ResourceLoader::ThreadLoadStatus threaded_load_status(const String &p_path, float *r_progress);
Ref<Resource> threaded_load_get(const String &p_path);

// Reads a file of the project whole, refusing files above the size limit.
Error read_resource_file(const String &p_local_path, std::string &r_content);

} // namespace godot::internal
