#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace pos {

// Each answers the errno of the first failing call, or nothing.

// Creates or truncates the file with the mode, writes all bytes and fsyncs it.
std::optional<int> write_synced(const std::filesystem::path& file, std::string_view bytes, unsigned mode);

// fsync of a file or folder, so a rename or a file's content survives a power cut.
std::optional<int> sync_path(const std::filesystem::path& path);

// Whole-file read.
std::optional<int> read_whole(const std::filesystem::path& file, std::string& out);

}  // namespace pos
