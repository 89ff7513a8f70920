# Fails when the module image is too large for its installers.
# An installer is the module image, a translation block of at most 65,536
# bytes and the archive, whose marker must start within the first 524,279
# bytes of the file; the block's own marker is searched for only in the
# first 64 reads of 8 KB. The module must leave room for a full-size block
# in front of the archive, which also keeps the block's marker in range.
# Usage: cmake -DMODULE=path/voksfx.exe -P ModuleSize.cmake
if(NOT EXISTS "${MODULE}")
  message(FATAL_ERROR "${MODULE} does not exist (build the win32 preset first)")
endif()
set(archive_limit 524279)
set(block_limit 65536)
math(EXPR limit "${archive_limit} - ${block_limit}")
file(SIZE "${MODULE}" size)
if(size GREATER limit)
  message(FATAL_ERROR "${MODULE}: ${size} bytes; the module may have at most ${limit} "
                      "(an archive behind a full translation block must start within ${archive_limit})")
endif()
math(EXPR room "${limit} - ${size}")
message(STATUS "${MODULE}: ${size} bytes, ${room} below the limit of ${limit}")
