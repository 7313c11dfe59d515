// PulseAudio (or PipeWire's PulseAudio service) through libpulse: module-remap-source over the
// default sink's monitor, found again by its source name.
#include "platform/Loopback.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillory::platform::loopback {

namespace {

// The limit holds for one wait, not for a whole call. create() may wait five times in a row
// (connection, module list, server, sink, load), so it can block for about 15 seconds at worst.
constexpr auto kTimeout = std::chrono::milliseconds(3000);
constexpr const char* kRemapModule = "module-remap-source";

/// One connection to the sound server, driven synchronously with a deadline.
class Session {
 public:
  // The context is built on the loop's API, so loop_ has to be declared before context_: members
  // are initialised in that order and destroyed in reverse, which releases the context while its
  // loop still exists. If either allocation fails, context_ is null and connect() reports it.
  Session()
      : loop_(pa_mainloop_new(), &pa_mainloop_free),
        context_(loop_ ? pa_context_new(pa_mainloop_get_api(loop_.get()), "Quillory") : nullptr,
                 &pa_context_unref) {}

  ~Session() {
    if (context_) pa_context_disconnect(context_.get());
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Expected<bool> connect() {
    if (!context_) return fail("no sound server client");
    // PA_CONTEXT_NOAUTOSPAWN keeps the library from starting a sound server just because one was
    // looked for.
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return fail("no sound server: " + errorText());
    }
    // The wait also ends when the context fails or terminates, so a refused connection does not
    // use up the whole timeout. That is why the state is checked once more afterwards.
    const bool ready = runUntil([this] {
      const auto state = pa_context_get_state(context_.get());
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!ready || pa_context_get_state(context_.get()) != PA_CONTEXT_READY) {
      return fail("no sound server: " + errorText());
    }
    return true;
  }

  /// Runs the loop until `done` or the deadline; false on timeout or a loop failure.
  bool runUntil(const std::function<bool()>& done) {
    // The deadline is fixed before the loop, so a stream of unrelated events cannot extend it;
    // each pass polls only for the time left.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // The timeout is in microseconds, at most 3,000,000 here, which fits an int. Callbacks run
      // during dispatch, after which `done` is tested again.
      if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop_.get()) < 0) return false;
      if (pa_mainloop_dispatch(loop_.get()) < 0) return false;
    }
    return true;
  }

  /// Waits for an operation; false when it did not finish in time.
  bool wait(pa_operation* op) {
    // A null operation means the request could not even be issued. Otherwise this method takes
    // over the caller's reference and releases it.
    if (!op) return false;
    // Finished means no longer running, not successful: a refused request ends too. Callers
    // therefore also check what their callback stored.
    const bool finished =
        runUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // The callbacks write into the caller's local variables, so an abandoned operation is
    // cancelled before those go out of scope.
    if (!finished) pa_operation_cancel(op);
    pa_operation_unref(op);
    return finished;
  }

  pa_context* context() { return context_.get(); }
  std::string errorText() { return pa_strerror(pa_context_errno(context_.get())); }

 private:
  std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop_;
  std::unique_ptr<pa_context, decltype(&pa_context_unref)> context_;
};

// `module` stays empty when no loopback is loaded. `label` may be empty even when one is.
struct Found {
  std::optional<uint32_t> module;
  std::string label;
};

/// The remap module whose source is ours, and its source's label.
Expected<Found> findOurs(Session& session) {
  Found found;
  // The callbacks capture nothing so that they convert to the C function pointers libpulse takes;
  // results travel through `data`.
  auto onModule = [](pa_context*, const pa_module_info* info, int eol, void* data) {
    // List callbacks are called once per entry and a last time with a nonzero `eol` and no entry.
    if (eol != 0 || !info || !info->name || !info->argument) return;
    const std::string argument = info->argument;
    // The module type and its source_name argument must both match, which leaves remaps made under
    // other names alone. If several match, the last one listed is kept.
    if (std::string(info->name) == kRemapModule &&
        argument.find(std::string("source_name=") + kSourceName) != std::string::npos) {
      static_cast<Found*>(data)->module = info->index;
    }
  };
  if (!session.wait(pa_context_get_module_info_list(session.context(), onModule, &found))) {
    return fail("could not list the sound server's modules: " + session.errorText());
  }
  if (!found.module) return found;
  auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    if (eol == 0 && info && info->description) static_cast<Found*>(data)->label = info->description;
  };
  // The result is ignored on purpose: the label is only extra, and without it the loopback is
  // still reported as existing.
  session.wait(
      pa_context_get_source_info_by_name(session.context(), kSourceName, onSource, &found));
  return found;
}

