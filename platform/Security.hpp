#pragma once
// Security descriptors of files and the process privileges needed to set them
// (NT family only; the POSIX backend has neither and reports failure).

#include <cstdint>
#include <vector>

#include "platform/Platform.hpp"

namespace voksfx {

// Opens the process token once and enables each named privilege. held[i]
// tells whether privilege i is held afterwards (looked up and adjusted, and
// the system reported no error, so an unassigned privilege counts as not
// held). false when the token could not be opened.
bool EnableProcessPrivileges(const char* const* names, bool* held, int count);

// Removes the named privilege from the process token for the rest of the
// process's life, so that it can no longer be enabled (a process that must run
// as an account without it would). false when it could not be removed.
bool DropProcessPrivilege(const char* name);

// SetFileSecurity with the 16-bit name when it is given (and used, see
// UseWideName), else the narrow one. information: the system's
// *_SECURITY_INFORMATION bits; descriptor: a self-relative descriptor.
bool SetFileSecurityData(const char* narrow, const WideChar* wide, uint32_t information,
                         const void* descriptor);

// GetFileSecurity: the parts named by information of the file's descriptor,
// in self-relative form. false (descriptor empty) when the system refuses.
bool ReadFileSecurityData(const char* narrow, const WideChar* wide, uint32_t information,
                          std::vector<uint8_t>& descriptor);

}  // namespace voksfx
