#include "qx/testkit/data_folder.hpp"

namespace qx::testkit {

namespace {

std::span<const std::uint8_t> span_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void write_all(const std::filesystem::path& dir, const std::map<std::string, ByteVec>& files) {
    for (const auto& [rel, data] : files)
        write_file(dir / rel, data);
}

}  // namespace

DataFolderBuilder& DataFolderBuilder::entry(Archive which, std::string_view full_name,
                                            std::span<const std::uint8_t> data, Packing packing) {
    archive(which).add(full_name, data, packing);
    return *this;
}

DataFolderBuilder& DataFolderBuilder::entry(Archive which, std::string_view full_name, std::string_view text,
                                            Packing packing) {
    return entry(which, full_name, span_of(text), packing);
}

DataFolderBuilder& DataFolderBuilder::file(std::string_view rel_path, std::span<const std::uint8_t> data) {
    files_[std::string(rel_path)] = ByteVec(data.begin(), data.end());
    return *this;
}

DataFolderBuilder& DataFolderBuilder::file(std::string_view rel_path, std::string_view text) {
    return file(rel_path, span_of(text));
}

DataFolderBuilder& DataFolderBuilder::hd_file(std::string_view rel_path, std::span<const std::uint8_t> data) {
    hd_files_[std::string(rel_path)] = ByteVec(data.begin(), data.end());
    return *this;
}

DataFolderBuilder& DataFolderBuilder::hd_file(std::string_view rel_path, std::string_view text) {
    return hd_file(rel_path, span_of(text));
}

void DataFolderBuilder::write(const std::filesystem::path& root) const {
    std::filesystem::create_directories(root);
    for (auto folder : LOOSE_FOLDERS)
        std::filesystem::create_directories(root / folder);
    write_file(root / "gfx.lib", gfx_.finish());
    if (game_lib_) write_file(root / "game.lib", game_.finish());
    write_all(root, files_);
    if (hd_in_data_folder_ && !hd_files_.empty()) write_hd(root / HD_FOLDER);
}

void DataFolderBuilder::write_hd(const std::filesystem::path& dir) const {
    std::filesystem::create_directories(dir);
    write_all(dir, hd_files_);
}

}  // namespace qx::testkit
