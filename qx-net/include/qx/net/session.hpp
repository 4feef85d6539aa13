#pragma once

// The two sides of a LAN game: the host, which seats players, relays their turns, checks their state hashes
// and carries chat, and the client of a player joining it; `Session` is either, for the code above.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "qx/net/conn.hpp"
#include "qx/net/lobby.hpp"
#include "qx/net/lockstep.hpp"
#include "qx/net/msg.hpp"
#include "qx/net/search.hpp"
#include "qx/net/socket.hpp"
#include "qx/sim/core/command_bounds.hpp"
#include "qx/sim/core/tick.hpp"

namespace qx::net {

inline constexpr std::uint16_t DEFAULT_GAME_PORT = 47611;
// Connections waiting for their first message. When all are taken, the oldest one that has said nothing
// yet gives way to the newcomer: places held by a crowd of strangers never keep a real player out.
inline constexpr std::size_t WAITING_LIMIT = 16;
// Connections waiting for their first message from one address: one machine cannot take every place.
inline constexpr std::size_t WAITING_PER_ADDRESS = 4;
// Connections set up in one poll, and connections taken from the listener at all (refused ones included):
// a stream of them never holds the poll up; the rest wait for the next poll.
inline constexpr std::size_t ACCEPTS_PER_POLL = WAITING_LIMIT;
inline constexpr std::size_t ACCEPT_TRIES_PER_POLL = 256;
// A client sends its first message as soon as it is connected; a connection silent this long holds a place
// for nobody.
inline constexpr std::chrono::seconds WAITING_IDLE{2};
// At most one "abgelehnt" line this often; the others are counted into the next one.
inline constexpr std::chrono::seconds REFUSAL_LINES{1};
// Messages of one connection handled in one poll; the rest wait for the next poll (within the connection's
// backlog, past which it is cut off). A flood then costs the others at most this many frames a poll.
inline constexpr std::size_t PEER_BUDGET = 32;
// Messages of one connection handled in one second; the rest wait like those past the poll's budget. No
// honest peer comes near it (a game at a thousand ticks a second sends about 530 a second).
inline constexpr std::size_t PEER_RATE = 4096;
// Chat lines of one player: a burst of this many, then one more every CHAT_EVERY. Past that the sender is
// cut off: each line goes to every recipient.
inline constexpr std::size_t CHAT_BURST = 16;
inline constexpr std::chrono::milliseconds CHAT_EVERY{250};
// Returns into one seat: this many at once, then one more every RETURN_EVERY. A return past that is closed
// without an answer (an honest client tries again a little later); every return costs the host a save and
// the others two notes.
inline constexpr std::size_t RETURN_BURST = 3;
inline constexpr std::chrono::seconds RETURN_EVERY{10};
// A seated player whose missing input has held up the oldest turn this long in all, within the last
// HOLD_WINDOW, is gone, silent or not: input sent each time just before the limit holds the game as surely
// as none. A turn is held only while the host's own game waits for it and only once it is later than the
// game's pace (TURN_PACE after the turn before went out): every peer runs a turn a little after the host
// that released it, which costs a game at its pace nothing. HOLD_GRACE a window does not count, for a busy
// frame or a stall of the link now and then. One whose input is in may wait in silence for as long as
// another holds the game up.
inline constexpr std::chrono::seconds SILENCE_LIMIT{15};
inline constexpr std::chrono::seconds HOLD_WINDOW{60};
inline constexpr std::chrono::milliseconds HOLD_GRACE{500};
// A turn's time at the game's own speed.
inline constexpr Clock::duration TURN_PACE =
    std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        std::int64_t{TICKS_PER_TURN} * 60'000'000'000 / static_cast<std::int64_t>(sim::TICKS_PER_MINUTE)));
// Once the game has run under half its pace for this long, everyone is told whom it waits for.
inline constexpr std::chrono::seconds WAIT_NOTICE{3};
// While no turn goes out (a peer holds the game up, the host's own game waits), the host still gives its
// players a word this often: a client that hears nothing for long takes the host for lost and comes back,
// and a player who only waits must not pay for another's hold.
inline constexpr std::chrono::seconds KEEP_ALIVE{2};
// A seat dropped for holding the game up may come back after this wait, twice as long after each further
// such drop (at most HOLD_WAIT_DOUBLINGS times), so that no peer can hold the game again and again; a seat
// that played this long since its last return starts again from the first wait. The first HOLD_WAIT_PLAIN
// drops wait only the first wait: a client tries to come back for 30 s, and a guest whose link stalls now
// and then must still find its seat within them.
inline constexpr std::chrono::seconds HOLD_WAIT = SILENCE_LIMIT;
inline constexpr unsigned HOLD_WAIT_DOUBLINGS = 5;
inline constexpr unsigned HOLD_WAIT_PLAIN = 2;
inline constexpr std::chrono::minutes HOLD_FORGIVEN{5};
// Whole lobbies sent to the players while the lobby is open: at most one every LOBBY_EVERY, however fast
// players come and go; the changes between go out together.
inline constexpr std::chrono::milliseconds LOBBY_EVERY{250};
// A player who leaves the lobby within CHURN_SETTLE of taking a place, a second time or more, costs its
// address a wait before it is seated again: CHURN_WAIT, twice as long after each further such leave (at
// most CHURN_DOUBLINGS times), forgotten after CHURN_FORGIVEN without one. Machines that join and close at
// once cannot keep the last place taken. At most CHURN_ADDRESSES addresses are remembered.
inline constexpr std::chrono::seconds CHURN_SETTLE{10};
inline constexpr std::chrono::seconds CHURN_WAIT{1};
inline constexpr unsigned CHURN_DOUBLINGS = 6;
inline constexpr std::chrono::minutes CHURN_FORGIVEN{1};
inline constexpr std::size_t CHURN_ADDRESSES = 256;
inline constexpr std::size_t INPUT_COMMANDS = 64;
inline constexpr std::size_t COMMAND_LIST = sim::COMMAND_LIST_LIMIT;
inline constexpr std::size_t NAME_CHARS = 24;
inline constexpr std::size_t CHAT_CHARS = 127;
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{3'000};
// A save's base64 text larger than a client's frame travels in pieces of this many characters.
inline constexpr std::size_t SAVE_PIECE_CHARS = 4 * 1024 * 1024;
// The most save text a client gathers for one game: 96 MiB of save.
inline constexpr std::size_t SAVE_TEXT_LIMIT = 128 * 1024 * 1024;

inline constexpr std::uint16_t TEXT_BAD_VERSION = 2412;
inline constexpr std::uint16_t TEXT_BAD_DATA = 2496;
inline constexpr std::uint16_t TEXT_RUNNING = 2492;
inline constexpr std::uint16_t TEXT_FULL = 2410;
inline constexpr std::uint16_t TEXT_LOST = 2418;
inline constexpr std::uint16_t TEXT_KICKED = 2494;
inline constexpr std::uint16_t TEXT_CLOSED = 2495;

// Drops control characters and keeps the first `chars` characters.
std::string clean_text(std::string_view text, std::size_t chars);

struct HostOptions {
    std::uint16_t port = DEFAULT_GAME_PORT;   // 0: one the system chooses
    std::optional<std::uint16_t> discovery;   // the discovery port; none: `discovery_port()`
    Clock::duration silence = SILENCE_LIMIT;  // shorter in tests
    Clock::duration idle = WAITING_IDLE;
    std::size_t rate = PEER_RATE;  // messages of one connection handled in a second; lower in tests
    Clock::duration keep_alive = KEEP_ALIVE;
    Clock::duration hold_wait = HOLD_WAIT;
    Clock::duration hold_forgiven = HOLD_FORGIVEN;
    Clock::duration hold_window = HOLD_WINDOW;
    Clock::duration hold_grace = HOLD_GRACE;
    Clock::duration wait_notice = WAIT_NOTICE;
    // The host's time: the steady clock unless a test drives it.
    std::function<Clock::time_point()> clock;
};

// Uses that come back one every `every`, up to `burst` at once.
class Allowance {
  public:
    Allowance(std::size_t burst, Clock::duration every) : burst_(burst), left_(burst), every_(every) {}
    // Takes one use; false when none is left.
    bool take(Clock::time_point now);

  private:
    std::size_t burst_;
    std::size_t left_;
    Clock::duration every_;
    Clock::time_point since_{};  // when the uses not yet back began to come back
};

// One line about a repeated kind of trouble at most every REFUSAL_LINES; the times between are counted
// into the next line.
struct LineGate {
    std::optional<Clock::time_point> at;
    std::uint64_t unsaid = 0;
    // The number of times left unsaid since the last line when a line is due now; none when it is not.
    std::optional<std::uint64_t> due(Clock::time_point now);
};

class Host {
  public:
    struct Peer {
        std::optional<std::size_t> slot;
        Conn conn;
        Clock::time_point last;
        std::uint32_t ip = 0;
        // Messages received and not yet handled, for the poll's budget.
        std::deque<Incoming> waiting;
        Allowance rate;
        Allowance chat{CHAT_BURST, CHAT_EVERY};
        // When the connection took its place in the lobby.
        std::optional<Clock::time_point> seated;
    };

    static IoResult<Host> create(std::uint8_t me, std::uint64_t data, HostOptions options = {});
    Host(Host&&) noexcept = default;
    Host& operator=(Host&&) noexcept = default;
    // Tells every peer the game is closed and waits up to a second for the last frames to go out.
    ~Host();

    std::vector<Event> poll(Lobby& lobby);
    void start_with(Lobby& lobby, std::optional<std::vector<std::uint8_t>> save);
    // Out of the lobby, or out of the running game: then the slot is gone as if the player had left.
    void kick(Lobby& lobby, std::size_t slot);
    void changed(const Lobby& lobby);
    void broadcast(const Msg& message);
    void gone(std::uint32_t id, Lobby& lobby, std::vector<Event>& events);
    // A state hash of the slot's world; the host's own (slot `me`) is the reference.
    void hash(std::size_t slot, std::uint32_t turn, std::uint64_t value, std::vector<Event>& events);
    void flush(std::vector<Event>& events);
    void deliver(std::size_t from, std::uint32_t to, std::string_view text, std::vector<Event>& events);
    // The host holds a save of the start of `turn`: a returning player gets it and the turns after it
    // instead of every turn from the start.
    void save_point(std::uint32_t turn, std::vector<std::uint8_t> save);

    std::uint16_t port() const { return port_; }
    std::uint64_t game() const { return game_; }
    std::uint64_t data() const { return data_; }
    std::uint8_t me() const { return me_; }
    bool started() const { return started_; }
    std::optional<Relay>& relay() { return relay_; }
    const std::vector<Peer>& peers() const { return peers_; }
    const std::vector<std::uint64_t>& tokens() const { return tokens_; }
    bool discovering() const { return discovery_.has_value(); }
    // Bytes queued for every peer so far, those of peers gone included.
    std::uint64_t sent() const;

  private:
    Host() = default;
    void accept();
    void handle(Incoming item, Lobby& lobby, std::vector<Event>& events);
    void unexpected(std::uint32_t id, const Msg& message, Lobby& lobby, std::vector<Event>& events);
    // What the peer said first is refused: it counts against its address.
    void refused(const Peer& peer);
    void hello(std::uint32_t id, const msg::Hello& hello, Lobby& lobby, std::vector<Event>& events);
    void rejoin(std::uint32_t id, const msg::Rejoin& rejoin, Lobby& lobby, std::vector<Event>& events);
    void remove(std::uint32_t id, std::optional<Msg> last = std::nullopt);
    Peer* peer(std::uint32_t id);
    std::optional<std::size_t> seated(std::uint32_t id, const Lobby& lobby) const;
    void check_hashes(std::uint32_t turn, std::vector<Event>& events);
    // The lobby changed while handling messages: it goes out once at the end of the poll.
    void touched(std::vector<Event>& events);
    void refuse(const Address& from);
    // Takes the connections waiting in the channel into their peers' queues; handles at once what comes
    // from connections without a peer and ends the connections that ended.
    void intake(Lobby& lobby, std::vector<Event>& events);
    // Drops every seated player whose missing input has held up the oldest turn past the silence limit
    // within the hold window, and tells everyone whom a game that waits a while waits for.
    void drop_holders(Lobby& lobby, std::vector<Event>& events);
    // Tells everyone whom of `candidates` a game under half its pace waits for, or that it no longer does.
    void tell_waiting(const std::vector<std::size_t>& candidates, std::vector<Event>& events);
    // Slot `slot` was dropped for holding the game up since `began`: its returns wait, longer each time.
    void held(std::size_t slot, Clock::time_point began);
    // A player left the lobby: one that leaves soon after taking its place costs its address a wait.
    void left_lobby(const Peer& peer);
    // Whether a Hello from this address must wait for an earlier leave.
    bool churning(std::uint32_t ip);
    Clock::time_point now() const { return options_.clock ? options_.clock() : Clock::now(); }
    // A return took slot `slot` over from connection `old`: it is told so and goes, without coming back.
    void replace(std::uint32_t old, std::size_t slot, Lobby& lobby, std::vector<Event>& events);
    // Drops the connections told they differ, and takes out of the relay every slot whose connection is
    // gone: turns never wait for a peer that cannot send.
    void settle(Lobby& lobby, std::vector<Event>& events);
    // Takes the peer out of the list, keeping the count of what was sent to it.
    void drop(std::vector<Peer>::iterator it);

    std::optional<Sender<Incoming>> incoming_tx_;
    std::optional<Receiver<Incoming>> incoming_;
    std::vector<Peer> peers_;
    std::vector<std::uint64_t> tokens_;
    std::optional<Relay> relay_;
    std::optional<std::vector<std::uint8_t>> save_;
    std::uint32_t save_turn_ = 0;
    std::optional<Responder> discovery_;
    std::optional<TcpListener> listener_;
    // Peers' hashes of turns the host has not hashed itself yet: turn → slot → hash.
    std::map<std::uint32_t, std::map<std::size_t, std::uint64_t>> pending_;
    // Connections whose state differs from the host's, told so and to be dropped at the next settle.
    std::vector<std::uint32_t> differing_;
    std::uint64_t game_ = 0;
    std::uint64_t data_ = 0;
    std::uint64_t sent_gone_ = 0;
    // Events that arose outside a poll (a kick releasing turns); the next poll reports them first.
    std::vector<Event> deferred_;
    LineGate refusals_;
    LineGate evictions_;
    // Addresses whose connections were closed before they said a word.
    Backoff backoff_;
    LineGate return_limits_;
    // What is left of each slot's returns (index = slot).
    std::vector<Allowance> returns_;
    // Each slot's holding of the game and drops for it (index = slot).
    struct Holds {
        unsigned count = 0;
        Clock::time_point barred{};  // no return before
        Clock::time_point back{};    // the start, or the slot's last return
        // The stretches that count against this slot, oldest first; `open` since when the game waits for
        // its input for turn `open_turn` (or from when that counts, which may lie ahead), while it still
        // does.
        std::deque<std::pair<Clock::time_point, Clock::time_point>> spans;
        std::optional<Clock::time_point> open;
        std::uint32_t open_turn = 0;
        // The time held from `from` to `now`.
        Clock::duration since(Clock::time_point from, Clock::time_point now) const;
        // Forgets the stretches that ended before `before`.
        void forget(Clock::time_point before);
        // The hold of the open turn ends at `now`.
        void close(Clock::time_point now);
    };
    std::vector<Holds> holds_;
    LineGate hold_bars_;
    // The slots the game waits for, as last told to everyone, and when.
    std::vector<std::uint64_t> told_;
    Clock::time_point told_at_{};
    // When the game started and when the last turn went out; the latest releases (as many as tell whether
    // the game keeps half its pace over the notice's time).
    Clock::time_point started_at_{};
    Clock::time_point released_at_{};
    std::deque<Clock::time_point> releases_;
    // Addresses whose players left the lobby soon after taking a place.
    struct Churn {
        unsigned strikes = 0;
        Clock::time_point barred{};  // no place before
        Clock::time_point last{};    // the last leave
    };
    std::map<std::uint32_t, Churn> churn_;
    LineGate churn_lines_;
    // Messages still arriving from connections the host closed: counted, not each one said.
    LineGate strays_;
    // Messages no peer may send where they came, and first frames the host cannot read.
    LineGate unexpected_;
    LineGate unreadable_;
    Clock::time_point lobby_sent_{};
    // When the players last got a word from the host: a released turn or a keep-alive.
    Clock::time_point last_word_{};
    bool lobby_touched_ = false;
    std::uint32_t next_id_ = 1;
    std::uint16_t port_ = 0;
    bool started_ = false;
    std::uint8_t me_ = 0;
    HostOptions options_;
};

class Client {
  public:
    static IoResult<Client> join(const Address& host, std::string_view name, std::uint64_t data);
    static IoResult<Client> rejoin(const Address& host, const Seat& seat, std::uint32_t from,
                                   std::uint64_t data);

    std::vector<Event> poll(std::optional<Lobby>& lobby);
    void sever() const { conn_.shutdown(); }
    void send(const Msg& message);

    const std::optional<Seat>& seat() const { return seat_; }
    std::optional<std::size_t> slot() const { return slot_; }
    std::optional<std::uint32_t> peer() const { return peer_; }
    // The address the game was joined at: the only one a seat is ever sent to again.
    const Address& address() const { return addr_; }
    std::uint64_t data() const { return data_; }
    // Bytes sent to the host so far.
    std::uint64_t sent() const { return conn_.sent(); }
    // The newest turn the host released to this client, once one came.
    std::optional<std::uint32_t> released() const { return released_; }

  private:
    Client(Conn conn, Receiver<Incoming> rx, Address addr, std::uint64_t data)
        : conn_(std::move(conn)), rx_(std::move(rx)), addr_(addr), data_(data) {}
    static IoResult<Client> open(const Address& host, const Msg& first, std::uint64_t data);
    void find_slot(Lobby& lobby);
    // The whole save text: the pieces gathered so far and the message's own last piece.
    std::string take_save(std::string_view last);
    // One message from the host, after the checks of the lobby it carries.
    void handle(Msg& m, std::optional<Lobby>& lobby, std::vector<Event>& events);
    // The messages that start the game or bring this side back into it.
    void started(msg::Start& m, std::optional<Lobby>& lobby, std::vector<Event>& events);
    void started(msg::StartSaved& m, std::optional<Lobby>& lobby, std::vector<Event>& events);
    void started(msg::Resume& m, std::optional<Lobby>& lobby, std::vector<Event>& events);
    // A piece of the save text of the start or return that follows.
    void piece(const msg::Piece& m, std::vector<Event>& events);
    // Cuts the connection to a host that sent what this side cannot take.
    void end(std::vector<Event>& events);

    Conn conn_;
    Receiver<Incoming> rx_;
    std::optional<Seat> seat_;
    std::optional<std::size_t> slot_;
    std::optional<std::uint32_t> peer_;
    std::optional<std::uint32_t> released_;
    // The pieces of the save text of the StartSaved or Resume still to come.
    std::string pieces_;
    Address addr_;
    std::uint64_t data_ = 0;
    bool ended_ = false;
};

// One attempt to connect to a host on a thread of its own, so that no window waits up to the connect
// time-out: the menu's join and a running game's return both use it.
class Connecting {
  public:
    static Connecting join(const Address& host, std::string name, std::uint64_t data);
    static Connecting rejoin(const Address& host, const Seat& seat, std::uint32_t from, std::uint64_t data);
    explicit Connecting(Receiver<IoResult<Client>> rx) : rx_(std::move(rx)) {}

    // The client, or the error, once the attempt is over (given once); none while it goes on.
    std::optional<IoResult<Client>> poll();

  private:
    std::optional<Receiver<IoResult<Client>>> rx_;
};

class Session {
  public:
    explicit Session(Host host) : side_(std::move(host)) {}
    explicit Session(Client client) : side_(std::move(client)) {}

    std::vector<Event> say(std::uint32_t to, std::string_view text);
    std::vector<Event> send(const std::vector<Outgoing>& outgoing);

    Host* host() { return std::get_if<Host>(&side_); }
    Client* client() { return std::get_if<Client>(&side_); }
    // Bytes this side has sent so far (a client's since it last connected).
    std::uint64_t sent() const {
        return std::visit([](const auto& side) { return side.sent(); }, side_);
    }

  private:
    std::variant<Host, Client> side_;
};

}  // namespace qx::net
