// libgsf leaks a few directory entries when it gives up on a malformed
// compound-file directory (inside gsf_infile_msole_new, nothing we hold).
// Leaks there are not ours to fix. Without frame pointers in those libraries
// the leak's stack often ends in GLib's allocator, so that is matched too: our
// code allocates nothing through GLib.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgsf-1.so\nleak:libglib-2.0.so\n"; }
