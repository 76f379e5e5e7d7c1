// Scenes in the engine's text format (.tscn): a [gd_scene] header, then
// [ext_resource], [sub_resource], [node] and [connection] sections, with
// "key = value" property lines under resources and nodes. Anything outside
// that subset, or malformed, is refused with the file, line and reason.

#include <standin/text.hpp>
#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/core/class_db.hpp>

#include "core/io/engine_log.hpp"
#include "scene/resources/scene_state.hpp"
#include "core/variant/variant_parser.hpp"
#include "core/io/resource_loading.hpp"
#include "core/string/text_hash.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace godot::internal {

namespace {

// In bytes, without the newline; load_text_scene enforces it before any parsing starts.
constexpr size_t MAX_LINE_LENGTH = 65536;

using TokenKind = VariantParser::TokenKind;

// One bracketed section head. fields and field_lines run in parallel: the key at index i was read
// on line field_lines[i], which lets errors point at the key rather than at the tag.
struct Tag {
	std::string name;
	int line = 0;
	std::vector<std::pair<std::string, Variant>> fields;
	std::vector<int> field_lines;
};

// Reads one scene in a single forward pass: read takes the header, then handles tags and property
// lines in turn, filling the id tables, the node paths and state_ as it goes. Since ids and
// parents are looked up in what has been read so far, everything must be declared before it is
// used. A method that fails leaves the reason and line in error_ and error_line_ and returns
// false; read turns that into one log entry and a null scene.
class TextSceneReader {
public:
	TextSceneReader(const String &p_path, std::string_view p_text, ResourceLoader::CacheMode p_cache_mode,
			std::atomic<float> *r_progress) :
			path_(p_path), parser_(p_text), cache_mode_(p_cache_mode), progress_(r_progress) {}

	Ref<PackedScene> read(Error *r_error);

private:
	enum class Section {
		NONE,
		EXT_RESOURCE,
		SUB_RESOURCE,
		NODE,
		CONNECTION,
	};

	String path_;
	VariantParser parser_;
	ResourceLoader::CacheMode cache_mode_;
	std::atomic<float> *progress_;
	String error_;
	int error_line_ = 0;

	std::unordered_map<String, Ref<Resource>, standin::internal::TextHash> ext_resources_;
	std::unordered_map<String, Ref<Resource>, standin::internal::TextHash> sub_resources_;
	std::unordered_map<std::string, int> node_by_path_; // "." for the root, "A/B" below it
	std::shared_ptr<SceneState> state_ = std::make_shared<SceneState>();
	// Replaced by the header's load_steps when that is positive; the 1 keeps the division in
	// step_progress valid without it.
	size_t resources_total_ = 1;
	size_t resources_done_ = 0;

	// Returns false so that a caller can record the error and leave in one statement.
	bool fail(const std::string &p_reason, int p_line) {
		error_ = String::utf8(p_reason.c_str());
		error_line_ = p_line;
		return false;
	}
	// For failures in parse_value, which was given error_ to write its reason to; just the line
	// still has to be fetched.
	bool fail_parser() {
		error_line_ = parser_.error_line();
		return false;
	}

