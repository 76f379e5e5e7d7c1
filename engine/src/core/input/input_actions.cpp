// The project's [input] actions, read into the InputMap as the engine does
// when it loads its project settings.

#include <godot_cpp/classes/input_event.hpp>
#include <godot_cpp/classes/input_map.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/input_actions.hpp>
#include <standin/text.hpp>

#include "core/object/class_registry.hpp"
#include "core/variant/variant_parser.hpp"

#include <mutex>
#include <vector>

namespace standin {

namespace {

using godot::internal::VariantParser;
using TokenKind = VariantParser::TokenKind;

// Reads the text of one action by recursive descent. Each private method takes its own piece from
// parser_ and returns false at the first problem with error_ set; callers pass that false straight
// up, so the first message is the one reported. A reader serves one read(), since parser_ only
// moves forward.
class ActionReader {
	VariantParser parser_;
	std::string error_;

	// Returns false in every case, so a caller can record the reason and leave in one statement.
	bool fail(const std::string &p_reason, int p_line) {
		error_ = "line " + std::to_string(p_line) + ": " + p_reason;
		return false;
	}

	// The token is consumed even when it is the wrong kind. There is no way back, so a mismatch
	// has to end the whole read.
	bool expect(TokenKind p_kind) {
		const VariantParser::Token token = parser_.next();
		if (token.kind != p_kind) {
			return fail(std::string("Expected ") + VariantParser::token_name(p_kind) + ", found " +
							VariantParser::token_name(token.kind),
					token.line);
		}
		return true;
	}

	// No token is at hand when a value fails, so the line comes from the parser's own error
	// position.
	bool value(godot::Variant &r_value) {
		godot::String reason;
		if (!parser_.parse_value(r_value, nullptr, reason)) {
			return fail(utf8(reason), parser_.error_line());
		}
		return true;
	}

	// Only the null test leaves this function; the pointer that was found is not used after the
	// shared lock is released.
	static bool has_property(const godot::StringName &p_class, const godot::StringName &p_property) {
		auto &registry = godot::internal::class_registry();
		std::shared_lock lock(registry.mutex);
		return godot::internal::find_property_locked(registry, p_class, p_property) != nullptr;
	}

	// Object(Class, "property": value, ...); null when the class is not an
	// input event that the engine has.
	bool object(godot::Ref<godot::InputEvent> &r_event) {
		// events() has already taken the word Object, so reading starts at the parenthesis.
		if (!expect(TokenKind::PAREN_OPEN)) {
			return false;
		}
		const VariantParser::Token class_token = parser_.next();
		if (class_token.kind != TokenKind::IDENTIFIER) {
			return fail("Expected a class name in Object()", class_token.line);
		}
		const godot::StringName class_name(godot::String::utf8(class_token.text.c_str()));
		// An unknown class, or one that is not an InputEvent, leaves r_event null without failing.
		// The loop below still reads its properties, which keeps the parser in step for the next
		// event.
		if (godot::ClassDB::class_exists(class_name) &&
				godot::ClassDB::is_parent_class(class_name, godot::InputEvent::get_class_static())) {
			r_event = godot::Ref<godot::InputEvent>(godot::ClassDB::instantiate(class_name));
		}
		while (true) {
			const VariantParser::Token token = parser_.next();
			if (token.kind == TokenKind::PAREN_CLOSE) {
				return true;
			}
			if (token.kind != TokenKind::COMMA) {
				return fail("Expected ',' or ')' in Object()", token.line);
			}
			const VariantParser::Token key = parser_.next();
			if (key.kind != TokenKind::STRING) {
				return fail("Expected a property name in Object()", key.line);
			}
			godot::Variant property_value;
			if (!expect(TokenKind::COLON) || !value(property_value)) {
				return false;
			}
			const godot::StringName property(godot::String::utf8(key.text.c_str()));
			// The value is parsed before this test, so a property the class does not have is
			// dropped without disturbing what follows it.
			if (r_event.is_valid() && has_property(class_name, property)) {
				r_event->set(property, property_value);
			}
		}
	}

