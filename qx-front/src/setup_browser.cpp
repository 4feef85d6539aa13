/*
 * Lists one folder at a time and lets the user walk to a file or folder inside a modal window.
 * Browser::open stores the request and finds a starting folder; draw must then be called every
 * frame, and it returns a path in the frame of the choice and nothing otherwise. Each change of
 * folder goes through enter, which reads the list once, so frames in between do not touch the
 * disk.
 */
#include "setup_browser.hpp"

#include <algorithm>
#include <system_error>

#include <imgui.h>

namespace qx::front::setup {

namespace fs = std::filesystem;

// A folder that cannot be opened gives an empty list. The limit counts accepted entries before
// sorting, so in a larger folder the ones read first are kept.
std::vector<Entry> list_folder(const fs::path& dir, const BrowseRequest& request, std::size_t limit) {
    std::vector<Entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    // Stepped without exceptions: an entry that vanishes or cannot be read ends the listing quietly.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec || out.size() >= limit) break;
        const fs::directory_entry& e = *it;
        std::string name = e.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code kind;
        const bool folder = e.is_directory(kind);
        if (kind) continue;
        if (!folder) {
            if (request.folders) continue;
            const std::string ext = e.path().extension().string();
            // Extensions are given without the dot and case matters: "exe" accepts "setup.exe" but
            // not "setup.EXE".
            const bool wanted = request.extensions.empty() ||
                                std::any_of(request.extensions.begin(), request.extensions.end(),
                                            [&](const std::string& x) { return ext == "." + x; });
            if (!wanted) continue;
        }
        out.push_back({std::move(name), folder});
    }
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        return a.name < b.name;
    });
    return out;
}

void Browser::open(BrowseRequest request) {
    request_ = std::move(request);
    open_ = true;
    popup_ = false;
    std::error_code ec;
    fs::path start = request_.start;
    // Climbs to the nearest existing folder: "/data/new/x" opens at "/data" if "new" is absent.
    // The comparison with the parent stops the loop at the root.
    while (!start.empty() && !fs::is_directory(start, ec) && start.has_parent_path() &&
           start != start.parent_path())
        start = start.parent_path();
    if (start.empty() || !fs::is_directory(start, ec)) start = "/";
    enter(start);
}

void Browser::enter(fs::path dir) {
    dir_ = std::move(dir);
    entries_ = list_folder(dir_, request_);
    // Otherwise an entry of the same name in the new folder would appear selected.
    selected_.clear();
}

std::optional<fs::path> Browser::draw() {
    if (!open_) return std::nullopt;
    // OpenPopup belongs inside a frame and is needed once per opening, so it happens here and not
    // in open. The title serves as the popup's ID and must match the one below.
    if (!popup_) {
        ImGui::OpenPopup(request_.title.c_str());
        popup_ = true;
    }
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Leaves a margin on small windows: a 480 × 320 display gives 440 × 280.
    ImGui::SetNextWindowSize({std::min(600.0F, display.x - 40), std::min(460.0F, display.y - 40)});
    ImGui::SetNextWindowPos({display.x / 2, display.y / 2}, ImGuiCond_Always, {0.5F, 0.5F});
    std::optional<fs::path> chosen;
    bool keep = true;
    if (!ImGui::BeginPopupModal(request_.title.c_str(), &keep, ImGuiWindowFlags_NoResize)) {
        // The popup was closed by the toolkit; EndPopup must not be called in this case.
        open_ = false;
        return std::nullopt;
    }
    // Passed through "%s" so that a percent sign in a path is not read as a format.
    ImGui::TextWrapped("%s", dir_.string().c_str());
    if (ImGui::Button("..") && dir_.has_parent_path() && dir_ != dir_.parent_path())
        enter(dir_.parent_path());
    if (!request_.folders && !request_.filter_name.empty()) {
        ImGui::SameLine();
        std::string filter = request_.filter_name + " (";
        for (std::size_t i = 0; i < request_.extensions.size(); ++i)
            filter += (i == 0 ? "*." : ", *.") + request_.extensions[i];
        ImGui::TextUnformatted((filter + ")").c_str());
    }
    // Room for the row of buttons below the list; the negative height makes the child stop that
    // far above the bottom.
    const float bottom = ImGui::GetFrameHeightWithSpacing() + 4;
    // Entering is put off until the loop is done, because enter replaces the entries being walked
    // through.
    std::optional<fs::path> next;
    if (ImGui::BeginChild("entries", {0, -bottom}, true)) {
        for (const Entry& e : entries_) {
            const std::string label = e.folder ? e.name + "/" : e.name;
            if (ImGui::Selectable(label.c_str(), selected_ == e.name,
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
                selected_ = e.name;
                if (ImGui::IsMouseDoubleClicked(0)) {
                    if (e.folder)
                        next = dir_ / e.name;
                    else
                        chosen = dir_ / e.name;
                }
            }
        }
        if (entries_.empty()) ImGui::TextDisabled("(leer)");
    }
    // ImGui requires this call even when BeginChild returned false.
    ImGui::EndChild();
    if (next) enter(*next);

    // Looked up after a possible change of folder, so the iterator belongs to the current list;
    // right after entering, nothing is selected.
    const auto picked =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == selected_; });
    if (request_.folders) {
        // With no subfolder selected, the button picks the folder being shown.
        const bool sub = picked != entries_.end() && picked->folder;
        if (ImGui::Button(sub ? "Ausgewählten Ordner wählen" : "Diesen Ordner wählen"))
            chosen = sub ? dir_ / picked->name : dir_;
    } else {
        const bool file = picked != entries_.end() && !picked->folder;
        ImGui::BeginDisabled(!file);
        if (ImGui::Button("Öffnen") && file) chosen = dir_ / picked->name;
        ImGui::EndDisabled();
    }
    ImGui::SameLine();
    if (ImGui::Button("Abbrechen")) keep = false;
    // Confirming and cancelling close the same way; only the returned value tells them apart.
    if (chosen || !keep) {
        ImGui::CloseCurrentPopup();
        open_ = false;
    }
    ImGui::EndPopup();
    return chosen;
}

}  // namespace qx::front::setup
