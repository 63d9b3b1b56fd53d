// The key wait behind platform.h on Linux: the program's own terminal in a
// mode without echo and without Enter, kept in step with job control.
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the handlers saw. A handler only notes its signal; read_key acts on
// it, so every change of the terminal is made in one place. The signals are
// held but while read_key sleeps or changes the terminal's mode, and these
// are looked at before each sleep, so none is missed there.
volatile sig_atomic_t ending = 0;     // a signal that ends the program, or 0
volatile sig_atomic_t stop_asked = 0; // Ctrl+Z
volatile sig_atomic_t continued = 0;  // the shell may have put its own mode on

void note_signal(int signal_number)
{
    if (signal_number == SIGTSTP)
        stop_asked = 1;
    else if (signal_number == SIGCONT)
        continued = 1;
    else
        ending = signal_number;
}

const int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
constexpr int caught_count = int(sizeof caught / sizeof caught[0]);

// One wait for a key: the terminal, its mode before the wait and during it,
// and the caller's actions for the caught signals, to be put back.
struct key_wait {
    int tty;
    struct termios saved, waiting;
    struct sigaction before[caught_count];
    sigset_t was, held, open; // the caller's mask, the wait's, and while asleep
};

// The program's process group is the terminal's foreground: a shell's job
// in the background leaves the terminal to the shell.
bool in_foreground(int tty)
{
    return tcgetpgrp(tty) == getpgrp();
}

// Sets the terminal's mode from the foreground only. SIGTTOU is at its
// default and let through for the change, so that a job put in the
// background after the look stops there, as job control expects, instead of
// changing the shell's terminal; the wait's signals are let through too, so
// that a SIGTERM ends a job stopped there. false when the mode was not set.
bool set_mode(const key_wait &state, int when, const struct termios &mode)
{
    struct sigaction by_default, was;
    std::memset(&by_default, 0, sizeof by_default);
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigset_t open = state.open;
    sigdelset(&open, SIGTTOU);
    bool set = false;
    (void)sigaction(SIGTTOU, &by_default, &was);
    // A signal cuts the change short: set again while still in the
    // foreground.
    while (!set && in_foreground(state.tty)) {
        (void)sigprocmask(SIG_SETMASK, &open, nullptr);
        set = tcsetattr(state.tty, when, &mode) == 0;
        int error = errno;
        (void)sigprocmask(SIG_SETMASK, &state.held, nullptr);
        if (!set && error != EINTR)
            break;
    }
    (void)sigaction(SIGTTOU, &was, nullptr);
    return set;
}

// Holds the caught signals and SIGTTOU, and puts the handlers in place but
// where the caller ignores a signal (nohup): it stays ignored.
void catch_signals(key_wait &state)
{
    sigemptyset(&state.held);
    for (int signal_number : caught)
        sigaddset(&state.held, signal_number);
    sigaddset(&state.held, SIGTTOU);
    (void)sigprocmask(SIG_BLOCK, &state.held, &state.was);
    (void)sigprocmask(SIG_BLOCK, nullptr, &state.held);
    state.open = state.held;
    for (int signal_number : caught)
        sigdelset(&state.open, signal_number);
    ending = stop_asked = continued = 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < caught_count; i++) {
        (void)sigaction(caught[i], nullptr, &state.before[i]);
        if (state.before[i].sa_handler != SIG_IGN)
            (void)sigaction(caught[i], &action, nullptr);
    }
}

// The caller's handlers and mask back. A signal that ended the wait is
// raised while still held, so it comes, with the caller's action, as the
// mask is put back.
void release_signals(const key_wait &state)
{
    for (int i = 0; i < caught_count; i++)
        (void)sigaction(caught[i], &state.before[i], nullptr);
    if (ending != 0)
        (void)raise(ending);
    (void)sigprocmask(SIG_SETMASK, &state.was, nullptr);
}

// Ctrl+Z: stopped as by default, with the terminal as it was. SIGTSTP is let
// through only here, with its default action, so the stop comes at this
// point; a Ctrl+Z before the handler is back stops it again, the terminal
// still as it was. In a group that no shell can continue the system drops
// the stop, and the wait goes on.
void stop_here(const key_wait &state)
{
    (void)set_mode(state, TCSANOW, state.saved);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGTSTP, &action, nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    (void)raise(SIGTSTP);
    // Stopped in this call until continued.
    (void)sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    (void)sigprocmask(SIG_BLOCK, &stop, nullptr);
    action.sa_handler = note_signal;
    (void)sigaction(SIGTSTP, &action, nullptr);
}

enum wait_outcome { key_pressed, interrupted, no_key };