	// Appends to r_events in file order. After a failure the vector may already hold the events
	// read before it.
	bool events(std::vector<godot::Ref<godot::InputEvent>> &r_events) {
		if (!expect(TokenKind::BRACKET_OPEN)) {
			return false;
		}
		// The empty list needs its own case because the loop demands an Object after the bracket
		// and after each comma. For the same reason "[Object(...),]" is an error.
		if (parser_.peek().kind == TokenKind::BRACKET_CLOSE) {
			parser_.next();
			return true;
		}
		while (true) {
			const VariantParser::Token token = parser_.next();
			if (token.kind != TokenKind::IDENTIFIER || token.text != "Object") {
				return fail("Expected Object() in the events", token.line);
			}
			godot::Ref<godot::InputEvent> event;
			if (!object(event)) {
				return false;
			}
			// Skips events whose class was not recognised; the rest of the action is still used.
			if (event.is_valid()) {
				r_events.push_back(event);
			}
			const VariantParser::Token separator = parser_.next();
			if (separator.kind == TokenKind::BRACKET_CLOSE) {
				return true;
			}
			if (separator.kind != TokenKind::COMMA) {
				return fail("Expected ',' or ']' in the events", separator.line);
			}
		}
	}

public:
	explicit ActionReader(const std::string &p_text) :
			parser_(p_text) {}

	const std::string &error() const { return error_; }

	// r_deadzone keeps the caller's value when the text has no "deadzone" key. If a key is
	// repeated, the last deadzone wins, while the events of each list are added together.
	bool read(float &r_deadzone, std::vector<godot::Ref<godot::InputEvent>> &r_events) {
		if (!expect(TokenKind::CURLY_OPEN)) {
			return false;
		}
		while (true) {
			const VariantParser::Token key = parser_.next();
			// Accepts both an empty "{}" and a comma before the closing brace.
			if (key.kind == TokenKind::CURLY_CLOSE) {
				break;
			}
			if (key.kind != TokenKind::STRING) {
				return fail("Expected a key in the action", key.line);
			}
			if (!expect(TokenKind::COLON)) {
				return false;
			}
			if (key.text == "events") {
				if (!events(r_events)) {
					return false;
				}
			} else {
				godot::Variant entry;
				if (!value(entry)) {
					return false;
				}
				if (key.text == "deadzone") {
					r_deadzone = static_cast<float>(static_cast<double>(entry));
				}
			}
			const VariantParser::Token separator = parser_.next();
			if (separator.kind == TokenKind::CURLY_CLOSE) {
				break;
			}
			if (separator.kind != TokenKind::COMMA) {
				return fail("Expected ',' or '}' in the action", separator.line);
			}
		}
		const VariantParser::Token rest = parser_.next();
		if (rest.kind != TokenKind::END) {
			return fail("Unexpected text after the action", rest.line);
		}
		return true;
	}
};

} // namespace

bool add_input_action(const std::string &p_name, const std::string &p_value, std::string *r_error) {
	ActionReader reader(p_value);
	float deadzone = 0.2f; // the engine's default for an action that names none
	std::vector<godot::Ref<godot::InputEvent>> events;
	// The InputMap is not touched until the whole text has been read, so a malformed value leaves
	// an existing action of that name as it was.
	if (!reader.read(deadzone, events)) {
		if (r_error != nullptr) {
			*r_error = "Invalid input action '" + p_name + "': " + reader.error();
		}
		return false;
	}
	godot::InputMap *map = godot::InputMap::get_singleton();
	const godot::StringName action(godot::String::utf8(p_name.c_str()));
	// add_action() refuses a name that is already present, so without this erase the old deadzone
	// and events would stay and the new events would be added to them.
	if (map->has_action(action)) {
		map->erase_action(action);
	}
	map->add_action(action, deadzone);
	for (const godot::Ref<godot::InputEvent> &event : events) {
		map->action_add_event(action, event);
	}
	return true;
}

void clear_input_actions() {
	godot::InputMap::get_singleton()->_standin_clear();
}

} // namespace standin
