#pragma once
// Basic types of the OS layer shared by both backends.

#include <cstddef>
#include <cstdint>

namespace voksfx {

// 16-bit characters (UTF-16 code units) of names and texts.
using WideChar = char16_t;

// Name buffers hold at most 1023 characters plus the terminator.
constexpr int NameSize = 1024;

// A system file handle; all bits set when closed.
using SystemHandle = intptr_t;
constexpr SystemHandle InvalidHandle = -1;

// A system file time: 100-nanosecond units since 1601-01-01 UTC.
using SystemFileTime = uint64_t;

// File attributes in the system's bit layout.
constexpr uint32_t AttrReadOnly = 0x01;
constexpr uint32_t AttrHidden = 0x02;
constexpr uint32_t AttrSystem = 0x04;
constexpr uint32_t AttrDirectory = 0x10;
constexpr uint32_t AttrArchive = 0x20;
constexpr uint32_t InvalidAttributes = 0xFFFFFFFFu;

// Major version of the NT family, 0 on other systems (the POSIX backend
// reports 0: narrow names only, no security data or streams). Nonzero means
// 16-bit names are used for file calls when they are given and not empty.
int NtMajorVersion();

// True when the 16-bit form of a name is to be used for a system call.
inline bool UseWideName(const WideChar* wide) {
  return wide != nullptr && wide[0] != 0 && NtMajorVersion() != 0;
}

// The thread's last system error value.
uint32_t LastSystemError();
void SetLastSystemError(uint32_t error);

}  // namespace voksfx