// Sleeps until a key or a signal comes; the signals are let through only in
// ppoll and read. A job in the background reads at once, so that the
// terminal stops it there (SIGTTIN), as any program that reads it; its own
// descriptor of the terminal does not block, so no read waits with the
// terminal in a mode the wait did not set.
wait_outcome wait_once(const key_wait &state)
{
    // A signal that came while the mode was set is acted on first.
    if (ending != 0 || stop_asked != 0 || continued != 0)
        return interrupted;
    if (in_foreground(state.tty)) {
        struct pollfd ready = {state.tty, POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &state.open) < 0)
            return errno == EINTR ? interrupted : no_key;
    }
    ssize_t got = -1;
    int error = EINTR;
    // Signals that waited come in as the mask opens, and are acted on
    // before any read: a job stopped in its read would not act on them
    // until continued again. One that comes between this look and the read
    // is acted on once the read returns.
    (void)sigprocmask(SIG_SETMASK, &state.open, nullptr);
    if (ending == 0 && stop_asked == 0 && continued == 0) {
        // One read takes all the bytes of one key, such as an arrow's three.
        char key[32];
        got = read(state.tty, key, sizeof key);
        error = errno;
    }
    (void)sigprocmask(SIG_SETMASK, &state.held, nullptr);
    if (got > 0)
        return key_pressed;
    if (got < 0 && (error == EINTR || error == EAGAIN))
        return interrupted;
    // The end of the terminal (hung up), or a job that may not read it.
    return no_key;
}

constexpr long long per_second = 1000;    // milliseconds
constexpr long per_millisecond = 1000000; // nanoseconds

long long milliseconds_now()
{
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return (long long)now.tv_sec * per_second + now.tv_nsec / per_millisecond;
}

// Drops what is typed until nothing has come for drain.quiet milliseconds,
// or for at most drain.most, then what is left: a paste that arrives in
// pieces goes whole. A signal ends it, to be acted on by the caller.
void drop_typed(const key_wait &state, const drain_times &drain)
{
    long long start = milliseconds_now();
    for (;;) {
        long long left = start + drain.most - milliseconds_now();
        if (left <= 0 || !in_foreground(state.tty))
            break;
        long long quiet = left < drain.quiet ? left : drain.quiet;
        struct timespec wait = {time_t(quiet / per_second),
                                long(quiet % per_second) * per_millisecond};
        struct pollfd ready = {state.tty, POLLIN, 0};
        if (ppoll(&ready, 1, &wait, &state.open) <= 0)
            break;
        char bytes[256];
        ssize_t got = read(state.tty, bytes, sizeof bytes);
        // The end of the terminal (hung up).
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    if (in_foreground(state.tty))
        (void)tcflush(state.tty, TCIFLUSH);
}

} // namespace

void read_key(const console_input & /*console*/, const drain_times &drain)
{
    // The terminal of the program's session. Without one (setsid, su -c,
    // cron, CI, a service) nobody can press a key for it: a terminal on its
    // standard input then belongs to another session, whose shell reads it
    // too. Nor can a job started in the background get one. It ends without
    // waiting, and the terminal is not touched.
    key_wait state;
    state.tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (state.tty < 0)
        return;
    if (!in_foreground(state.tty) || tcgetattr(state.tty, &state.saved) != 0) {
        (void)close(state.tty);
        return;
    }
    state.waiting = state.saved;
    state.waiting.c_lflag &= ~tcflag_t(ICANON | ECHO);
    state.waiting.c_cc[VMIN] = 1;
    state.waiting.c_cc[VTIME] = 0;
    catch_signals(state);
    // TCSAFLUSH drops what was typed before the report was on the screen,
    // and the drain the rest of a paste still arriving, so the key is one
    // pressed after it.
    bool waiting = set_mode(state, TCSAFLUSH, state.waiting);
    if (waiting)
        drop_typed(state, drain);
    bool pressed = false;
    while (waiting && ending == 0) {
        if (stop_asked != 0) {
            stop_asked = 0;
            stop_here(state);
            continued = 1;
        }
        // Continued in the foreground: the wait's mode again.
        if (continued != 0) {
            continued = 0;
            (void)set_mode(state, TCSANOW, state.waiting);
        }
        wait_outcome outcome = wait_once(state);
        pressed = outcome == key_pressed;
        waiting = outcome == interrupted;
    }
    // The rest of a pasted text or of a key's sequence is dropped, not left
    // for the shell to run.
    if (pressed)
        drop_typed(state, drain);
    (void)set_mode(state, TCSAFLUSH, state.saved);
    (void)close(state.tty);
    release_signals(state);
}
