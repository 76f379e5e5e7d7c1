// A fake sound card for scripted players: when the host sets
// QV_FAKE_SOUND_CARD to "TONE_HZ:REPORT_FILE" before it loads the library,
// the voice chat's audio context is made on a fake backend whose microphone
// plays a sine tone of TONE_HZ and whose speaker keeps what it is given. When
// the library is unloaded, the report file gets what the speaker heard, as
// JSON: how long it played and how long it carried a voice, and the pitch of
// each stretch of voice.

#include "fake_audio_backend.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t RATE = 48000;
constexpr size_t PERIOD = RATE / 50; // 20 ms
constexpr double TONE_AMPLITUDE = 8000.0;
// A period louder than this carries a voice; Opus's comfort noise and
// silence stay far below it.
constexpr double VOICED_RMS = 300.0;
// A stretch shorter than this is not measured.
constexpr size_t MIN_STRETCH_PERIODS = 10;
// At most this much of each stretch is measured.
constexpr size_t MAX_MEASURED = RATE;

class FakeSoundCard {
	double tone_hz_ = 0.0;
	std::string report_;
	std::unique_ptr<qv_test::FakeAudioBackend> backend_;

public:
	FakeSoundCard() {
		const char *setting = std::getenv("QV_FAKE_SOUND_CARD");
		if (setting == nullptr) {
			return;
		}
		const std::string text = setting;
		const size_t colon = text.find(':');
		tone_hz_ = std::atof(text.substr(0, colon).c_str());
		report_ = colon == std::string::npos ? std::string() : text.substr(colon + 1);
		if (tone_hz_ <= 0.0) {
			std::fprintf(stderr, "fake sound card: QV_FAKE_SOUND_CARD wants TONE_HZ:REPORT_FILE, not \"%s\"\n", setting);
			return;
		}
		qv_test::FakeAudioBackend::Options options;
		options.capture = { { "Fake Microphone", true } };
		options.playback = { { "Fake Speaker", true } };
		backend_ = std::make_unique<qv_test::FakeAudioBackend>(options);
		backend_->set_capture_source(qv_test::tone(tone_hz_, TONE_AMPLITUDE));
		backend_->install();
	}

	~FakeSoundCard() {
		if (backend_ == nullptr) {
			return;
		}
		write_report();
		backend_.reset();
	}

	FakeSoundCard(const FakeSoundCard &) = delete;
	FakeSoundCard &operator=(const FakeSoundCard &) = delete;

private:
	void write_report() const {
		if (report_.empty()) {
			return;
		}
		const std::vector<int16_t> played = backend_->played();
		const size_t periods = played.size() / PERIOD;
		std::string stretches;
		size_t voiced = 0;
		size_t start = 0;
		bool in_stretch = false;
		const auto close_stretch = [&](size_t p_end) {
			if (p_end - start >= MIN_STRETCH_PERIODS) {
				const size_t begin = start * PERIOD;
				const size_t end = std::min(p_end * PERIOD, begin + MAX_MEASURED);
				char entry[160];
				std::snprintf(entry, sizeof(entry), "%s{\"at_s\":%.2f,\"seconds\":%.2f,\"hz\":%.0f}",
						stretches.empty() ? "" : ",", static_cast<double>(begin) / RATE,
						static_cast<double>(p_end - start) * PERIOD / RATE,
						qv_test::dominant_frequency(played, begin, end));
				stretches += entry;
			}
		};
		for (size_t p = 0; p < periods; ++p) {
			const bool loud = qv_test::root_mean_square(played, p * PERIOD, (p + 1) * PERIOD) > VOICED_RMS;
			voiced += loud ? 1 : 0;
			if (loud && !in_stretch) {
				in_stretch = true;
				start = p;
			} else if (!loud && in_stretch) {
				in_stretch = false;
				close_stretch(p);
			}
		}
		if (in_stretch) {
			close_stretch(periods);
		}
		std::FILE *out = std::fopen(report_.c_str(), "w");
		if (out == nullptr) {
			std::fprintf(stderr, "fake sound card: cannot write %s\n", report_.c_str());
			return;
		}
		std::fprintf(out,
				"{\"tone_hz\":%.0f,\"played_s\":%.2f,\"voiced_s\":%.2f,\"stretches\":[%s]}\n", tone_hz_,
				static_cast<double>(played.size()) / RATE, static_cast<double>(voiced * PERIOD) / RATE, stretches.c_str());
		std::fclose(out);
	}
};

FakeSoundCard sound_card;

} // namespace
