/*
 * Turns a project path into a live resource, through the cache or by decoding the file. A path is
 * first normalised, and that one spelling then serves as cache key, cycle check and file name. A
 * load picks its format by extension, runs the scene or texture loader, and only then gives the
 * result its path, so a failed load never reaches the cache. Scenes can load further resources
 * through the same function, which is why a per-thread stack of paths is kept. The ResourceLoader
 * methods at the end are thin wrappers, with threaded requests handed to the task table.
 */
#include <godot_cpp/classes/compressed_texture2d.hpp>
#include <standin/text.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"
#include "core/io/file_system.hpp"
#include "core/io/resource_cache.hpp"
#include "core/io/resource_loading.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace godot {

namespace internal {

namespace {

constexpr const char *RES_PREFIX = "res://";
// 16,777,216 bytes; a file of exactly this size still passes, since both checks use "greater
// than".
constexpr size_t MAX_RESOURCE_FILE_SIZE = size_t(16) << 20;

// The extension is lower case and has no dot, because it is compared with a lower-cased one.
struct ResourceFormat {
	const char *extension;
	StringName produces;
};

// The formats by file extension, with the class each one loads.
std::vector<ResourceFormat> resource_formats() {
	return { { "tscn", PackedScene::get_class_static() }, { "png", CompressedTexture2D::get_class_static() } };
}

const ResourceFormat *find_format(const String &p_local_path, const String &p_type_hint,
		const std::vector<ResourceFormat> &p_formats) {
	const int64_t dot = standin::code_points(p_local_path).rfind(U'.');
	const String extension = dot >= 0 ? p_local_path.substr(dot + 1).to_lower() : String();
	for (const ResourceFormat &format : p_formats) {
		if (extension == format.extension &&
				(p_type_hint.is_empty() || ClassDB::is_parent_class(format.produces, StringName(p_type_hint)))) {
			return &format;
		}
	}
	return nullptr;
}

// The paths being loaded on this thread, innermost last: a path that is
// already on it is a cycle.
thread_local std::vector<String> loading_stack;

} // namespace

String localize_resource_path(const String &p_path) {
	if (!p_path.begins_with(RES_PREFIX)) {
		return String();
	}
	const std::u32string rest = standin::code_points(p_path.substr(6));
	std::vector<std::u32string> parts;
	size_t start = 0;
	while (start <= rest.size()) {
		size_t end = rest.find(U'/', start);
		if (end == std::u32string::npos) {
			end = rest.size();
		}
		const std::u32string part = rest.substr(start, end - start);
		if (part == U"..") {
			if (parts.empty()) {
				return String(); // above the project folder
			}
			parts.pop_back();
		} else if (!part.empty() && part != U".") {
			parts.push_back(part);
		}
		start = end + 1;
	}
	std::u32string local = U"res://";
	for (size_t i = 0; i < parts.size(); ++i) {
		local += (i > 0 ? U"/" : U"") + parts[i];
	}
	return standin::from_code_points(std::move(local));
}

String resource_base_dir(const String &p_local_path) {
	const int64_t slash = standin::code_points(p_local_path).rfind(U'/');
	return slash >= 6 ? p_local_path.substr(0, slash + 1) : String(RES_PREFIX);
}

Error read_resource_file(const String &p_local_path, std::string &r_content) {
	const std::string file = standin::internal::globalize_path(p_local_path);
	struct stat st = {};
	// Refuses a large file before any of it is read. Missing files and special nodes fall through,
	// so that read_file reports their errors.
	if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > MAX_RESOURCE_FILE_SIZE) {
		return ERR_OUT_OF_MEMORY;
	}
	const Error error = standin::internal::read_file(file, r_content);
	// The file may have grown between the stat and the read, so the size is checked again on what
	// was actually read.
	if (error == OK && r_content.size() > MAX_RESOURCE_FILE_SIZE) {
		r_content.clear();
		return ERR_OUT_OF_MEMORY;
	}
	return error;
}

// Only the two deep modes pass down to dependencies. Plain IGNORE and REPLACE affect just the
// resource asked for, and what it depends on is reused from the cache.
ResourceLoader::CacheMode dependency_cache_mode(ResourceLoader::CacheMode p_cache_mode) {
	return p_cache_mode == ResourceLoader::CACHE_MODE_IGNORE_DEEP || p_cache_mode == ResourceLoader::CACHE_MODE_REPLACE_DEEP
			? p_cache_mode
			: ResourceLoader::CACHE_MODE_REUSE;
}

