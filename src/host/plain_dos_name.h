// Whether a name taken from outside (a caller's request, a host record
// another program may have written) is safe to join to a directory.
#pragma once

#include <string_view>

namespace bf::host {

// True when name is a plain DOS 8.3 file name: 1 to 8 characters, then
// optionally a "." and 1 to 3 characters, with no "\", "/", ":", no
// wildcard ("*", "?") and no control character (below 20h, or 7Fh). Such a
// name joined to a directory names a file in that directory and nowhere
// else ("." and ".." are not plain names).
bool IsPlainDosName(std::string_view name);

// True when name contains "\", "/", ":" or "..": a requested name that could
// lead out of the directory it is joined to.
bool HasPathComponents(std::string_view name);

}  // namespace bf::host
