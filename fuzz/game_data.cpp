#include <iterator>
#include <string>

#include "input.hpp"
#include "qx/assets/installation.hpp"
#include "qx/data/game_data.hpp"
#include "qx/testkit/data_folder.hpp"
#include "qx/testkit/fixtures.hpp"
#include "qx/testkit/gamedata_writer.hpp"

// A sample data folder in which one game-data file (chosen by the first byte) has the rest of the input as
// its text; the whole game data loaded from it.
QX_FUZZ_TARGET(in) {
    if (in.empty()) return;
    static const qx::testkit::TempDir dir;
    auto data = qx::testkit::GameDataWriter::sample();
    const auto files = data.files();
    auto chosen = files.begin();
    std::advance(chosen, in[0] % files.size());
    data.replace(chosen->first, std::string(qx::fuzz::text(in.subspan(1))));
    std::filesystem::remove_all(dir / "data");
    qx::testkit::DataFolderBuilder folder;
    data.add_to(folder);
    folder.write(dir / "data");
    auto installation = qx::assets::Installation::open_with_hd(dir / "data", qx::assets::HdSource::off());
    if (!installation) return;
    (void)qx::data::GameData::load(*installation);
}
