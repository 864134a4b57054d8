// Leak checking of the engine's tests. SDL2 2.26 keeps a small block when a
// renderer that still has textures is destroyed and SDL is shut down; the
// engine's shutdown frees everything it made and allocates nothing itself, so
// a leak under it is SDL's own and is not reported. SDL is built without frame
// pointers, so the slow unwinder is needed for a leak's stack to reach the
// engine's frames at all.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:qm::engine::shutdown\n"; }
