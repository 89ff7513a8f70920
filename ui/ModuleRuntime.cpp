// The parts of the C++ runtime that the module defines itself, so that the
// runtime's own versions, which throw exceptions, stay out of the image: with
// them come the unwinder, the exception classes with their message strings,
// and the terminate handler that prints demangled type names. The module is
// built without exceptions and reports every failure through return values;
// memory exhaustion ends the run with "Not enough memory" (exit code 8), as
// GrowableArray and CheckedAllocator do.

#include <cstddef>
#include <cstdlib>
#include <new>

#include "platform/Memory.hpp"

namespace {

void* AllocateOrStop(size_t bytes) {
  void* block = voksfx::Allocate(bytes == 0 ? 1 : bytes);
  if (block == nullptr) voksfx::ReportOutOfMemory();
  return block;
}

}  // namespace

void* operator new(size_t bytes) { return AllocateOrStop(bytes); }
void* operator new[](size_t bytes) { return AllocateOrStop(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return voksfx::Allocate(bytes == 0 ? 1 : bytes);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
  return voksfx::Allocate(bytes == 0 ? 1 : bytes);
}
void operator delete(void* block) noexcept { voksfx::FreeBlock(block); }
void operator delete[](void* block) noexcept { voksfx::FreeBlock(block); }
void operator delete(void* block, size_t) noexcept { voksfx::FreeBlock(block); }
void operator delete[](void* block, size_t) noexcept { voksfx::FreeBlock(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { voksfx::FreeBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { voksfx::FreeBlock(block); }

// A call of a pure virtual function is a programming error: the process ends.
extern "C" void __cxa_pure_virtual() { std::abort(); }
extern "C" void __cxa_deleted_virtual() { std::abort(); }

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The containers' error helpers. The runtime defines them all in one object,
// so they are replaced as a set: otherwise one of them that is used elsewhere
// would bring that object back beside these definitions.
namespace std {

// A request larger than memory can hold is memory exhaustion.
void __throw_bad_alloc() { voksfx::ReportOutOfMemory(); }
void __throw_bad_array_new_length() { voksfx::ReportOutOfMemory(); }
void __throw_length_error(const char*) { voksfx::ReportOutOfMemory(); }

// The rest come only from misuse of a container or a conversion, which no
// input can cause: like an uncaught exception, they end the process.
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_bad_exception() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }

}  // namespace std
