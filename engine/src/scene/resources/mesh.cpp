#include <godot_cpp/classes/mesh.hpp>

namespace godot {

Mesh::~Mesh() = default;

} // namespace godot
