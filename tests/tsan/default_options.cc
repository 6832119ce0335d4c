// ThreadSanitizer's settings for every program of the ThreadSanitizer build,
// whatever environment a test starts it in (the SDK client passes only a few
// variables on): the first race ends the program, so that the test running it
// fails, and the report goes to a file under the build for `make test` to show
// rather than to a standard error the test may keep to itself.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1 log_path=" VELMORA_TSAN_REPORTS "/report"; }
