// Small replacements for parts of the C++ runtime that the module would
// otherwise link in whole. The module is a GUI program without a console,
// and its code reports failures through return values, not exceptions; the
// runtime's versions of these functions would bring along the demangler and
// the string-carrying exception classes, a large part of the image.
//
// The runtime defines all the throw helpers below in one object: they are
// replaced as a set, so that no use of one of them can pull that object in
// beside these definitions.

#include <cstdlib>
#include <exception>
#include <new>
#include <typeinfo>

// A failed exception handler has no one to print a name to: it aborts.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace std {

// Exceptions without a message text stay what they are: the extraction code
// catches std::bad_alloc from its containers.
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_array_new_length(); }
void __throw_bad_cast() { throw std::bad_cast(); }
void __throw_bad_typeid() { throw std::bad_typeid(); }
void __throw_bad_exception() { throw std::bad_exception(); }

// The errors that carry a message come only from misuse of a container or a
// conversion and are caught nowhere in the module: like an uncaught
// exception, they end the process.
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }

}  // namespace std
