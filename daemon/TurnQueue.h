#pragma once
// The commands waiting for the plan queue, served account by account in
// turn. Each account's commands wait in a line of their own, in the order
// they came; the next command taken is the first of the account after the
// one served last. So a command waits for at most one command of each other
// waiting account, however many that account has sent: no account can hold
// up another's commands by sending many.
//
// Each account's line has a bound of places (every account counted on its
// own, root too): once it is full, whoever queues for that account asks to
// be woken when it has room again (waitForRoom) and sends nothing more
// meanwhile; the wakes come out with the command whose taking makes room.
//
// Not thread-safe: the service guards it.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrand {

class TurnQueue {
public:
    using Account = std::uint32_t;
    using Work = std::function<void()>;
    using Wake = std::function<void()>;

    // The places of an account's line. The app sends one command at a time
    // and waits for its answer (a few at once at most, from a few windows),
    // so it never fills them; a program that pipelines more waits to be
    // read instead, and its account holds at most this many commands (and
    // their frames, and the time a stop would have to drop) at a time.
    static constexpr std::size_t standardPlaces = 64;

    explicit TurnQueue(std::size_t places = standardPlaces) : places_(places) {}

    // The next command in turn, and the wakes of its account when taking
    // it gave the line room again.
    struct Turn {
        Work work;
        std::vector<Wake> woken;
    };
    // What was waiting when the queue was emptied.
    struct Drained {
        std::vector<Work> works;
        std::vector<Wake> woken;
    };

    // Puts `work` at the end of `account`'s line; an account with no line
    // yet takes its turn after every waiting account. The line may go past
    // its places (each sender of the account stops at the first command
    // it queues there); waitForRoom() tells when to stop.
    void push(Account account, Work work);
    // Whether `account`'s line is full: then `wake` is kept, and handed
    // out once by the take() that leaves the line with room (or by
    // drain()). When it has room, `wake` is dropped and false returned.
    bool waitForRoom(Account account, Wake wake);
    // The next command in turn, out of the queue; none when it is empty.
    std::optional<Turn> take();
    // Empties the queue: every waiting command, and every wake.
    Drained drain();

    bool empty() const { return turns_.empty(); }
    // Commands waiting, of every account.
    std::size_t size() const { return size_; }
    // Commands waiting, of one account.
    std::size_t waiting(Account account) const;

private:
    std::size_t places_;
    // The accounts with waiting commands, in the order of their turns.
    std::deque<Account> turns_;
    std::unordered_map<Account, std::deque<Work>> lines_;
    // The accounts whose lines are full, with what waits for their room.
    std::unordered_map<Account, std::vector<Wake>> wakes_;
    std::size_t size_ = 0;
};

}  // namespace kestrand