Ref<Resource> load_resource(const String &p_path, const String &p_type_hint, ResourceLoader::CacheMode p_cache_mode,
		Error *r_error, std::atomic<float> *r_progress) {
	const auto fail = [&](Error p_error) {
		if (r_error != nullptr) {
			*r_error = p_error;
		}
		return Ref<Resource>();
	};
	const String local = localize_resource_path(p_path);
	if (local.is_empty()) {
		standin::log_engine_error("Resource path is not inside the project: " + standin::utf8(p_path) + ".");
		return fail(ERR_FILE_BAD_PATH);
	}
	if (p_cache_mode == ResourceLoader::CACHE_MODE_REUSE) {
		Ref<Resource> cached = cached_resource(local);
		if (cached.is_valid()) {
			if (r_progress != nullptr) {
				r_progress->store(1.0f);
			}
			if (r_error != nullptr) {
				*r_error = OK;
			}
			return cached;
		}
	}
	// The paths compared are normalised, so a cycle is found even when a scene spells its own path
	// differently. The stack is per thread: two threads loading the same path don't count as a
	// cycle.
	if (std::find(loading_stack.begin(), loading_stack.end(), local) != loading_stack.end()) {
		standin::log_engine_error("Attempted to load a resource already being loaded from this thread, cyclic reference? " +
				standin::utf8(local));
		return fail(ERR_CYCLIC_LINK);
	}
	// With 32 loads already open, the 33rd nested one is refused. This bounds the recursion for
	// long chains that never repeat a path.
	if (loading_stack.size() >= static_cast<size_t>(MAX_LOAD_DEPTH)) {
		standin::log_engine_error("Resources nest too deeply (more than " + std::to_string(MAX_LOAD_DEPTH) +
				" levels) at " + standin::utf8(local) + ".");
		return fail(ERR_CYCLIC_LINK);
	}
	const std::vector<ResourceFormat> formats = resource_formats();
	const ResourceFormat *format = find_format(local, p_type_hint, formats);
	if (format == nullptr) {
		standin::log_engine_error("No loader found for resource: " + standin::utf8(local) + " (expected type: " +
				standin::utf8(p_type_hint) + ")");
		return fail(ERR_FILE_UNRECOGNIZED);
	}
	// An image loads as the editor imported it: without its import, or with
	// one that makes another type, no loader takes it.
	ImportedFile import;
	const bool imported = format->produces != PackedScene::get_class_static();
	// The import is read only for non-scene formats, and the test order matters: the fields of
	// import are filled once read_import has succeeded. The type must equal the produced class
	// exactly; a related class is not enough.
	if (imported && (!read_import(local, import) || import.importer != String("texture") ||
							 import.type != String(format->produces))) {
		standin::log_engine_error("No loader found for resource: " + standin::utf8(local) + " (expected type: " +
				standin::utf8(p_type_hint) + ")");
		return fail(ERR_FILE_UNRECOGNIZED);
	}
	// Push and pop must stay paired. A return added between them would leave the path on the
	// stack, and later loads of it on this thread would fail as cyclic.
	loading_stack.push_back(local);
	Error error = OK;
	// A texture is decoded from the import's source file but is still registered under the
	// requested path. Only the scene loader reports progress on the way; a texture goes straight
	// to 1 at the end.
	Ref<Resource> resource = imported ? load_png_texture(import.source_file, &error)
									  : load_text_scene(local, p_cache_mode, &error, r_progress);
	loading_stack.pop_back();
	if (resource.is_null()) {
		standin::log_engine_error("Failed loading resource: " + standin::utf8(local) +
				". Make sure resources have been imported by opening the project in the editor at least once.");
		// A loader may return null without setting an error; FAILED keeps the caller from seeing
		// OK with a null resource.
		return fail(error != OK ? error : FAILED);
	}
	// From here the resource may be swapped for another: in REUSE mode the returned object can be
	// one that a different thread registered first, and the one just loaded is then let go.
	switch (p_cache_mode) {
		case ResourceLoader::CACHE_MODE_IGNORE:
		case ResourceLoader::CACHE_MODE_IGNORE_DEEP:
			ResourceAccess::set_path_uncached(resource.ptr(), local);
			break;
		case ResourceLoader::CACHE_MODE_REUSE:
			// Another thread may have cached the same path meanwhile: its
			// resource wins, as the one that others may already hold.
			resource = ResourceAccess::register_path(resource, local, false);
			break;
		case ResourceLoader::CACHE_MODE_REPLACE:
		case ResourceLoader::CACHE_MODE_REPLACE_DEEP:
			resource = ResourceAccess::register_path(resource, local, true);
			break;
	}
	if (r_progress != nullptr) {
		r_progress->store(1.0f);
	}
	if (r_error != nullptr) {
		*r_error = OK;
	}
	return resource;
}

} // namespace internal

