/*
 * Drives ResourceLoader's threaded calls, request, status and get, against small scene files that
 * each test writes into its project. The calls share state per path: a request adds to it, a
 * status call reads it and a get takes one request away, so the order of calls decides what each
 * check sees. Tests that must see a load before it runs hold loading first and make the request
 * after. Failed loads follow the same path as good ones, with the logged errors checked at the
 * end.
 */
#include "resource_fixture.hpp"

#include <godot_cpp/classes/packed_scene.hpp>
#include <godot_cpp/classes/resource_loader.hpp>

#include <atomic>
#include <thread>

using namespace godot;

namespace {

using ThreadLoadTest = qv_test::ResourceTest;

ResourceLoader *loader() {
	return ResourceLoader::get_singleton();
}

const char *const PLAIN_SCENE = "[gd_scene format=3]\n[node name=\"Plain\" type=\"Node\"]\n";

TEST_F(ThreadLoadTest, RequestsAreCountedAndEachGetTakesOne) {
	write("Plain.tscn", PLAIN_SCENE);
	const String path = "res://Plain.tscn";
	// With no request made, the status is invalid and a get gives null instead of waiting. The
	// same pair of checks further down shows that the path is back in this state once its requests
	// are used up.
	EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	EXPECT_TRUE(loader()->load_threaded_get(path).is_null());
	EXPECT_EQ(loader()->load_threaded_request(path), OK);
	// A second request for the same path shares the load, whatever its mode.
	EXPECT_EQ(loader()->load_threaded_request(path, "", false, ResourceLoader::CACHE_MODE_IGNORE), OK);
	// Two requests are open here, so two gets succeed: the count goes from 2 to 1 with this one,
	// which leaves the status at loaded, and to 0 with the next.
	Ref<Resource> first = loader()->load_threaded_get(path); // blocks until loaded
	ASSERT_TRUE(first.is_valid());
	EXPECT_TRUE(first->is_class("PackedScene"));
	EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_LOADED);
	// The same object again, so the request with CACHE_MODE_IGNORE did not load a copy of its own.
	EXPECT_EQ(loader()->load_threaded_get(path), first);
	EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	EXPECT_TRUE(loader()->load_threaded_get(path).is_null());
	// A new request with reuse is served at once from the cache.
	EXPECT_EQ(loader()->load_threaded_request(path), OK);
	EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_LOADED);
	// The reference in first is still held, which matters because Godot's resource cache does not
	// keep a resource alive by itself.
	EXPECT_EQ(loader()->load_threaded_get(path), first);
	EXPECT_TRUE(standin::take_engine_errors().empty());
}

TEST_F(ThreadLoadTest, ProgressGoesFromZeroToOne) {
	write("Plain.tscn", PLAIN_SCENE);
	const String path = "res://Plain.tscn";
	// Held before the request is made; otherwise the load could be done before the first status
	// call, and the checks for progress 0.0 would depend on timing.
	standin::hold_resource_loading(true);
	ASSERT_EQ(loader()->load_threaded_request(path), OK);
	Array progress;
	EXPECT_EQ(loader()->load_threaded_get_status(path, progress), ResourceLoader::THREAD_LOAD_IN_PROGRESS);
	ASSERT_EQ(progress.size(), 1);
	EXPECT_EQ(progress[0], Variant(0.0));
	standin::hold_resource_loading(false);
	// Bounded poll, as a loading screen does once a frame.
	ResourceLoader::ThreadLoadStatus status = ResourceLoader::THREAD_LOAD_IN_PROGRESS;
	qv_test::wait_until([&] {
		// Writes to the outer status and progress, so the values of the last poll remain for the
		// checks. If the load does not finish in time, status is still in progress and the check
		// after the wait fails.
		status = loader()->load_threaded_get_status(path, progress);
		return status != ResourceLoader::THREAD_LOAD_IN_PROGRESS;
	});
	EXPECT_EQ(status, ResourceLoader::THREAD_LOAD_LOADED);
	EXPECT_EQ(progress[0], Variant(1.0));
	EXPECT_TRUE(loader()->load_threaded_get(path).is_valid());
}

TEST_F(ThreadLoadTest, GetWaitsForALoadThatHasNotStarted) {
	write("Plain.tscn", PLAIN_SCENE);
	const String path = "res://Plain.tscn";
	standin::hold_resource_loading(true);
	ASSERT_EQ(loader()->load_threaded_request(path), OK);
	std::atomic<bool> waiting{ false };
	Ref<Resource> result; // written by the waiting thread, read after the join
	std::thread getter([&] {
		// Set before the get, so the main thread learns just that the call is about to be made.
		// The release may come before or after the get blocks, and the test must pass either way.
		waiting = true;
		result = loader()->load_threaded_get(path);
	});
	while (!waiting) {
		std::this_thread::yield();
	}
	// Has to come before the join: the getter waits for the held load, and the join waits for the
	// getter.
	standin::hold_resource_loading(false);
	getter.join();
	ASSERT_TRUE(result.is_valid());
	EXPECT_EQ(result->get_path(), path);
	EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
}

// As in the engine, the request of a file that cannot be loaded is accepted
// and the load then fails; the failure is collected like a success.
TEST_F(ThreadLoadTest, MissingAndBrokenFilesFail) {
	// The node has neither a type nor an instance, and it stands on the second line, hence the
	// ":2" in the error expected below.
	write("Broken.tscn", "[gd_scene format=3]\n[node name=\"X\"]\n");
	for (const char *path : { "res://Missing.tscn", "res://Broken.tscn" }) {
		SCOPED_TRACE(path);
		ASSERT_EQ(loader()->load_threaded_request(path), OK);
		// The first round collects the failure with a blocking get, the second polls until the
		// failure shows. The request between them is accepted afresh, so one failure does not bar
		// the path.
		EXPECT_TRUE(loader()->load_threaded_get(path).is_null());
		EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
		ASSERT_EQ(loader()->load_threaded_request(path), OK);
		ResourceLoader::ThreadLoadStatus status = ResourceLoader::THREAD_LOAD_IN_PROGRESS;
		qv_test::wait_until([&] {
			status = loader()->load_threaded_get_status(path);
			return status != ResourceLoader::THREAD_LOAD_IN_PROGRESS;
		});
		EXPECT_EQ(status, ResourceLoader::THREAD_LOAD_FAILED);
		EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_FAILED); // stays until collected
		EXPECT_TRUE(loader()->load_threaded_get(path).is_null());
	}
	const std::vector<std::string> lines = standin::take_engine_errors();
	EXPECT_TRUE(logged(lines, "ERROR: Cannot open file 'res://Missing.tscn'."));
	EXPECT_TRUE(logged(lines, "ERROR: res://Broken.tscn:2 - Parse Error: A [node] needs either a type or an instance"));
}

TEST_F(ThreadLoadTest, ShutdownForgetsRequestsAndFailsQueuedLoads) {
	write("Plain.tscn", PLAIN_SCENE);
	const String path = "res://Plain.tscn";
	standin::hold_resource_loading(true);
	ASSERT_EQ(loader()->load_threaded_request(path), OK);
	// The test does not lift the hold itself, so the load that succeeds at the end also shows that
	// shutting down leaves no hold behind.
	standin::shutdown_resource_loading();
	EXPECT_EQ(loader()->load_threaded_get_status(path), ResourceLoader::THREAD_LOAD_INVALID_RESOURCE);
	// Loading starts again on the next request.
	ASSERT_EQ(loader()->load_threaded_request(path), OK);
	EXPECT_TRUE(loader()->load_threaded_get(path).is_valid());
}

} // namespace
