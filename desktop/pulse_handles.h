#pragma once

#include <pulse/pulseaudio.h>

#include <memory>

// Owning handles on libpulse's objects: each lets go of its object the way
// the library asks.
struct PulseLoopFree {
    void operator()(pa_threaded_mainloop *loop) const { pa_threaded_mainloop_free(loop); }
};
struct PulseContextUnref {
    void operator()(pa_context *context) const { pa_context_unref(context); }
};
struct PulseStreamUnref {
    void operator()(pa_stream *stream) const { pa_stream_unref(stream); }
};
struct PulseProplistFree {
    void operator()(pa_proplist *list) const { pa_proplist_free(list); }
};

using PulseLoop = std::unique_ptr<pa_threaded_mainloop, PulseLoopFree>;
using PulseContext = std::unique_ptr<pa_context, PulseContextUnref>;
using PulseStream = std::unique_ptr<pa_stream, PulseStreamUnref>;
using PulseProplist = std::unique_ptr<pa_proplist, PulseProplistFree>;

// The speaker never waits for an operation; the library keeps it until done.
inline void forget(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}
