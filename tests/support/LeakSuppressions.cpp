// The JACK client library keeps allocations until the process ends, and so does fontconfig's
// default configuration (loaded by the fallback font lookup); LeakSanitizer reads this at exit.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libjack.so\nleak:libfontconfig.so\n"; }
