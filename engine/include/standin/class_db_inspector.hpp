#pragma once

// Read-only view of the class registry, for tests.

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct ArgumentRecord {
	int type = 0;
	std::string name;
};

struct SignalRecord {
	std::string name;
	std::vector<ArgumentRecord> arguments;
};

struct MethodRecord {
	std::string name;
	std::vector<std::string> argument_names;
	int argument_count = 0;
};

struct PropertyRecord {
	std::string name;
	int type = 0;
	std::string setter;
	std::string getter;
	uint32_t hint = 0;
	std::string hint_string;
	uint32_t usage = 0;
	std::string class_name;
};

struct ClassRecord {
	std::string name;
	std::string parent;
	bool is_virtual = false;
	bool is_exposed = true;
	bool is_runtime = false;
	bool is_abstract = false;
	bool is_extension = false; // registered by a library, not by the engine
	int level = -1;            // initialisation level during which a library registered it
	uint32_t virtual_overrides = 0;
	std::vector<MethodRecord> methods;      // in binding order
	std::vector<SignalRecord> signals;      // in declaration order
	std::vector<PropertyRecord> properties; // in declaration order
};

// Every registered class, in registration order.
std::vector<ClassRecord> registered_classes();
// The classes registered by libraries, in registration order.
std::vector<ClassRecord> extension_classes();
// One class, or an empty record (empty name) when it is not registered.
ClassRecord find_class(const std::string &p_name);

} // namespace standin
