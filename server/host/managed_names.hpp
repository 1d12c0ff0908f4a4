// The names of the managed checkout area: one project folder per origin, one worktree folder per
// prepared branch. Names stay apart through a hash of the full text even where slugs collide.
#pragma once

#include <string>
#include <string_view>

namespace vesk::server::host {

// ASCII letters, digits, "-", "." and "_" stay; every other character (each non-ASCII one too)
// becomes one "-"; leading and trailing "-" and "." go; empty gives "workspace"; at most 48 bytes.
std::string slug(std::string_view text);

// The lowercase hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// slug, "-", and the first 16 hexadecimal digits of the text's SHA-256.
std::string label(std::string_view text);

// The last piece of an origin: after trailing "/" are removed, the text after the last "/" or
// ":", without a trailing ".git" unless the piece is exactly ".git".
std::string origin_last_piece(std::string_view origin);

// The project folder of an origin: the label of its last piece, "-", and the first 24 digits of
// the SHA-256 of the whole origin.
std::string project_folder_name(std::string_view origin);

// "project" for a clone, "work-" and the branch's label for a bootstrap.
std::string worktree_folder_name(const std::string* branch);

}  // namespace vesk::server::host
