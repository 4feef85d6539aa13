/*
 * Checks which music list the audio picks for a race, mode and settings, and how it steps through
 * that list. A test starts or switches the music, calls update so that a track is queued, and
 * reads the result from the recording. A recorded track does not end with time: the test marks it
 * as finished, and the next update takes the following one. Lists are shuffled, so they are
 * compared sorted unless the order itself is the subject.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "fixture.hpp"

namespace qx::audio::test {
namespace {

using namespace std::chrono_literals;

// Plays `n` tracks to their end, one update each, and returns what was queued meanwhile.
std::vector<std::string> play_through(Rig& rig, int n) {
    // Only tracks added after this point are returned. The last track is finished without another
    // update, so on return nothing plays and the caller's next update queues the track after it.
    const std::size_t before = rig.rec().tracks.size();
    for (int i = 0; i < n; ++i) {
        rig.update();
        rig.rec().finish_track();
    }
    // Both iterators below must come from the same vector, hence the local.
    const auto all = rig.tracks();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

// Takes a copy, so the caller keeps the shuffled order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::ranges::sort(v);
    return v;
}

std::vector<std::string> paths(const Playlist& list) {
    std::vector<std::string> out;
    for (const Track& t : list)
        out.push_back(t.path);
    return out;
}

TEST(Playlists, FadeTimesAreMillisecondsAsTheFileStatesThem) {
    // The number passes through unscaled: 2000 in the data stays 2000 in fade_ms.
    EXPECT_EQ(track_of(data::Track{.path = "snd/a.mp3", .fade_time = 2000}),
              (Track{.path = "snd/a.mp3", .fade_ms = 2000}));
    Rig rig;
    rig.audio().start_music(0);
    // Play the three Roman tracks; the first of the file has the fade time 2000.
    play_through(rig, 3);
    for (const auto& t : rig.rec().tracks)
        EXPECT_EQ(t.fade_ms, t.content == "rudidi1" ? 2000u : 0u) << t.content;
}

// The expected order depends on the fixture's seed, the generator and the number of random draws
// made before the list is built. A change to any of these can change the order without the music
// being wrong.
TEST(Playlists, ShuffleIsGoldenForAFixedSeed) {
    Rig rig;
    rig.audio().start_music(0);
    EXPECT_EQ(paths(rig.audio().playlist()),
              (std::vector<std::string>{"snd/music/rudidi2.mp3", "snd/music/rudidi1.mp3",
                                        "snd/music/rudidi3.mp3"}));
}

TEST(Playlists, ChoiceOfTheList) {
    struct Case {
        const char* name;
        std::vector<std::string> user_files;
        Settings settings;
        std::uint8_t race;
        MusicMode mode;
        std::vector<std::string> expected;  // sorted
    };
    const std::vector<std::string> trojan{"snd/music/trojan1.mp3", "snd/music/trojan2.mp3"};
    // In the own-music rows notes.txt is left out, and a.MP3 is accepted despite its capitals and
    // listed in lower case. When no track is left, the list of the race is used, as if own_music
    // were off.
    const Case cases[] = {
        {"race 0 settling",
         {},
         {},
         0,
         MusicMode::Rudidi,
         {"snd/music/rudidi1.mp3", "snd/music/rudidi2.mp3", "snd/music/rudidi3.mp3"}},
        {"race 0 fight",
         {},
         {},
         0,
         MusicMode::Fight,
         {"snd/music/fight1.mp3", "snd/music/fight2.mp3", "snd/music/fight3.mp3"}},
        {"empty sea list falls back",
         {},
         {},
         0,
         MusicMode::Sea,
         {"snd/music/rudidi1.mp3", "snd/music/rudidi2.mp3", "snd/music/rudidi3.mp3"}},
        {"dark tribe plays the Roman sections",
         {},
         {},
         3,
         MusicMode::Fight,
         {"snd/music/fight1.mp3", "snd/music/fight2.mp3", "snd/music/fight3.mp3"}},
        {"race 4", {}, {}, 4, MusicMode::Sea, {"snd/music/trojansea1.mp3"}},
        {"race 7 uses race 4", {}, {}, 7, MusicMode::Rudidi, trojan},
        {"own music with tracks",
         {"b.mp3", "a.MP3", "notes.txt"},
         Settings{.own_music = true},
         0,
         MusicMode::Fight,
         {"snd/user/a.mp3", "snd/user/b.mp3"}},
        {"own music without tracks",
         {"notes.txt"},
         Settings{.own_music = true},
         4,
         MusicMode::Rudidi,
         trojan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(RigSetup{.user_files = c.user_files});
        // The settings go in before the music starts, so the list is chosen with own_music already
        // known.
        rig.audio().apply(c.settings);
        rig.audio().start_music(c.race);
        rig.audio().set_music_mode(c.mode);
        // Compares which tracks are in the list, not their shuffled order.
        EXPECT_EQ(sorted(paths(rig.audio().playlist())), c.expected);
    }
}

TEST(Music, AMoodChangeLetsTheTrackFinishAndThenTakesTheNewList) {
    Rig rig;
    rig.audio().start_music(0);
    rig.update();
    ASSERT_EQ(rig.tracks().size(), 1u);
    EXPECT_TRUE(rig.tracks()[0].starts_with("rudidi"));
    rig.audio().set_music_mode(MusicMode::Fight);
    // The new list is already chosen, but this update must leave the playing track alone: still
    // one track recorded, and still playing.
    rig.update();
    EXPECT_TRUE(rig.rec().music_playing());
    EXPECT_EQ(rig.tracks().size(), 1u);
    rig.rec().finish_track();
    // The rudidi track was recorded before this call and so is not in the result. Three plays
    // cover the whole fight list once.
    const auto next = play_through(rig, 3);
    EXPECT_EQ(sorted(next), (std::vector<std::string>{"fight1", "fight2", "fight3"}));
}

TEST(Music, AMoodChangeDuringTheMenuChangesNothing) {
    Rig rig;
    rig.audio().start_menu_music();
    // A copy, to compare with the list after the mode change.
    const Playlist menu = rig.audio().playlist();
    rig.audio().set_music_mode(MusicMode::Fight);
    EXPECT_EQ(rig.audio().playlist(), menu);
    // The request is dropped rather than kept for later: the mode stays at its starting value.
    EXPECT_EQ(rig.audio().mode(), MusicMode::Rudidi);
    EXPECT_EQ(sorted(play_through(rig, 2)), (std::vector<std::string>{"menu1", "menu2"}));
}

TEST(Music, OwnMusicIgnoresMoods) {
    Rig rig(RigSetup{.user_files = {"mine.mp3"}});
    // There is no start_music here. Turning own_music on differs from the default, and that change
    // alone starts the game music with the user's list.
    rig.audio().apply(Settings{.own_music = true});
    rig.audio().set_music_mode(MusicMode::Fight);
    EXPECT_EQ(paths(rig.audio().playlist()), std::vector<std::string>{"snd/user/mine.mp3"});
    EXPECT_EQ(play_through(rig, 2), (std::vector<std::string>{"mine.mp3", "mine.mp3"}));
}

TEST(Music, RepeatedMenuMusicDoesNotRestart) {
    Rig rig;
    rig.audio().start_menu_music();
    rig.update();
    const Playlist list = rig.audio().playlist();
    for (int i = 0; i < 3; ++i) {
        rig.audio().start_menu_music();
        rig.update();
    }
    // An equal list shows that the repeated calls did not shuffle again. A single recorded track
    // that still plays shows that they did not cut it off.
    EXPECT_EQ(rig.audio().playlist(), list);
    EXPECT_EQ(rig.tracks().size(), 1u);
    EXPECT_TRUE(rig.rec().music_playing());
}

TEST(Music, APlaylistWrapsAndAOneTrackListRepeats) {
    Rig rig;
    rig.audio().start_music(1);
    // Race 1 has one track, so the step past the end of the list comes back to the same entry each
    // time.
    EXPECT_EQ(play_through(rig, 3), (std::vector<std::string>{"viking1", "viking1", "viking1"}));
    rig.audio().start_music(0);
    const auto six = play_through(rig, 6);
    // Six plays are two rounds of the three-track list. Equal halves mean the order is kept at the
    // wrap and not shuffled anew.
    EXPECT_EQ(std::vector<std::string>(six.begin(), six.begin() + 3),
              std::vector<std::string>(six.begin() + 3, six.end()));
}

TEST(Music, ABrokenTrackIsReportedAndTheNextUpdateTakesTheNext) {
    Rig rig;
    rig.audio().start_music(2);
    // Put the three Maya tracks in file order to know which comes when.
    const auto list = rig.audio().playlist();
    // An update tries one track, and a failed one is not replaced until the next update. Three
    // updates are enough even if the playable track comes last: two failures, then maya1.
    for (int i = 0; i < 3; ++i)
        rig.update();
    std::vector<std::string> expected_log;
    std::vector<std::string> expected_tracks;
    // Walks the shuffled list to predict the outcome. With broken, absent, maya1 there are two log
    // lines and one track; with maya1 first there are no log lines and one track.
    for (const Track& t : list) {
        if (t.path == "snd/music/broken.mp3") {
            expected_log.push_back("Musik snd/music/broken.mp3: not a sound file");
        } else if (t.path == "snd/music/absent.mp3") {
            // The reason is taken from a real read, so the test does not depend on the wording of
            // that error.
            expected_log.push_back(fmt::format("Musik snd/music/absent.mp3: {}",
                                               rig.inst().read("snd/music/absent.mp3").error()));
        } else {
            expected_tracks.push_back("maya1");
            // maya1 is never finished here, so the remaining updates leave it playing and do not
            // reach later entries.
            break;
        }
    }
    EXPECT_EQ(rig.log(), expected_log);
    EXPECT_EQ(rig.tracks(), expected_tracks);
}

TEST(Music, VolumeFollowsTheSettingsAndSilentMusicKeepsAdvancing) {
    Rig rig;
    rig.audio().start_music(0);
    rig.update();
    // The player gets a fixed factor of 0.6 times the music volume of the settings: 0.6 * 0.75 =
    // 0.45 with the defaults.
    EXPECT_FLOAT_EQ(rig.rec().music_volume, 0.6f * 0.75f);
    rig.audio().apply(Settings{.music = false});
    rig.rec().finish_track();
    rig.update();
    EXPECT_FLOAT_EQ(rig.rec().music_volume, 0.0f);
    // With music off the volume is 0, yet the second track was still queued after the first ended.
    EXPECT_EQ(rig.tracks().size(), 2u);
    // Fields not named take their defaults, so this also turns music on again. The volume becomes
    // 0.6 * 0.5 = 0.3.
    rig.audio().apply(Settings{.music_volume = 0.5f});
    rig.update();
    EXPECT_FLOAT_EQ(rig.rec().music_volume, 0.3f);
}

TEST(Music, ClosingTheOutputRestartsTheInterruptedTrack) {
    Rig rig;
    rig.audio().start_music(0);
    const auto first = play_through(rig, 1);
    // The first track has ended, so this queues the second, which is the one that gets
    // interrupted.
    rig.update();
    const std::string interrupted = rig.tracks().back();
    // Both steps are needed: a missing device alone does not close the output, and a lost stream
    // with a device present would be reopened at once.
    rig.rec().lost->store(true);
    rig.rec().device.reset();
    rig.tick();
    ASSERT_FALSE(rig.audio().has_output());
    EXPECT_FALSE(rig.rec().music_playing());

    rig.rec().device = Device{"Lautsprecher"};
    rig.tick();
    ASSERT_TRUE(rig.audio().has_output());
    EXPECT_EQ(rig.tracks().back(), interrupted);
    // The first track, the interrupted one, and the interrupted one again.
    EXPECT_EQ(rig.tracks().size(), 3u);
    // A finished track is not played again.
    rig.rec().finish_track();
    rig.audio().drop_output();
    // Indexes count from 0. The finished track was at 1, so 2 means that the third comes next,
    // whereas a track cut off while playing would be repeated.
    EXPECT_EQ(rig.audio().track_index(), 2u);
}

TEST(Music, StopAndApply) {
    Rig rig;
    rig.audio().start_music(0);
    rig.update();
    const Playlist list = rig.audio().playlist();

    rig.audio().apply(Settings{.sfx_volume = 0.1f});
    EXPECT_EQ(rig.audio().playlist(), list) << "the same own_music does not restart";
    EXPECT_TRUE(rig.rec().music_playing());

    rig.audio().start_menu_music();
    EXPECT_TRUE(rig.audio().menu());
    // Only own_music differs from the settings before, and that is enough to leave the menu, stop
    // the track and go back to index 0.
    rig.audio().apply(Settings{.own_music = true});
    EXPECT_FALSE(rig.audio().menu()) << "a changed own_music restarts the game music";
    EXPECT_FALSE(rig.rec().music_playing());
    EXPECT_EQ(rig.audio().track_index(), 0u);
    // There are no user tracks, so the list falls back to the Roman one although own_music is on.
    EXPECT_EQ(sorted(paths(rig.audio().playlist())),
              (std::vector<std::string>{"snd/music/rudidi1.mp3", "snd/music/rudidi2.mp3",
                                        "snd/music/rudidi3.mp3"}));

    rig.update();
    rig.audio().stop_music();
    EXPECT_FALSE(rig.rec().music_playing());
    EXPECT_TRUE(rig.audio().playlist().empty());
    // With an empty list an update has nothing to queue.
    rig.update();
    EXPECT_FALSE(rig.rec().music_playing());
    // With the list empty, the menu music starts afresh even when the menu flag was on.
    rig.audio().start_menu_music();
    rig.audio().stop_music();
    rig.audio().start_menu_music();
    // While a menu list is loaded a repeated call does nothing. After stop_music has emptied the
    // list, the same call must fill it again with both tracks.
    EXPECT_EQ(rig.audio().playlist().size(), 2u);
}

}  // namespace
}  // namespace qx::audio::test
