// Built into sanitizer builds only, for every program that uses the database
// or the drawing layer.
//
// The Firebird client library, its embedded engine and the ICU tables it
// loads keep process-wide caches that they never give back; LeakSanitizer
// would report them at every exit of a program that opened a database.
// When the program itself already links ICU (libxml2 does), the dynamic
// loader's dependency list of the ICU copy that Firebird opens for itself
// stays allocated after Firebird closes it again. The server library also
// links the drawing layer, whose GLib, fontconfig and pango keep their type
// system and font caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\n"
         "leak:libEngine12.so\n"
         "leak:libtommath.so\n"
         "leak:libicuuc.so\n"
         "leak:libicui18n.so\n"
         "leak:libfbintl.so\n"
         "leak:_dl_map_object_deps\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n";
}

// Firebird unloads its plugin modules (the embedded engine among them) when
// it shuts down; the thread-local blocks of an unloaded module stay listed,
// and LeakSanitizer's scan of them would crash. Thread-local storage is
// therefore not scanned for pointers. The list of suppressions used is not
// printed: programs whose output is read (ecgtool's JSON) would carry it.
extern "C" const char* __lsan_default_options() { return "use_tls=0:print_suppressions=0"; }
