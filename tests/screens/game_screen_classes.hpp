#pragma once

namespace qv_test {

// Registers what a game screen runs on, in the library's order: the gameplay
// classes, the singletons of the project's autoloads, the screens and their
// widgets. Once per process: the bindings keep a class for the program's life.
void register_game_screen_classes();

} // namespace qv_test
