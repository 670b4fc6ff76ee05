// File helpers that need the operating system.
#pragma once

#include <cstddef>
#include <string>

namespace tw {

// Writes `size` bytes to a temporary file beside `path`, flushes it to disk
// and renames it over `path`; where the folder takes no new file, an existing
// `path` is overwritten in place instead. A `path` that is read-only is never
// replaced. Raises PlatformError ("I/O error ...") on failure.
void WriteFileAtomically(const std::string& path, const void* data, size_t size);

bool FileExists(const std::string& path);

// The folder of the running executable, with a trailing separator.
std::string ExecutableDir();

}  // namespace tw