LoopbackState stateOf(const Found& found) {
  if (!found.module) return {};
  return {true, kSourceName, found.label};
}

/// Quotes and backslashes would end the module argument early; a label does without them.
std::string plainLabel(std::string text) {
  std::string out;
  for (char c : text) {
    // Dropping single bytes leaves UTF-8 text intact, since these three never occur inside a
    // multi-byte character. For example, Bob's "USB" DAC becomes Bobs USB DAC.
    if (c != '"' && c != '\'' && c != '\\') out += c;
  }
  return out;
}

struct DefaultOutput {
  std::string sink;
  std::string monitor;
  std::string description;
};

// Works in two steps, because the server information gives only the default sink's name; the
// monitor and description come from looking that sink up.
Expected<DefaultOutput> defaultOutput(Session& session) {
  DefaultOutput output;
  auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
    if (info && info->default_sink_name) {
      static_cast<DefaultOutput*>(data)->sink = info->default_sink_name;
    }
  };
  if (!session.wait(pa_context_get_server_info(session.context(), onServer, &output)) ||
      output.sink.empty()) {
    return fail("the sound server has no default output");
  }
  auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    if (eol != 0 || !info) return;
    auto* out = static_cast<DefaultOutput*>(data);
    if (info->monitor_source_name) out->monitor = info->monitor_source_name;
    out->description = info->description ? info->description : info->name;
  };
  session.wait(
      pa_context_get_sink_info_by_name(session.context(), output.sink.c_str(), onSink, &output));
  // Also covers a sink lookup that failed or timed out, as `monitor` is then still empty.
  if (output.monitor.empty()) return fail("the default output has no monitor to record from");
  return output;
}

}  // namespace

Expected<LoopbackState> query() {
  Session session;
  if (auto connected = session.connect(); !connected) return Error{connected.error()};
  auto found = findOurs(session);
  if (!found) return Error{found.error()};
  return stateOf(*found);
}

Expected<LoopbackState> create() {
  Session session;
  if (auto connected = session.connect(); !connected) return Error{connected.error()};
  auto found = findOurs(session);
  if (!found) return Error{found.error()};
  // An existing loopback is returned as it stands, still bound to the monitor it was created with,
  // so repeated calls do not stack up modules.
  if (found->module) return stateOf(*found);
  auto output = defaultOutput(session);
  if (!output) return Error{output.error()};

  const std::string label = "Monitor of " + plainLabel(output->description) + " (loopback)";
  // The remap only relabels the monitor's samples: no resampling, no remixing.
  const std::string arguments = std::string("source_name=") + kSourceName +
                                " master=" + output->monitor + " remix=no resample_method=copy" +
                                " source_properties='device.description=\"" + label + "\"'";
  struct Loaded {
    std::optional<uint32_t> index;
  } loaded;
  // A refused load still completes its operation, but with PA_INVALID_INDEX; `index` then stays
  // empty and the check below fails.
  auto onLoaded = [](pa_context*, uint32_t index, void* data) {
    if (index != PA_INVALID_INDEX) static_cast<Loaded*>(data)->index = index;
  };
  if (!session.wait(pa_context_load_module(session.context(), kRemapModule, arguments.c_str(),
                                           onLoaded, &loaded)) ||
      !loaded.index) {
    return fail("the sound server refused the loopback source: " + session.errorText());
  }
  // The label is the one just composed, not read back from the server.
  return LoopbackState{true, kSourceName, label};
}

Expected<bool> remove() {
  Session session;
  if (auto connected = session.connect(); !connected) return Error{connected.error()};
  auto found = findOurs(session);
  if (!found) return Error{found.error()};
  // Nothing to remove is a normal answer, not an error.
  if (!found->module) return false;
  struct Unloaded {
    bool ok = false;
  } unloaded;
  auto onUnloaded = [](pa_context*, int success, void* data) {
    static_cast<Unloaded*>(data)->ok = success != 0;
  };
  // Both are needed: the operation must finish in time, and the server must report success through
  // `ok`, which starts out false.
  if (!session.wait(
          pa_context_unload_module(session.context(), *found->module, onUnloaded, &unloaded)) ||
      !unloaded.ok) {
    return fail("the sound server did not remove the loopback source: " + session.errorText());
  }
  return true;
}

}  // namespace quillory::platform::loopback
