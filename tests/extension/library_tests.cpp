/*
 * Checks the built extension library from outside: the symbols it exports, the classes it
 * registers and at which level, how its nodes behave in a tree, and the engine versions it
 * accepts. The export test parses the file on disk without loading it, while the others open it
 * with an engine host alive. Expected classes come from one table, filtered by a set of names and
 * compared position by position. A class added to the library therefore needs a row at its place
 * in the registration order as well as its name in the set.
 */
#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>
#include <godot_cpp/core/class_db.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>

#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace godot::internal;

// Input is not among the five, so rows for classes that handle it add OVERRIDES_INPUT themselves.
constexpr uint32_t FIVE = OVERRIDES_PROCESS | OVERRIDES_PHYSICS_PROCESS | OVERRIDES_ENTER_TREE | OVERRIDES_EXIT_TREE |
		OVERRIDES_READY;
// Adding OVERRIDES_PROCESS to this gives FIVE without the physics callback.
constexpr uint32_t TREE_AND_READY = OVERRIDES_ENTER_TREE | OVERRIDES_EXIT_TREE | OVERRIDES_READY;

struct Expected {
	const char *name;
	const char *base;
	// True for a class registered as a runtime class, whose code the editor does not run.
	bool runtime;
	// Compared for equality with the registered mask, so a surplus override fails the test just as
	// a missing one does.
	uint32_t callbacks;
};

// Every class of the library, in registration order.
const Expected ALL_CLASSES[] = {
	{ "RomanSoldier", "CharacterBody3D", false, FIVE },
	{ "Gold", "RigidBody3D", false, OVERRIDES_PHYSICS_PROCESS | OVERRIDES_READY },
	{ "FallingSpear", "RigidBody3D", false, FIVE },
	{ "Orbiter", "Node3D", false, FIVE },
	{ "Enemy", "CharacterBody3D", false, FIVE },
	{ "EnemyManager", "Node3D", false, FIVE },
	{ "GoldManager", "Node", false, FIVE },
	{ "FallingSpearsManager", "Node", false, FIVE },
	{ "HeartbeatManager", "Node", false, FIVE },
	{ "GameLifeCycleManager", "Node", true, FIVE },
	{ "SyncManager", "Node", true, FIVE },
	{ "NetworkTraversalManager", "Node", true, FIVE },
	{ "GameSyncCoordinator", "Node", true, FIVE },
	{ "GameSessionData", "Node", true, FIVE },
	{ "GlobalSignalCarrier", "Node", true, FIVE },
	{ "Settings", "Node", true, TREE_AND_READY },
	{ "VoiceChat", "Node", true, TREE_AND_READY },
	{ "HomeScreen", "Control", false, TREE_AND_READY },
	{ "SettingsScreen", "Control", false, OVERRIDES_PROCESS | TREE_AND_READY | OVERRIDES_INPUT },
	{ "GameScreen", "Control", false, FIVE },
	{ "LobbyScreen", "Control", false, OVERRIDES_PROCESS | TREE_AND_READY | OVERRIDES_INPUT },
	{ "GameOverScreen", "Control", false, TREE_AND_READY },
	{ "LoadingScreen", "Control", false, OVERRIDES_PHYSICS_PROCESS | TREE_AND_READY },
	{ "LobbyPlayer", "Control", false, OVERRIDES_PROCESS | TREE_AND_READY },
	{ "LobbyPlayersList", "Control", false, TREE_AND_READY },
	{ "LobbyRoomConnector", "Control", false, TREE_AND_READY },
	{ "LobbyChatInterface", "Control", false, TREE_AND_READY },
	{ "MicToggle", "Area2D", false, OVERRIDES_PROCESS | TREE_AND_READY | OVERRIDES_INPUT },
	{ "MicTester", "Control", false, OVERRIDES_PROCESS | TREE_AND_READY },
	{ "FocusLineEdit", "LineEdit", false, OVERRIDES_READY | OVERRIDES_INPUT },
	{ "DamageIndicator", "Control", false, OVERRIDES_PROCESS | OVERRIDES_READY },
	{ "TouchEventListener", "Control", false, TREE_AND_READY },
	{ "TouchScreenInterface", "Control", false, TREE_AND_READY },
	{ "PrimaryCombatButton", "Control", false, OVERRIDES_PROCESS | TREE_AND_READY },
};

