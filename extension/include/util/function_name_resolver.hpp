#pragma once

// The engine name under which a handler method is bound and called back: the
// compiler's text for this function's own instance, which names the class and
// the member. Every binding of a handler and every connection or deferred call
// to it uses this same string.
struct FunctionNameResolver {
	template <typename T, auto Method>
	static constexpr const char *resolve() {
		return __PRETTY_FUNCTION__;
	}
};
