#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The wizard's file and folder dialog, drawn inside its own window: a modal list of one folder at a time.
namespace qx::front::setup {

struct BrowseRequest {
    std::string title;
    std::filesystem::path start;
    bool folders = false;  // a folder is chosen, not a file
    std::string filter_name;
    std::vector<std::string> extensions;  // compared exactly; empty: every file
};

// One folder's entries as the dialog lists them: folders first, then the files that pass the filter, each
// group sorted by name; hidden entries left out; at most `limit` entries.
struct Entry {
    std::string name;
    bool folder = false;
    bool operator==(const Entry&) const = default;
};
std::vector<Entry> list_folder(const std::filesystem::path& dir, const BrowseRequest& request,
                               std::size_t limit = 4000);

class Browser {
  public:
    void open(BrowseRequest request);
    bool is_open() const { return open_; }
    // Draws the dialog while it is open; the chosen path in the frame the user confirms it.
    std::optional<std::filesystem::path> draw();

  private:
    void enter(std::filesystem::path dir);

    BrowseRequest request_;
    bool open_ = false;
    bool popup_ = false;
    std::filesystem::path dir_;
    std::vector<Entry> entries_;
    std::string selected_;
};

}  // namespace qx::front::setup
