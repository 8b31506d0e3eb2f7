// Opening files by name without trusting what the name stands for: inputs
// are read only when they are regular files, and outputs are created
// beside their final name without ever following a link.
#pragma once

#include <string>

namespace sw {

// Why the name cannot be read as a regular file ("File does not exist: P",
// "P is a folder, not a file", ...), or empty when it can. Never blocks: a
// FIFO or a device is refused from its type, not by trying to read it.
std::string regularFileProblem(const std::string& path);

// Opens the name for reading when it is a regular file; -1 otherwise, with
// *problem saying why. The file is opened without blocking and checked on
// the descriptor, so a name swapped for a FIFO between a check and the open
// cannot hang the program. The descriptor is blocking again on return.
// *wrongKind, when given, tells a name that is there but is no regular file
// from one that cannot be opened at all.
int openRegularFile(const std::string& path, std::string* problem, bool* wrongKind = nullptr);

// Reads a whole regular file of at most maxBytes into *text; false with
// *problem saying why otherwise.
bool readRegularFile(const std::string& path, size_t maxBytes, std::string* text, std::string* problem);

// Creates path + ".part" for writing, exclusively and never through a
// link: a regular ".part" left by an interrupted run is ours by its name
// and is replaced; anything else there (a link, a folder, a FIFO) was not
// made by this program and is refused rather than removed. Returns the
// descriptor, or -1 with *problem saying why.
int createPartFile(const std::string& path, std::string* problem);

// Why a ".part" beside path would be refused by createPartFile, or empty.
std::string partFileProblem(const std::string& path);

// Why a file written in place (the log) must not be opened at path: it is
// there and is no regular file, a symbolic link included (the write would
// go to wherever it points, and a FIFO would block). Empty when the name
// is free or a regular file.
std::string inPlaceOutputProblem(const std::string& path);

// Writes all bytes to the descriptor, then flushes them to the disk, so that
// the rename that follows never puts an empty file in place after a crash.
bool writeAllAndSync(int fd, const char* bytes, size_t size);

// Flushes a file written through other hands (a library that opens it by
// name) to the disk; false when it cannot be opened or synced.
bool syncFile(const std::string& path);

// Writes bytes into a new path + ".part" (createPartFile), synced to the
// disk, and returns its name; the caller renames it into place. Throws
// std::runtime_error "Cannot write PATH: ..." and leaves no partial file.
std::string writePartFile(const std::string& path, const std::string& bytes);

// writePartFile, then the rename over path: path holds the earlier file or
// the whole new one, never a part. Throws as writePartFile does.
void replaceFile(const std::string& path, const std::string& bytes);

}  // namespace sw