	bool resolve(bool p_external, const String &p_id, Variant &r_value, String &r_error);
	// The callback captures this reader by address, so it must not be used after the reader is
	// gone.
	VariantParser::ResourceResolver resolver() {
		return [this](bool p_external, const String &p_id, Variant &r_value, String &r_error) {
			return resolve(p_external, p_id, r_value, r_error);
		};
	}
	bool read_tag(Tag &r_tag);
	bool read_property(std::string &r_name, Variant &r_value, int &r_line);
	bool take_string(const Tag &p_tag, const std::string &p_key, bool p_required, String &r_value);
	bool check_fields(const Tag &p_tag, std::initializer_list<const char *> p_allowed);
	bool read_header();
	bool read_ext_resource(const Tag &p_tag);
	bool read_sub_resource(const Tag &p_tag, Ref<Resource> &r_resource);
	bool read_node(const Tag &p_tag);
	bool read_connection(const Tag &p_tag);
	void step_progress();
};

// Looks an id up among the sections read so far, so a reference to a resource declared further
// down fails like an unknown id. External and sub-resources have separate tables and may use the
// same id.
bool TextSceneReader::resolve(bool p_external, const String &p_id, Variant &r_value, String &r_error) {
	const auto &table = p_external ? ext_resources_ : sub_resources_;
	auto it = table.find(p_id);
	if (it == table.end()) {
		r_error = String(p_external ? "Can't load cached ext-resource id: " : "Can't load cached sub-resource id: ") + p_id;
		return false;
	}
	r_value = Variant(it->second.ptr());
	return true;
}

// Reads from '[' to the matching ']'. For [node name="A" parent="."] the tag's name is node, with
// the fields name and parent in file order. Which keys make sense is left to check_fields.
bool TextSceneReader::read_tag(Tag &r_tag) {
	VariantParser::Token open = parser_.next();
	if (open.kind != TokenKind::BRACKET_OPEN) {
		return fail("Expected '['", open.line);
	}
	VariantParser::Token name = parser_.next();
	if (name.kind != TokenKind::IDENTIFIER) {
		return fail("Expected the tag's name after '['", name.line);
	}
	r_tag.name = name.text;
	r_tag.line = name.line;
	while (true) {
		VariantParser::Token token = parser_.next();
		if (token.kind == TokenKind::BRACKET_CLOSE) {
			return true;
		}
		if (token.kind != TokenKind::IDENTIFIER) {
			return fail("Expected a key or ']' in [" + r_tag.name + "]", token.line);
		}
		VariantParser::Token equal = parser_.next();
		if (equal.kind != TokenKind::EQUAL) {
			return fail("Expected '=' after '" + token.text + "' in [" + r_tag.name + "]", equal.line);
		}
		Variant value;
		if (!parser_.parse_value(value, resolver(), error_)) {
			return fail_parser();
		}
		// Refusing repeated keys here lets the later searches stop at the first match without
		// hiding a second value.
		for (const auto &field : r_tag.fields) {
			if (field.first == token.text) {
				return fail("Duplicate key '" + token.text + "' in [" + r_tag.name + "]", token.line);
			}
		}
		r_tag.fields.emplace_back(token.text, value);
		r_tag.field_lines.push_back(token.line);
	}
}

bool TextSceneReader::read_property(std::string &r_name, Variant &r_value, int &r_line) {
	VariantParser::Token name = parser_.next();
	r_line = name.line;
	// Names other than plain identifiers (with spaces, for example) are
	// written quoted.
	if (name.kind != TokenKind::IDENTIFIER && name.kind != TokenKind::STRING) {
		return fail(std::string("Expected a property name, found ") + VariantParser::token_name(name.kind), name.line);
	}
	VariantParser::Token equal = parser_.next();
	if (equal.kind != TokenKind::EQUAL) {
		return fail("Expected '=' after '" + name.text + "'", equal.line);
	}
	// The name and '=' must share a line, so a stray word at the end of a line is not joined to an
	// '=' further down. The value's own line is not checked here.
	if (equal.line != name.line) {
		return fail("Expected '=' on the line of '" + name.text + "'", equal.line);
	}
	r_name = name.text;
	if (!parser_.parse_value(r_value, resolver(), error_)) {
		return fail_parser();
	}
	return true;
}

bool TextSceneReader::check_fields(const Tag &p_tag, std::initializer_list<const char *> p_allowed) {
	for (size_t i = 0; i < p_tag.fields.size(); ++i) {
		bool known = false;
		for (const char *allowed : p_allowed) {
			known = known || p_tag.fields[i].first == allowed;
		}
		if (!known) {
			return fail("Unsupported key '" + p_tag.fields[i].first + "' in [" + p_tag.name + "]", p_tag.field_lines[i]);
		}
	}
	return true;
}

// A missing optional key succeeds and leaves r_value untouched, so callers cannot tell it from an
// empty string by the result; read_node looks for the parent key itself for that reason.
bool TextSceneReader::take_string(const Tag &p_tag, const std::string &p_key, bool p_required, String &r_value) {
	for (size_t i = 0; i < p_tag.fields.size(); ++i) {
		if (p_tag.fields[i].first != p_key) {
			continue;
		}
		if (p_tag.fields[i].second.get_type() != Variant::STRING) {
			return fail("Expected a string for '" + p_key + "' in [" + p_tag.name + "]", p_tag.field_lines[i]);
		}
		r_value = p_tag.fields[i].second;
		return true;
	}
	if (p_required) {
		return fail("Missing '" + p_key + "' in [" + p_tag.name + "]", p_tag.line);
	}
	return true;
}

void TextSceneReader::step_progress() {
	++resources_done_;
	// The last step is not stored, so the reader itself never reports 1.0. With load_steps=3 the
	// values are about 0.33 and 0.67, then nothing; resources beyond the announced number are
	// ignored too.
	if (progress_ != nullptr && resources_done_ < resources_total_) {
		progress_->store(static_cast<float>(resources_done_) / static_cast<float>(resources_total_));
	}
}

bool TextSceneReader::read_header() {
	// Peeked so that an empty file or plain text gets the message about the missing header, not
	// read_tag's one about a bracket.
	if (parser_.peek().kind != TokenKind::BRACKET_OPEN) {
		return fail("Expected a [gd_scene] header", parser_.line());
	}
	Tag tag;
	if (!read_tag(tag)) {
		return false;
	}
	if (tag.name != "gd_scene") {
		return fail("Expected a [gd_scene] header, found [" + tag.name + "]", tag.line);
	}
	if (!check_fields(tag, { "load_steps", "format", "uid" })) {
		return false;
	}
	String uid;
	if (!take_string(tag, "uid", false, uid)) {
		return false;
	}
	bool has_format = false;
	for (size_t i = 0; i < tag.fields.size(); ++i) {
		const auto &[key, value] = tag.fields[i];
		// Already checked as a string above; the keys that remain, format and load_steps, must be
		// integers.
		if (key == "uid") {
			continue;
		}
		if (value.get_type() != Variant::INT) {
			return fail("Expected an integer for '" + key + "' in [gd_scene]", tag.field_lines[i]);
		}
		if (key == "format") {
			has_format = true;
			if (static_cast<int64_t>(value) != 3) {
				return fail("Unsupported scene format " + std::to_string(static_cast<int64_t>(value)) +
								" (this engine reads format 3)",
						tag.field_lines[i]);
			}
		} else if (static_cast<int64_t>(value) > 0) {
			// check_fields let no other key through, so this is load_steps. It affects progress
			// and nothing else: a wrong count does not fail the load, and zero or less keeps the
			// default of 1.
			resources_total_ = static_cast<size_t>(static_cast<int64_t>(value));
		}
	}
	if (!has_format) {
		return fail("Missing 'format' in [gd_scene]", tag.line);
	}
	return true;
}

bool TextSceneReader::read_ext_resource(const Tag &p_tag) {
	String type;
	String path;
	String id;
	String uid;
	if (!check_fields(p_tag, { "type", "path", "id", "uid" }) || !take_string(p_tag, "type", true, type) ||
			!take_string(p_tag, "path", true, path) || !take_string(p_tag, "id", true, id) ||
			!take_string(p_tag, "uid", false, uid)) {
		return false;
	}
	if (ext_resources_.count(id) != 0) {
		return fail("Duplicate ext_resource id '" + standin::utf8(id) + "'", p_tag.line);
	}
	// The uid is not looked up: the stand-in has no uid database, so the path
	// is used, as the engine does when a uid is unknown.
	const String target = path.begins_with("res://") ? path : resource_base_dir(path_) + path;
	if (localize_resource_path(target).is_empty()) {
		return fail("[ext_resource] path is not inside the project: " + standin::utf8(path), p_tag.line);
	}
	Error error = OK;
	// The dependency gets no progress pointer, since its own steps would overwrite this scene's
	// fraction. One dependency that cannot be loaded fails the whole scene.
	Ref<Resource> resource = load_resource(target, type, dependency_cache_mode(cache_mode_), &error, nullptr);
	if (resource.is_null()) {
		return fail("[ext_resource] referenced non-existent resource at: " + standin::utf8(path), p_tag.line);
	}
	ext_resources_.emplace(id, resource);
	step_progress();
	return true;
}

bool TextSceneReader::read_sub_resource(const Tag &p_tag, Ref<Resource> &r_resource) {
	String type;
	String id;
	if (!check_fields(p_tag, { "type", "id" }) || !take_string(p_tag, "type", true, type) ||
			!take_string(p_tag, "id", true, id)) {
		return false;
	}
	if (sub_resources_.count(id) != 0) {
		return fail("Duplicate sub_resource id '" + standin::utf8(id) + "'", p_tag.line);
	}
	const StringName class_name(type);
	// Checked before instantiating, so a file cannot have classes created that are not resources,
	// such as nodes.
	if (!ClassDB::class_exists(class_name) || !ClassDB::is_parent_class(class_name, Resource::get_class_static())) {
		return fail("Can't create sub resource of type: " + standin::utf8(type), p_tag.line);
	}
	// The instance holds the new resource's first reference until the Ref
	// takes it.
	const Variant instance = ClassDB::instantiate(class_name);
	r_resource = Ref<Resource>(instance);
	if (r_resource.is_null()) {
		return fail("Can't create sub resource of type: " + standin::utf8(type), p_tag.line);
	}
	// Listed before its properties are read: those follow on the next lines, and read applies them
	// to r_resource.
	sub_resources_.emplace(id, r_resource);
	step_progress();
	return true;
}

bool TextSceneReader::read_node(const Tag &p_tag) {
	String name;
	String type;
	String parent;
	if (!check_fields(p_tag, { "name", "type", "parent", "instance" }) || !take_string(p_tag, "name", true, name) ||
			!take_string(p_tag, "type", false, type) || !take_string(p_tag, "parent", false, parent)) {
		return false;
	}
	SceneNode node;
	node.name = StringName(name);
	node.type = StringName(type);
	for (size_t i = 0; i < p_tag.fields.size(); ++i) {
		if (p_tag.fields[i].first != "instance") {
			continue;
		}
		// An ExtResource value was already resolved to its object while the tag was read; the cast
		// leaves null when that object is not a PackedScene.
		Object *object = p_tag.fields[i].second;
		node.instance = Ref<PackedScene>(Object::cast_to<PackedScene>(object));
		if (node.instance.is_null()) {
			return fail("Expected ExtResource of a scene for 'instance' in [node]", p_tag.field_lines[i]);
		}
	}
	const std::string name_text = standin::utf8(name);
	// Node paths are joined with '/' and "." stands for the root, so names containing these
	// characters would make the keys of node_by_path_ ambiguous. The remaining listed characters
	// are refused as well.
	if (name_text.empty() || name_text == "." || name_text == ".." || name_text.find_first_of("/:@%\"") != std::string::npos) {
		return fail("Invalid node name '" + name_text + "'", p_tag.line);
	}
	// Both sides are equal when the node has both an instance and a type, or neither; exactly one
	// of them passes.
	if (node.instance.is_valid() == !type.is_empty()) {
		return fail("A [node] needs either a type or an instance", p_tag.line);
	}
	std::string own_path;
	const bool has_parent = std::any_of(p_tag.fields.begin(), p_tag.fields.end(), [](const auto &f) { return f.first == "parent"; });
	// The first node becomes the root and must have no parent key; each later one must have it,
	// which leaves a scene with exactly one root.
	if (state_->nodes.empty()) {
		if (has_parent) {
			return fail("The first [node] is the scene's root and has no parent", p_tag.line);
		}
		own_path = ".";
	} else {
		if (!has_parent) {
			return fail("The scene already has a root node; [node] '" + name_text + "' needs a parent", p_tag.line);
		}
		const std::string parent_text = standin::utf8(parent);
		// The parent must already have been read, so a parent's index is always lower than its
		// child's. Nodes inside an instanced scene are not in this table and cannot be named as
		// parents.
		auto found = node_by_path_.find(parent_text);
		if (found == node_by_path_.end()) {
			return fail("Parent node not found: '" + parent_text + "'", p_tag.line);
		}
		node.parent = found->second;
		// Under the root, A is stored as "A", not "./A"; a child B of A then becomes "A/B".
		own_path = parent_text == "." ? name_text : parent_text + "/" + name_text;
	}
	// The index is the list's size before the push below, so the two must stay together. A failed
	// emplace means a sibling with the same name.
	if (!node_by_path_.emplace(own_path, static_cast<int>(state_->nodes.size())).second) {
		return fail("Duplicate node '" + own_path + "'", p_tag.line);
	}
	state_->nodes.push_back(std::move(node));
	return true;
}

bool TextSceneReader::read_connection(const Tag &p_tag) {
	String signal;
	String from;
	String to;
	String method;
	if (!check_fields(p_tag, { "signal", "from", "to", "method", "flags" }) ||
			!take_string(p_tag, "signal", true, signal) || !take_string(p_tag, "from", true, from) ||
			!take_string(p_tag, "to", true, to) || !take_string(p_tag, "method", true, method)) {
		return false;
	}
	SceneConnection connection;
	connection.signal = StringName(signal);
	connection.method = StringName(method);
	for (size_t i = 0; i < p_tag.fields.size(); ++i) {
		if (p_tag.fields[i].first != "flags") {
			continue;
		}
		const Variant &flags = p_tag.fields[i].second;
		// The range is checked on the 64-bit value, as the narrowing cast below would turn -1 into
		// 4294967295 without complaint.
		if (flags.get_type() != Variant::INT || static_cast<int64_t>(flags) < 0 ||
				static_cast<int64_t>(flags) > INT32_MAX) {
			return fail("Expected a non-negative integer for 'flags' in [connection]", p_tag.field_lines[i]);
		}
		connection.flags = static_cast<uint32_t>(static_cast<int64_t>(flags));
	}
	// Uses the same path form as parent, with "." for the root. The section order puts all nodes
	// before the connections, so a path not found here cannot turn up later.
	const auto node_index = [&](const String &p_path, int &r_index) {
		auto found = node_by_path_.find(standin::utf8(p_path));
		if (found == node_by_path_.end()) {
			return fail("[connection] refers to a node not in the scene: '" + standin::utf8(p_path) + "'", p_tag.line);
		}
		r_index = found->second;
		return true;
	};
	if (!node_index(from, connection.from) || !node_index(to, connection.to)) {
		return false;
	}
	state_->connections.push_back(connection);
	return true;
}

Ref<PackedScene> TextSceneReader::read(Error *r_error) {
	// Logs the recorded error as path:line, so it must run after fail or fail_parser has set both
	// fields. Every failure inside the reader comes out as ERR_PARSE_ERROR, a missing dependency
	// included.
	const auto failed = [&]() {
		standin::log_engine_error(standin::utf8(path_) + ":" + std::to_string(error_line_) +
				" - Parse Error: " + standin::utf8(error_));
		if (r_error != nullptr) {
			*r_error = ERR_PARSE_ERROR;
		}
		return Ref<PackedScene>();
	};
	if (!read_header()) {
		return failed();
	}
	Section section = Section::NONE;
	Ref<Resource> sub_resource;
	SceneNode *node = nullptr;
	while (parser_.peek().kind != TokenKind::END) {
		// Handled first because an error token's text is the tokenizer's reason, which
		// read_property would replace with a general message.
		if (parser_.peek().kind == TokenKind::ERROR) {
			const VariantParser::Token token = parser_.next();
			fail(token.text, token.line);
			return failed();
		}
		if (parser_.peek().kind != TokenKind::BRACKET_OPEN) {
			std::string name;
			Variant value;
			int line = 0;
			if (!read_property(name, value, line)) {
				return failed();
			}
			// A property belongs to the section opened last. Those of a sub-resource are set on
			// the live object at once, while those of a node are stored in the state, as no node
			// exists yet.
			if (section == Section::SUB_RESOURCE) {
				sub_resource->set(StringName(String::utf8(name.c_str())), value);
			} else if (section == Section::NODE) {
				node->properties.emplace_back(StringName(String::utf8(name.c_str())), value);
			} else {
				fail("Property '" + name + "' outside of a [node] or [sub_resource]", line);
				return failed();
			}
			continue;
		}
		Tag tag;
		if (!read_tag(tag)) {
			return failed();
		}
		// Sections may repeat or move forward in the order of the enum, but not go back: a second
		// [node] compares 3 with 3 and passes, an [ext_resource] after a [node] compares 1 with 3
		// and fails.
		const auto order = [&](Section p_next) {
			if (static_cast<int>(p_next) < static_cast<int>(section)) {
				return fail("[" + tag.name + "] must come before the scene's nodes and connections", tag.line);
			}
			section = p_next;
			return true;
		};
		bool ok = false;
		if (tag.name == "ext_resource") {
			ok = order(Section::EXT_RESOURCE) && read_ext_resource(tag);
		} else if (tag.name == "sub_resource") {
			ok = order(Section::SUB_RESOURCE) && read_sub_resource(tag, sub_resource);
		} else if (tag.name == "node") {
			ok = order(Section::NODE) && read_node(tag);
			// Fetched anew after each node, because adding to the vector can move its elements and
			// leave an older pointer dangling.
			node = ok ? &state_->nodes.back() : nullptr;
		} else if (tag.name == "connection") {
			ok = order(Section::CONNECTION) && read_connection(tag);
		} else {
			ok = fail("Unsupported section [" + tag.name + "]", tag.line);
		}
		if (!ok) {
			return failed();
		}
	}
	if (state_->nodes.empty()) {
		fail("The scene has no nodes", parser_.line());
		return failed();
	}
	// Created after the last check, so no half-read scene reaches a caller. The scene shares
	// ownership of the state, which outlives this reader.
	auto *scene = memnew(PackedScene);
	PackedSceneAccess::set_state(scene, state_);
	return Ref<PackedScene>(scene);
}

} // namespace

