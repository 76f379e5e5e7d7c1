#pragma once

// The loader threads behind ResourceLoader's threaded loading.

namespace standin {

// While held, the loader threads start no new load: requests wait as
// queued, so a test can see them in progress. Released by passing false.
void hold_resource_loading(bool p_hold);

// Stops and joins the loader threads and forgets every threaded request; a
// load still queued ends as failed. The host calls this at shutdown, before
// the libraries are unloaded; it also runs at exit. Later requests start
// the threads again.
void shutdown_resource_loading();

} // namespace standin