// The classes built so far.
const std::set<std::string> BUILT = {
	"RomanSoldier",
	"Gold",
	"FallingSpear",
	"Orbiter",
	"Enemy",
	"EnemyManager",
	"GoldManager",
	"FallingSpearsManager",
	"HeartbeatManager",
	"GameLifeCycleManager",
	"SyncManager",
	"NetworkTraversalManager",
	"GameSyncCoordinator",
	"GameSessionData",
	"GlobalSignalCarrier",
	"Settings",
	"VoiceChat",
	"HomeScreen",
	"SettingsScreen",
	"GameScreen",
	"LobbyScreen",
	"GameOverScreen",
	"LoadingScreen",
	"LobbyPlayer",
	"LobbyPlayersList",
	"LobbyRoomConnector",
	"LobbyChatInterface",
	"MicToggle",
	"MicTester",
	"FocusLineEdit",
	"DamageIndicator",
	"TouchEventListener",
	"TouchScreenInterface",
	"PrimaryCombatButton",
};

// Serves the failure message when the class counts differ, where the names show what is missing or
// extra.
std::vector<std::string> names(const std::vector<standin::ClassRecord> &p_records) {
	std::vector<std::string> out;
	for (const auto &record : p_records) {
		out.push_back(record.name);
	}
	return out;
}

// The defined, exported symbols of a shared object, read from its dynamic
// symbol table.
std::vector<std::string> exported_symbols(const std::string &p_path) {
	std::ifstream file(p_path, std::ios::binary);
	// A file that cannot be opened gives an empty buffer, which the size check turns into an empty
	// list; the export test then fails on the comparison.
	const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	std::vector<std::string> symbols;
	if (bytes.size() < sizeof(Elf64_Ehdr)) {
		return symbols;
	}
	Elf64_Ehdr header;
	// Copied out rather than cast in place, because the byte buffer promises no alignment for the
	// ELF structures. The sections and symbols below are read the same way.
	std::memcpy(&header, bytes.data(), sizeof(header));
	// The structures used here are the 64-bit ones, so a 32-bit file would be misread and is
	// turned away.
	if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
		return symbols;
	}
	std::vector<Elf64_Shdr> sections(header.e_shnum);
	for (size_t i = 0; i < sections.size(); ++i) {
		// The step between headers comes from the file: with e_shoff 1000 and entries of 64 bytes,
		// section 3 starts at 1192.
		std::memcpy(&sections[i], bytes.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
	}
	for (const Elf64_Shdr &section : sections) {
		if (section.sh_type != SHT_DYNSYM) {
			continue;
		}
		// For a dynamic symbol table, sh_link is the index of the section that holds its names.
		const Elf64_Shdr &strings = sections.at(section.sh_link);
		// Takes whole entries only: a section of 72 bytes with symbols of 24 bytes is read at
		// offsets 0, 24 and 48.
		for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
			Elf64_Sym symbol;
			std::memcpy(&symbol, bytes.data() + section.sh_offset + offset, sizeof(symbol));
			const int binding = ELF64_ST_BIND(symbol.st_info);
			// Undefined symbols are imports, and local ones cannot be linked against. Weak
			// definitions count as exports, since other modules can bind to them too.
			if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || (binding != STB_GLOBAL && binding != STB_WEAK)) {
				continue;
			}
			// st_name is an offset into the string table, and the name runs from there to its
			// terminating zero.
			symbols.emplace_back(bytes.data() + strings.sh_offset + symbol.st_name);
		}
	}
	return symbols;
}

TEST(Library, ExportsOnlyItsEntryPoint) {
	EXPECT_EQ(exported_symbols(QV_EXTENSION_PATH), std::vector<std::string>{ "quornvale_init_extension" });
}

