/*
 * Declares the module's setup and teardown hooks, each handling one initialisation level per call.
 */
#pragma once

#include <godot_cpp/godot.hpp>

void initialize_quornvale_module(godot::ModuleInitializationLevel p_level);
void uninitialize_quornvale_module(godot::ModuleInitializationLevel p_level);
