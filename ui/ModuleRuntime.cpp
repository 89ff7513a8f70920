// Small replacements for parts of the C++ runtime that the module would
// otherwise link in whole. The module is a GUI program without a console,
// and its code reports failures through return values, not exceptions; the
// runtime's versions of these functions would bring along the demangler and
// the string-carrying exception classes, a large part of the image.

#include <cstdlib>
#include <new>

// A failed exception handler has no one to print a name to: it aborts.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {

// The containers' allocation failures stay catchable as std::bad_alloc,
// which the extraction code handles.
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }

// Length and logic errors are caught nowhere: like an uncaught exception, they
// end the process.
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }

}  // namespace std