TEST(Library, RegistersItsClassesAtSceneLevelOnlyInOrder) {
	standin::EngineHost host;
	standin::ExtensionLibrary library;
	std::string error;
	ASSERT_TRUE(library.open(QV_EXTENSION_PATH, "quornvale_init_extension", &error)) << error;
	EXPECT_EQ(library.minimum_level(), GDEXTENSION_INITIALIZATION_SCENE);

	// The levels are run one by one in the engine's order, so that a class registered too early
	// shows up at the level that did it.
	library.initialize(GDEXTENSION_INITIALIZATION_CORE);
	EXPECT_TRUE(standin::extension_classes().empty());
	library.initialize(GDEXTENSION_INITIALIZATION_SERVERS);
	EXPECT_TRUE(standin::extension_classes().empty());
	library.initialize(GDEXTENSION_INITIALIZATION_SCENE);

	std::vector<const Expected *> expected;
	for (const Expected &e : ALL_CLASSES) {
		if (BUILT.count(e.name) != 0) {
			// The filter keeps the table's order, which the comparison by index relies on. The
			// pointers stay valid because the table is static.
			expected.push_back(&e);
		}
	}
	const auto registered = standin::extension_classes();
	// Must stop the test on a mismatch, since the loop indexes the registered classes up to the
	// expected count.
	ASSERT_EQ(registered.size(), expected.size()) << ::testing::PrintToString(names(registered));
	for (size_t i = 0; i < expected.size(); ++i) {
		const auto &record = registered[i];
		SCOPED_TRACE(expected[i]->name);
		EXPECT_EQ(record.name, expected[i]->name);
		EXPECT_EQ(record.parent, expected[i]->base);
		EXPECT_EQ(record.is_runtime, expected[i]->runtime);
		EXPECT_FALSE(record.is_virtual);
		EXPECT_TRUE(record.is_exposed);
		EXPECT_EQ(record.level, GDEXTENSION_INITIALIZATION_SCENE);
		EXPECT_EQ(record.virtual_overrides, expected[i]->callbacks);
	}

	// No level is taken down explicitly first, so closing alone has to leave the class list empty.
	library.close();
	EXPECT_TRUE(standin::extension_classes().empty()) << "the bindings unregister the classes";
}

TEST(Library, RunsItsSingletonsInTheTree) {
	standin::EngineHost host;
	std::string error;
	ASSERT_TRUE(host.load_extension(QV_EXTENSION_PATH, "quornvale_init_extension", &error)) << error;
	for (const char *name : { "GameSessionData", "GlobalSignalCarrier" }) {
		godot::Object *object = godot::ClassDB::instantiate(name);
		auto *node = godot::Object::cast_to<godot::Node>(object);
		// Catches both a class that could not be instantiated and one that is not a Node.
		ASSERT_NE(node, nullptr) << name;
		host.tree()->get_root()->add_child(node);
		// The engine normally switches processing on for a node that overrides the process
		// callback, as both of these do according to the table; they must still end up with it
		// off.
		EXPECT_FALSE(node->is_processing());
	}
	EXPECT_EQ(host.run_frames(100), 100);
	host.shutdown();
}

// The limit is 4.4.1. 4.3.9 has a higher patch and 3.9.9 a higher minor number, yet both are too
// old, so the version has to be compared from major to patch.
TEST(Library, RefusesAnEngineOlderThan441) {
	const std::pair<standin::EngineVersion, bool> cases[] = {
		{ { 4, 4, 0 }, false },
		{ { 4, 3, 9 }, false },
		{ { 3, 9, 9 }, false },
		{ { 4, 4, 1 }, true },
		{ { 4, 5, 0 }, true },
	};
	for (const auto &[version, accepted] : cases) {
		standin::EngineOptions options;
		options.version = version;
		// The version is given at construction, so each case needs its own host. The library is
		// declared after it and is therefore destroyed first.
		standin::EngineHost host(options);
		standin::ExtensionLibrary library;
		std::string error;
		EXPECT_EQ(library.open(QV_EXTENSION_PATH, "quornvale_init_extension", &error), accepted)
				<< version.major << "." << version.minor << "." << version.patch;
		library.close();
	}
	// Drops whatever the refused cases logged, so that it cannot turn up in a later test's check.
	standin::clear_engine_errors();
}

} // namespace