// ---------------------------------------------------------------------------

void ResourceLoader::_bind_methods() {
	// The argument names must follow the order of the C++ parameters, as they are matched by
	// position.
	ClassDB::bind_method(D_METHOD("load_threaded_request", "path", "type_hint", "use_sub_threads", "cache_mode"),
			&ResourceLoader::load_threaded_request);
	ClassDB::bind_method(D_METHOD("load_threaded_get_status", "path", "progress"), &ResourceLoader::load_threaded_get_status);
	ClassDB::bind_method(D_METHOD("load_threaded_get", "path"), &ResourceLoader::load_threaded_get);
	ClassDB::bind_method(D_METHOD("load", "path", "type_hint", "cache_mode"), &ResourceLoader::load);
	ClassDB::bind_method(D_METHOD("exists", "path", "type_hint"), &ResourceLoader::exists);
	ClassDB::bind_method(D_METHOD("has_cached", "path"), &ResourceLoader::has_cached);
}

ResourceLoader::~ResourceLoader() = default;

ResourceLoader *ResourceLoader::get_singleton() {
	static ResourceLoader *singleton = memnew(ResourceLoader); // lives until the process ends
	return singleton;
}

// The unnamed flag for sub-threads has no effect. A repeat request for a path not yet collected
// joins the existing task, so its own hint and cache mode are not used.
Error ResourceLoader::load_threaded_request(const String &p_path, const String &p_type_hint, bool,
		ResourceLoader::CacheMode p_cache_mode) {
	return internal::threaded_load_request(p_path, p_type_hint, p_cache_mode);
}

// The array is cut or grown to one element, from 0 to 1. An unknown path leaves the progress at 0
// and returns THREAD_LOAD_INVALID_RESOURCE.
ResourceLoader::ThreadLoadStatus ResourceLoader::load_threaded_get_status(const String &p_path, const Array &p_progress) {
	float progress = 0.0f;
	const ThreadLoadStatus status = internal::threaded_load_status(p_path, &progress);
	// The array shares its elements with the caller's.
	Array progress_out = p_progress;
	progress_out.resize(1);
	progress_out[0] = static_cast<double>(progress);
	return status;
}

// Blocks until the task has finished, and uses up one request. The path must be spelled as in the
// request, because tasks are keyed by the text given, not the normalised form.
Ref<Resource> ResourceLoader::load_threaded_get(const String &p_path) {
	return internal::threaded_load_get(p_path);
}

// Passes no error pointer, so a caller sees only a null reference on failure; the reason goes to
// the log.
Ref<Resource> ResourceLoader::load(const String &p_path, const String &p_type_hint, ResourceLoader::CacheMode p_cache_mode) {
	return internal::load_resource(p_path, p_type_hint, p_cache_mode, nullptr, nullptr);
}

bool ResourceLoader::exists(const String &p_path, const String &p_type_hint) {
	const String local = internal::localize_resource_path(p_path);
	if (local.is_empty()) {
		return false;
	}
	// A live cached resource counts as existing even with no file behind it, and the type hint is
	// not consulted for it.
	if (internal::cached_resource(local).is_valid()) {
		return true;
	}
	const std::vector<internal::ResourceFormat> formats = internal::resource_formats();
	const internal::ResourceFormat *format = internal::find_format(local, p_type_hint, formats);
	if (format == nullptr) {
		return false;
	}
	// An image is there when its import is, as for the engine's importer.
	const String file = format->produces == PackedScene::get_class_static() ? local : local + ".import";
	// Only the presence of a regular file is tested; its content is not read, so a true result
	// does not promise that a load will succeed.
	struct stat st = {};
	return ::stat(standin::internal::globalize_path(file).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The cache holds weak references and the one taken here is dropped at once, so the answer can be
// out of date as soon as the last holder lets go.
bool ResourceLoader::has_cached(const String &p_path) {
	const String local = internal::localize_resource_path(p_path);
	return !local.is_empty() && internal::cached_resource(local).is_valid();
}

} // namespace godot
