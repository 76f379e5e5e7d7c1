// The headless host: loads a native game library as the engine does, adds
// the project's autoload singletons under /root and runs the main loop for a
// number of frames.

#include "project.hpp"

#include <godot_cpp/classes/node.hpp>
#include <godot_cpp/classes/scene_tree.hpp>
#include <godot_cpp/classes/window.hpp>

#include <standin/class_db_inspector.hpp>
#include <standin/engine_host.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage() {
	std::fprintf(stderr,
			"usage: godot-headless --extension <library.so> [--entry <symbol>] [--frames <n>] [--realtime]\n"
			"                      [--engine-version <major.minor.patch>] [--no-autoloads]\n");
}

bool parse_version(const char *p_text, standin::EngineVersion &r_version) {
	unsigned major = 0, minor = 0, patch = 0;
	if (std::sscanf(p_text, "%u.%u.%u", &major, &minor, &patch) != 3) {
		return false;
	}
	r_version = standin::EngineVersion{ major, minor, patch };
	return true;
}

std::string describe_overrides(uint32_t p_flags) {
	static const char *const names[] = { "_process", "_physics_process", "_enter_tree", "_exit_tree", "_ready", "_input" };
	std::string text;
	for (int i = 0; i < 6; ++i) {
		if ((p_flags & (1u << i)) != 0) {
			text += (text.empty() ? "" : ", ") + std::string(names[i]);
		}
	}
	return text.empty() ? "none" : text;
}

} // namespace

int main(int argc, char **argv) {
	std::string extension;
	std::string entry = "quornvale_init_extension";
	int frames = 300;
	bool realtime = false;
	bool autoloads = true;
	standin::EngineOptions options;

	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		const bool has_value = i + 1 < argc;
		if (arg == "--extension" && has_value) {
			extension = argv[++i];
		} else if (arg == "--entry" && has_value) {
			entry = argv[++i];
		} else if (arg == "--frames" && has_value) {
			frames = std::atoi(argv[++i]);
		} else if (arg == "--realtime") {
			realtime = true;
		} else if (arg == "--no-autoloads") {
			autoloads = false;
		} else if (arg == "--engine-version" && has_value) {
			if (!parse_version(argv[++i], options.version)) {
				usage();
				return 2;
			}
		} else {
			usage();
			return 2;
		}
	}
	if (extension.empty() || frames < 0) {
		usage();
		return 2;
	}

	standin::EngineHost host(options);
	std::string error;
	if (!host.load_extension(extension, entry, &error)) {
		std::fprintf(stderr, "godot-headless: %s\n", error.c_str());
		return 1;
	}

	const auto classes = standin::extension_classes();
	std::printf("godot-headless: %zu classes registered by %s\n", classes.size(), extension.c_str());
	for (size_t i = 0; i < classes.size(); ++i) {
		const auto &c = classes[i];
		std::printf("  %2zu %-24s base %-16s %-8s methods %zu, signals %zu, callbacks: %s\n", i + 1, c.name.c_str(),
				c.parent.c_str(), c.is_runtime ? "runtime" : "ordinary", c.methods.size(), c.signals.size(),
				describe_overrides(c.virtual_overrides).c_str());
	}

	if (autoloads) {
		std::vector<std::string> skipped;
		const auto added = standin::add_autoloads(host.tree(), standin::project_autoloads(), &skipped);
		for (const auto &name : added) {
			std::printf("godot-headless: autoload /root/%s\n", name.c_str());
		}
		for (const auto &name : skipped) {
			std::printf("godot-headless: autoload skipped: %s\n", name.c_str());
		}
	}
	std::fflush(stdout);

	const int ran = host.run_frames(frames, realtime);
	const int exit_code = host.exit_code();
	std::printf("godot-headless: ran %d frames; %lld nodes under /root\n", ran,
			static_cast<long long>(host.tree()->get_root()->get_child_count()));
	std::fflush(stdout);
	host.shutdown();
	std::printf("godot-headless: shut down\n");
	return exit_code;
}
