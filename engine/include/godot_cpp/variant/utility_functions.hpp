/*
 * Joins the text of one or more values without separators and passes it to standard output or to
 * the error or warning log.
 */
#pragma once

#include <godot_cpp/variant/variant.hpp>

namespace godot {

class UtilityFunctions {
public:
	template <typename... Args>
	static void print(const Variant &p_arg, const Args &...p_args) {
		// Arguments are appended from left to right, so ("hp ", 5) gives "hp 5"; with a single
		// argument the fold adds nothing.
		String text = p_arg.stringify();
		((text += Variant(p_args).stringify()), ...);
		print_text(text);
	}
	template <typename... Args>
	static void push_error(const Variant &p_arg, const Args &...p_args) {
		String text = p_arg.stringify();
		((text += Variant(p_args).stringify()), ...);
		push_error_text(text);
	}
	template <typename... Args>
	static void push_warning(const Variant &p_arg, const Args &...p_args) {
		String text = p_arg.stringify();
		((text += Variant(p_args).stringify()), ...);
		push_warning_text(text);
	}

private:
	static void print_text(const String &p_text);
	static void push_error_text(const String &p_text);
	static void push_warning_text(const String &p_text);
};

} // namespace godot
