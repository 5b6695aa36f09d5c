// The JACK client library keeps allocations until the process ends; LeakSanitizer reads this at exit.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libjack.so\n"; }
