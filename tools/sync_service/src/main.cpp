// Serves the stand-in Sync service on 127.0.0.1 for a bounded time.
//
//   qv-sync-service --pki-dir DIR [--seconds N] [--version TEXT]
//
// Writes a fresh test PKI into DIR (ca.pem is the CA a client must trust, for
// example with SSL_CERT_FILE=DIR/ca.pem), writes the chosen port into
// DIR/port, prints "listening 127.0.0.1 PORT" and serves until N seconds have
// passed (default 300, at most 3600) or SIGINT/SIGTERM arrives.
#include "sync_service/sync_service.hpp"
#include "sync_service/test_pki.hpp"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::atomic<bool> interrupted{ false };

void on_signal(int) {
	interrupted = true;
}

int usage() {
	std::cerr << "usage: qv-sync-service --pki-dir DIR [--seconds N] [--version TEXT]\n";
	return 2;
}

} // namespace

int main(int argc, char **argv) {
	std::filesystem::path pki_dir;
	long seconds = 300;
	std::string version = qv_sync_service::ServiceOptions{}.sync_version;
	for (int i = 1; i < argc; ++i) {
		const std::string arg = argv[i];
		if (i + 1 >= argc) {
			return usage();
		}
		const std::string value = argv[++i];
		if (arg == "--pki-dir") {
			pki_dir = value;
		} else if (arg == "--seconds") {
			char *end = nullptr;
			seconds = std::strtol(value.c_str(), &end, 10);
			if (end == value.c_str() || *end != '\0' || seconds < 1 || seconds > 3600) {
				std::cerr << "--seconds takes 1 to 3600\n";
				return 2;
			}
		} else if (arg == "--version") {
			version = value;
		} else {
			return usage();
		}
	}
	if (pki_dir.empty()) {
		return usage();
	}

	std::error_code ec;
	std::filesystem::create_directories(pki_dir, ec);
	qv_sync_service::TestPki pki;
	try {
		pki = qv_sync_service::make_test_pki(pki_dir);
	} catch (const std::exception &e) {
		std::cerr << e.what() << "\n";
		return 1;
	}

	qv_sync_service::ServiceOptions options;
	options.certificate_chain = pki.server_certificate;
	options.private_key = pki.server_key;
	options.sync_version = version;
	options.lifetime = std::chrono::seconds(seconds);
	qv_sync_service::SyncService service(options);
	if (!service.start()) {
		std::cerr << "cannot start the service\n";
		return 1;
	}
	std::ofstream(pki_dir / "port") << service.port() << "\n";
	std::cout << "listening 127.0.0.1 " << service.port() << "\n"
			  << "trust " << pki.ca_certificate.string() << "\n"
			  << std::flush;

	std::signal(SIGINT, on_signal);
	std::signal(SIGTERM, on_signal);
	while (!interrupted && !service.wait_until_stopped(std::chrono::milliseconds(200))) {
	}
	service.stop();
	return 0;
}
