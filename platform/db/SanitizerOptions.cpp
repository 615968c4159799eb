// Built into sanitizer builds only, for every program that uses the database.
//
// The Firebird client library, its embedded engine and the ICU tables it
// loads keep process-wide caches that they never give back; LeakSanitizer
// would report them at every exit of a program that opened a database.
// When the program itself already links ICU (libxml2 does), the dynamic
// loader's dependency list of the ICU copy that Firebird opens for itself
// stays allocated after Firebird closes it again.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\n"
         "leak:libEngine12.so\n"
         "leak:libtommath.so\n"
         "leak:libicuuc.so\n"
         "leak:libicui18n.so\n"
         "leak:libfbintl.so\n"
         "leak:_dl_map_object_deps\n";
}

// Firebird unloads its plugin modules (the embedded engine among them) when
// it shuts down; the thread-local blocks of an unloaded module stay listed,
// and LeakSanitizer's scan of them would crash. Thread-local storage is
// therefore not scanned for pointers.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
