#pragma once

#include <miniaudio.h>

#include <functional>

// How the voice chat node makes its miniaudio context. The game never sets
// one: its context takes miniaudio's default backends and configuration, with
// ALSA's own error printing switched off. Tests install an initialiser that
// picks the null backend or a backend of their own; nothing else chooses.
using AudioContextInitialiser = std::function<ma_result(ma_context *)>;

// Main thread, while no voice chat node initialises a context. An empty
// function restores the default.
void set_audio_context_initialiser(AudioContextInitialiser p_initialiser);

// Initialises the context with the installed initialiser, or the default.
ma_result initialise_audio_context(ma_context *p_context);
