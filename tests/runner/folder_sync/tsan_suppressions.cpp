// Qt is not built with ThreadSanitizer, and its event queue hands a posted event
// to the receiving thread under Qt's own futex-based lock, which the sanitizer
// cannot see. Reading the delivery event on the UI thread is therefore reported
// as a race with the worker that made it; nothing else is suppressed.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QEvent::type\n"
         "race:runner::WindowEvent::argument\n";
}
