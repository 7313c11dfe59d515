/*
 * Finds out whether recording is possible by connecting to the sound server and counting its
 * sources. probeRecording runs a private main loop on the calling thread; the loop calls onState,
 * which requests the source list once the context is ready, and onSource, which counts the
 * entries. Both write to one Probe on the stack, and the loop runs until its result is set, a loop
 * call fails or the time is up.
 */
#include "platform/linux/SoundServer.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <memory>
#include <optional>

namespace quillory::platform::sound {

namespace {

// The result stays empty while the answer is open, which is what keeps the loop in probeRecording
// going.
struct Probe {
  std::optional<Recording> result;
  int inputSources = 0;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* probe = static_cast<Probe*>(data);
  // Called once per source with eol 0, then with a non-zero eol and no source, which is when the
  // count is final.
  if (eol != 0) {
    probe->result = probe->inputSources > 0 ? Recording::Available : Recording::NoInputSource;
    return;
  }
  // Monitors replay an output; what a page can record as a microphone is any other source.
  if (info && info->monitor_of_sink == PA_INVALID_INDEX) ++probe->inputSources;
}

void onState(pa_context* context, void* data) {
  auto* probe = static_cast<Probe*>(data);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      // Dropping the operation handle does not cancel the request; onSource is still called.
      pa_operation_unref(pa_context_get_source_info_list(context, onSource, probe));
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      probe->result =
          pa_context_errno(context) == PA_ERR_ACCESS ? Recording::Refused : Recording::NoServer;
      break;
    default:
      break;
  }
}

}  // namespace

Recording probeRecording(std::chrono::milliseconds timeout) {
  // Declared before the context so that it is destroyed after it: the context uses this loop's
  // API.
  std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(),
                                                                 &pa_mainloop_free);
  if (!loop) return Recording::NoServer;
  std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "Quillory"), &pa_context_unref);
  if (!context) return Recording::NoServer;
  Probe probe;
  pa_context_set_state_callback(context.get(), onState, &probe);
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return pa_context_errno(context.get()) == PA_ERR_ACCESS ? Recording::Refused
                                                            : Recording::NoServer;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!probe.result) {
    // Recomputed in each round, so that many small events share one deadline: after 1500 of 2000
    // ms, the next poll waits at most 500000 microseconds.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0) break;
    if (pa_mainloop_poll(loop.get()) < 0) break;
    if (pa_mainloop_dispatch(loop.get()) < 0) break;
  }
  // Disconnecting moves the context to the terminated state. With the callback still set, onState
  // would overwrite a finished result such as Available.
  pa_context_set_state_callback(context.get(), nullptr, nullptr);
  pa_context_disconnect(context.get());
  // A timeout or a failed loop call leaves no result and counts as NoServer.
  return probe.result.value_or(Recording::NoServer);
}

}  // namespace quillory::platform::sound
