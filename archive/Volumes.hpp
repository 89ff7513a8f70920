#pragma once
// Multi-volume archives: the name of the next volume and the switch from one
// volume file to the next under the same reader.

namespace voksfx {

class ArchiveReader;
class DataChannel;

// Rewrites name (a buffer of 1024 bytes) to the name of the following volume.
// New numbering counts a number inside the name part ("x.part1.vok" ->
// "x.part2.vok"); old numbering counts in the extension ("x.vok" -> "x.v00"
// -> "x.v01"). A module name ("setup.exe") first becomes "setup.vok". false
// when the new numbering finds no digit in the name part: then there is no
// following name (name is left with its extension rewritten).
bool followingVolumeName(char* name, bool oldNumbering);

// Closes the current volume and opens the next one under the same reader,
// asking the user when it is missing. True when the next volume is open and
// the reader stands on the part that continues the current entry (or on the
// first block after the main header when no entry continues). With a
// channel, its counters are set up for the continuation part. On false the
// reader is back on the previous volume at the same position.
bool switchToNextVolume(ArchiveReader& reader, DataChannel* channel, char commandLetter);

}  // namespace voksfx
