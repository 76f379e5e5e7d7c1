// A class that declares its own copy assignment beside GDCLASS, as the
// bindings' GDCLASS forbids: this must not compile.
#include <godot_cpp/classes/node.hpp>

class Clashing : public godot::Node {
	GDCLASS(Clashing, godot::Node)

protected:
	static void _bind_methods() {}

public:
	Clashing &operator=(const Clashing &) = delete;
};

int main() {
	return 0;
}
