// The failing-allocation test needs a null from an allocator that hit the address-space limit;
// sanitizer allocators abort on that unless told otherwise.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
