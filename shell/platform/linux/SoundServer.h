#pragma once
// What the sound server (PulseAudio, or PipeWire's PulseAudio service) says about recording.
#include <chrono>

namespace quillory::platform::sound {

enum class Recording {
  Available,      // the server answered and offers at least one input source
  NoInputSource,  // the server answered; it has only monitors of outputs, or nothing
  Refused,        // the server refused this client
  NoServer,       // no sound server could be reached
};

/// Asks the sound server without starting one, waiting at most `timeout`. Any thread.
Recording probeRecording(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

}  // namespace quillory::platform::sound