Ref<Resource> load_text_scene(const String &p_local_path, ResourceLoader::CacheMode p_cache_mode, Error *r_error,
		std::atomic<float> *r_progress) {
	std::string content;
	const Error error = read_resource_file(p_local_path, content);
	if (error != OK) {
		// The log tells a file that is too large from one that cannot be opened, but the caller
		// gets ERR_FILE_CANT_OPEN for both; just a missing file keeps its own code.
		standin::log_engine_error(error == ERR_OUT_OF_MEMORY
						? "File too large to load as a scene: '" + standin::utf8(p_local_path) + "'."
						: "Cannot open file '" + standin::utf8(p_local_path) + "'.");
		if (r_error != nullptr) {
			*r_error = error == ERR_FILE_NOT_FOUND ? ERR_FILE_NOT_FOUND : ERR_FILE_CANT_OPEN;
		}
		return Ref<Resource>();
	}
	int line = 1;
	size_t line_start = 0;
	// Runs one step past the end so that a last line without a newline is measured too: in
	// "ab\ncd" the lines end at 2 and 5, with 2 bytes each.
	for (size_t i = 0; i <= content.size(); ++i) {
		if (i == content.size() || content[i] == '\n') {
			if (i - line_start > MAX_LINE_LENGTH) {
				standin::log_engine_error(standin::utf8(p_local_path) + ":" + std::to_string(line) +
						" - Parse Error: Line longer than " + std::to_string(MAX_LINE_LENGTH) + " bytes");
				if (r_error != nullptr) {
					*r_error = ERR_PARSE_ERROR;
				}
				return Ref<Resource>();
			}
			++line;
			line_start = i + 1;
		} else if (content[i] == '\0') {
			// Refused up front because names and messages are later passed on through c_str(),
			// where a NUL would cut them short unnoticed.
			standin::log_engine_error(standin::utf8(p_local_path) + ":" + std::to_string(line) +
					" - Parse Error: Unexpected NUL byte");
			if (r_error != nullptr) {
				*r_error = ERR_PARSE_ERROR;
			}
			return Ref<Resource>();
		}
	}
	// The reader is given a view of content, so content has to stay alive and unchanged until read
	// returns.
	TextSceneReader reader(p_local_path, content, p_cache_mode, r_progress);
	return reader.read(r_error);
}

} // namespace godot::internal
