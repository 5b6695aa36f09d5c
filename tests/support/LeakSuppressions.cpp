// The JACK client library keeps allocations until the process ends (its metadata store in
// Berkeley DB's library too, opened when a server goes away), and so does fontconfig's default
// configuration (loaded by the fallback font lookup); LeakSanitizer reads this at exit.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libjack.so\nleak:libdb-\nleak:libfontconfig.so\n"; }
