// The text renderer's font lookup leaves fontconfig's caches allocated for the
// life of the process; the leak checker is told so (as the art tool's is).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
