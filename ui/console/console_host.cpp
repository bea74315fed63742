/*
 * ConsoleHost plays the window host on a text console. Each window is a record in `windows_`, and
 * its controls keep their text, enabled flag and progress range, with nothing drawn except through
 * `Line`, `PrintView`, `Prompt` and `DrawProgress`. `RunModalLoop` does all the waiting: it runs
 * queued requests first, then one buffered input line, then a pending close, and otherwise blocks
 * in `WaitForEvents` on the wake pipe and standard input. Bytes gather in `input_`, `TakeLine`
 * cuts them into lines, and `HandleLine` turns each line into a key, a button, a menu command or a
 * close on the window's `Dialog`. The progress bar lives on the current line of standard error,
 * and `Line` erases it and redraws it around every printed line.
 */
#include "ui/console/console_host.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "ui/dialog.h"
#include "ui/signal_hold.h"

namespace ui {
namespace {

// Bar width in cells. The percent is computed separately, so at 50% the bar shows 20 '#' and 20
// '-'.
constexpr int kBarCells = 40;

// Strips spaces, tabs and carriage returns at both ends, so "  q\r" becomes "q". An all-blank line
// becomes empty, which `HandleLine` takes as the Enter key.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A menu text without its mnemonic marker, and the mnemonic letter.
std::string WithoutMnemonic(const std::string& text) {
    std::string plain;
    // Every '&' is dropped, not just the marker, so "&About" prints as "About".
    for (char c : text)
        if (c != '&') plain += c;
    return plain;
}

// Gives the character after the first '&', lowered if it is an ASCII capital, so "&About" gives
// 'a'. It gives 0 when there is no '&' or the '&' is last.
char Mnemonic(const std::string& text) {
    const auto at = text.find('&');
    if (at == std::string::npos || at + 1 >= text.size()) return 0;
    const char c = text[at + 1];
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Accepts one to three digits only, so `atoi` stays small. "0" passes but matches no button,
// because buttons count from 1. "1234" falls through to the menu lookup and gets the "? type"
// hint.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() < 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Only the terminal flags are probed; the descriptor and FILE pointers keep the defaults 0, stdout
// and stderr.
ConsoleStreams ConsoleStreams::Standard() {
    ConsoleStreams s;
    s.inIsTerminal = ::isatty(0) == 1;
    s.errIsTerminal = ::isatty(2) == 1;
    return s;
}

ConsoleHost::ConsoleHost(ResourceSet resources, ConsoleStreams streams)
    : LoopHost(std::move(resources)), streams_(streams) {
    // Requests from other threads wake the loop through this pipe, so it can
    // wait for them and for input in one poll.
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
    // The hook captures the descriptor by value. If `pipe2` failed it is -1 and the hook does
    // nothing, and `WaitForEvents` then waits on the queue alone. The end is non-blocking, so a
    // full pipe makes the write fail instead of blocking the poster, and the unread bytes still
    // wake the loop.
    const int wakeFd = wakePipe_[1];
    Queue().SetPostHook([wakeFd] {
        if (wakeFd < 0) return;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &byte, 1);
    });
    // No input descriptor counts as end of input from the start, so a modal loop tries to close
    // its window as soon as the queue is empty.
    if (streams_.inFd < 0) inputEof_ = true;
}

ConsoleHost::~ConsoleHost() {
    Shutdown();
    // The hook is removed before the pipe is closed, so a later post cannot write to a closed
    // descriptor.
    Queue().SetPostHook(nullptr);
    for (int fd : wakePipe_)
        if (fd >= 0) ::close(fd);
    // Ends an open bar's line so the shell prompt starts on a fresh line.
    if (progressOpen_) std::fputs("\n", streams_.err);
}

// --- windows ---

WindowId ConsoleHost::CreateDialogWindow(const DialogTemplate& dialogTemplate, Dialog& dialog,
                                         WindowId) {
    // Ids count up from 1 and are never reused by this host; the owner is ignored. Each
    // `ControlState` points into the template, so the template must outlive the window.
    const WindowId id = nextWindow_++;
    WindowState state;
    state.dialogTemplate = &dialogTemplate;
    state.dialog = &dialog;
    for (const ControlTemplate& c : dialogTemplate.controls)
        state.controls.push_back(ControlState{&c, c.text});
    windows_.emplace(id, std::move(state));
    return id;
}

void ConsoleHost::ShowDialogWindow(WindowId window, bool show) {
    if (WindowState* w = Find(window)) w->visible = show;
}

// On a terminal, the view and a prompt are printed once when the loop starts.
int ConsoleHost::RunModalLoop(WindowId window) {
    if (streams_.inIsTerminal) {
        PrintView(window);
        Prompt();
    }
    for (;;) {
        // The window is looked up again on every pass because a handler may have destroyed it, in
        // which case the loop returns -1.
        WindowState* w = Find(window);
        if (w == nullptr) return -1;
        if (w->ended) {
            // The view of the window below (the About box's owner) has
            // scrolled away under this one's: it is shown again.
            ++modalLoopsEnded_;
            return w->result;
        }
        // Queued requests always run before the next input line is handled.
        if (Queue().RunOne()) continue;
        if (std::optional<std::string> line = TakeLine()) {
            HandleLine(window, *line);
            continue;
        }
        // A close is tried when "q" was typed or the input has run out. After a refusal, it is
        // tried again only once `OnThreadEnded` clears `closeRefused`, not on every pass.
        if ((w->closeWanted || InputExhausted()) && !w->closeRefused) {
            TryClose(window);
            continue;
        }
        // Input is waited for only while it can still arrive; after that, only the wake pipe is
        // watched.
        WaitForEvents(!InputExhausted());
    }
}

// Only marks the window; `RunModalLoop` returns `result` at its next check.
void ConsoleHost::EndModalLoop(WindowId window, int result) {
    if (WindowState* w = Find(window)) {
        w->ended = true;
        w->result = result;
    }
}

void ConsoleHost::DestroyDialogWindow(WindowId window) {
    // A bar's line is ended so that output after the window starts on a new line.
    if (progressOpen_) {
        std::fputs("\n", streams_.err);
        progressOpen_ = false;
    }
    windows_.erase(window);
}

// Icons and menu separators have no console form.
void ConsoleHost::SetWindowIcon(WindowId, int, bool) {}

void ConsoleHost::AppendSystemMenuSeparator(WindowId) {}

void ConsoleHost::AppendSystemMenuItem(WindowId window, uint32_t command, const std::string& text) {
    // Items are kept in order, so `PrintView` and the mnemonic lookup in `HandleLine` both see
    // them as appended.
    if (WindowState* w = Find(window)) w->menu.push_back({command, text});
}

// --- controls ---

void ConsoleHost::SetControlText(WindowId window, int controlId, const std::string& text) {
    ControlState* c = FindControl(window, controlId);
    if (c == nullptr) return;
    c->text = text;
    // Only static-text changes are echoed, to standard output, as the status lines a script reads.
    // Other controls keep their new text silently until the next `PrintView`.
    if (c->control->type == ControlType::kStaticText) Line(streams_.out, text);
}

void ConsoleHost::EnableControl(WindowId window, int controlId, bool enable) {
    if (ControlState* c = FindControl(window, controlId)) c->enabled = enable;
}

void ConsoleHost::SetProgressRange(WindowId window, int controlId, int low, int high) {
    ControlState* c = FindControl(window, controlId);
    if (c == nullptr) return;
    c->low = low;
    c->high = high;
    // A reversed range is accepted because the clamp uses min and max. `DrawProgress` then sees a
    // span of zero or less and shows 0%.
    c->pos = std::clamp(c->pos, std::min(low, high), std::max(low, high));
    DrawProgress(*c);
}

void ConsoleHost::SetProgressPos(WindowId window, int controlId, int pos) {
    ControlState* c = FindControl(window, controlId);
    if (c == nullptr) return;
    // A progress bar keeps its position inside its range.
    c->pos = std::clamp(pos, std::min(c->low, c->high), std::max(c->low, c->high));
    DrawProgress(*c);
}

int ConsoleHost::MessageBox(WindowId, const std::string& text, const std::string&, uint32_t) {
    // Owner, caption and style are ignored; every box answers IDOK.
    return ShowBox(text, {});
}

int ConsoleHost::MessageBoxWithDetails(WindowId, const std::string& text,
                                       const std::string& details, const std::string&, uint32_t) {
    return ShowBox(text, details);
}

int ConsoleHost::ShowBox(const std::string& text, const std::string& details) {
    Line(streams_.out, text);
    if (!details.empty()) {
        std::string block = "quillon: " + Resources().String(IDS_REASONS) + "\n";
        size_t start = 0;
        // Using `<=` prints one indented line per newline-separated piece. "a\n" traces as start
        // 0, end 1 ("a"); then start 2, end 2 (an empty line); then start 3, which stops.
        while (start <= details.size()) {
            const size_t end = std::min(details.find('\n', start), details.size());
            block += "quillon:   " + details.substr(start, end - start) + "\n";
            start = end + 1;
        }
        std::fputs(block.c_str(), streams_.err);
        std::fflush(streams_.err);
    }
    // Without a terminal on input, the box returns at once and reads no line.
    if (!streams_.inIsTerminal) return IDOK;
    const bool zh = Resources().GetLanguage() == Language::kChinese;
    std::fputs(zh ? "  [回车: 确定] " : "  [Enter: OK] ", streams_.err);
    std::fflush(streams_.err);
    // Requests from other threads are served while the box is open.
    for (;;) {
        if (Queue().RunOne()) continue;
        // Any line, even one that looks like a command, is consumed as the acknowledgement; the
        // end of input also dismisses the box.
        if (TakeLine() || InputExhausted()) break;
        WaitForEvents(true);
    }
    return IDOK;
}

// --- threads ---

void ConsoleHost::OnThreadEnded() {
    // A signal to end the program waited for the thread's upgrade: now that
    // it has finished, every window closes as if the user had typed "q".
    const bool signalled = HeldSignal() != 0;
    for (auto& [id, w] : windows_) {
        // Every refusal is cleared so that `RunModalLoop` tries the close again.
        w.closeRefused = false;
        if (signalled) w.closeWanted = true;
    }
    // The thread's work is done: finish its bar and ask for the next command.
    if (progressOpen_) {
        std::fputs("\n", streams_.err);
        progressOpen_ = false;
        drawnCells_ = drawnPercent_ = -1;
    }
    // The prompt is skipped when the window is about to close anyway.
    bool closing = InputExhausted();
    for (const auto& [id, w] : windows_) closing = closing || w.closeWanted;
    if (streams_.inIsTerminal && !closing) Prompt();
}

// --- input ---

std::optional<std::string> ConsoleHost::TakeLine() {
    // The line is returned without its '\n'; a trailing '\r' is left for `Trim`.
    const auto end = input_.find('\n');
    if (end != std::string::npos) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 1);
        return line;
    }
    // The last line may lack its newline.
    if (inputEof_ && !input_.empty()) {
        std::string line;
        line.swap(input_);
        return line;
    }
    return std::nullopt;
}

bool ConsoleHost::InputExhausted() const {
    // True only after end of input with nothing buffered. A last line without a newline still
    // counts as input until `TakeLine` takes it.
    return inputEof_ && input_.find('\n') == std::string::npos && input_.empty();
}

void ConsoleHost::WaitForEvents(bool input) {
    pollfd fds[2];
    nfds_t count = 0;
    if (wakePipe_[0] >= 0) fds[count++] = {wakePipe_[0], POLLIN, 0};
    const bool readInput = input && !inputEof_;
    if (readInput) fds[count++] = {streams_.inFd, POLLIN, 0};
    // With no pipe and no input to watch, the queue's own wait is used.
    if (count == 0) {
        Queue().Wait();
        return;
    }
    if (::poll(fds, count, -1) < 0) return;  // interrupted: the caller looks again
    if (wakePipe_[0] >= 0 && (fds[0].revents & POLLIN)) {
        char drain[64];
        // All wake bytes are drained until the non-blocking read fails, so many posts collapse
        // into one wake-up.
        while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
        }
    }
    // The input descriptor, when watched, is always the last entry.
    const pollfd& in = fds[count - 1];
    // Hang-up and error also lead to a read, so its 0 or error result marks end of input instead
    // of polling forever. EINTR and EAGAIN leave the input open.
    if (readInput && (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        char buffer[512];
        const ssize_t n = ::read(streams_.inFd, buffer, sizeof buffer);
        if (n > 0)
            input_.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            inputEof_ = true;
    }
}

void ConsoleHost::HandleLine(WindowId window, const std::string& raw) {
    WindowState* w = Find(window);
    if (w == nullptr) return;
    const std::string line = Trim(raw);
    // A loop that ends while this line is handled belongs to a window the command opened; the
    // counter shows whether one did.
    const unsigned loopsEndedBefore = modalLoopsEnded_;
    if (line.empty()) {
        w->dialog->DispatchKeyDown(VK_RETURN);
    } else if (line == "esc") {
        w->dialog->DispatchKeyDown(VK_ESCAPE);
    } else if (line == "q") {
        w->closeWanted = true;
        TryClose(window);
    } else if (IsNumber(line)) {
        PushButton(window, static_cast<size_t>(std::atoi(line.c_str())));
    } else {
        // Only a one-character line can match, and the first menu item with that mnemonic wins.
        const auto item = std::find_if(w->menu.begin(), w->menu.end(), [&](const MenuItem& m) {
            return line.size() == 1 && Mnemonic(m.text) == line[0];
        });
        if (item != w->menu.end())
            w->dialog->DispatchSysCommand(item->command);
        else
            Line(streams_.err, "? type a button's number, a menu letter or q");
    }
    WindowState* after = Find(window);
    // No view or prompt is printed off a terminal, or when the command destroyed or ended this
    // window.
    if (!streams_.inIsTerminal || after == nullptr || after->ended) return;
    // A window opened by this command (the About box) showed its own view
    // and buttons; the user is back in this one and needs its buttons again.
    if (modalLoopsEnded_ != loopsEndedBefore) PrintView(window);
    Prompt();
}

void ConsoleHost::TryClose(WindowId window) {
    WindowState* w = Find(window);
    if (w == nullptr) return;
    w->dialog->DispatchClose();
    // Looked up again because the close handler may have destroyed the window.
    w = Find(window);
    if (w == nullptr || w->ended) return;
    if (w->closeRefused) return;  // said so already
    // The busy notice prints once per refusal, until `OnThreadEnded` clears the flag.
    w->closeRefused = true;
    const bool zh = Resources().GetLanguage() == Language::kChinese;
    Line(streams_.err, zh ? "窗口正忙，稍后关闭。" : "The window is busy; it closes when it can.");
}

void ConsoleHost::PushButton(WindowId window, size_t number) {
    WindowState* w = Find(window);
    size_t n = 0;
    for (const ControlState& c : w->controls) {
        // Counts push buttons alone, from 1 in template order, giving the same numbers `PrintView`
        // shows.
        if (c.control->type != ControlType::kPushButton || ++n != number) continue;
        if (!c.enabled) {
            Line(streams_.err, "(" + WithoutMnemonic(c.text) + ": not now)");
            return;
        }
        w->dialog->DispatchCommand(c.control->id);
        return;
    }
    Line(streams_.err, "? no button " + std::to_string(number));
}

// --- output ---

void ConsoleHost::Line(std::FILE* stream, const std::string& text) {
    // The bar stays below the lines: take it away, print, draw it again.
    if (progressOpen_) std::fputs("\r\033[2K", streams_.err);
    // Standard error is flushed before writing to the other stream so the erase reaches the
    // terminal first.
    std::fflush(streams_.err);
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    if (progressOpen_) {
        // The stored bar begins with '\r', so it redraws over the fresh line.
        std::fputs(drawnBar_.c_str(), streams_.err);
        std::fflush(streams_.err);
    }
}

void ConsoleHost::PrintView(WindowId window) {
    const WindowState* w = Find(window);
    if (w == nullptr) return;
    Line(streams_.err, w->dialogTemplate->caption);
    size_t n = 0;
    for (const ControlState& c : w->controls) {
        if (c.control->type == ControlType::kStaticText)
            Line(streams_.err, "    " + c.text);
        else if (c.control->type == ControlType::kPushButton)
            Line(streams_.err, "  " + std::to_string(++n) + "  " + c.text);
    }
    for (const MenuItem& m : w->menu)
        Line(streams_.err, std::string("  ") + Mnemonic(m.text) + "  " + WithoutMnemonic(m.text));
    const bool zh = Resources().GetLanguage() == Language::kChinese;
    Line(streams_.err, zh ? "  q  关闭" : "  q  close");
}

void ConsoleHost::Prompt() {
    // While a bar runs the prompt waits for the bar's end.
    if (progressOpen_) return;
    std::fputs("> ", streams_.err);
    std::fflush(streams_.err);
}

void ConsoleHost::DrawProgress(const ControlState& control) {
    if (!streams_.errIsTerminal) return;
    // Uses long so that the span and `done * 100` cannot overflow int. For low 0, high 200 and pos
    // 50: span 200, done 50, percent 25, cells 10.
    const long span = static_cast<long>(control.high) - control.low;
    const long done = span > 0 ? static_cast<long>(control.pos) - control.low : 0;
    const int percent = span > 0 ? static_cast<int>(done * 100 / span) : 0;
    const int cells = span > 0 ? static_cast<int>(done * kBarCells / span) : 0;
    // Output is written only when the cells or the percent change.
    if (progressOpen_ && cells == drawnCells_ && percent == drawnPercent_) return;
    std::string bar = "\r[" + std::string(static_cast<size_t>(cells), '#') +
                      std::string(static_cast<size_t>(kBarCells - cells), '-') + "] ";
    bar += std::to_string(percent) + "%";
    std::fputs(bar.c_str(), streams_.err);
    std::fflush(streams_.err);
    drawnBar_ = bar;
    progressOpen_ = true;
    drawnCells_ = cells;
    drawnPercent_ = percent;
}

ConsoleHost::WindowState* ConsoleHost::Find(WindowId window) {
    const auto it = windows_.find(window);
    // The pointer stays valid until that entry is erased, since std::map does not move its
    // elements.
    return it == windows_.end() ? nullptr : &it->second;
}

ConsoleHost::ControlState* ConsoleHost::FindControl(WindowId window, int controlId) {
    WindowState* w = Find(window);
    if (w == nullptr) return nullptr;
    // Returns the first control with the id, or null for an unknown window or id.
    for (ControlState& c : w->controls)
        if (c.control->id == controlId) return &c;
    return nullptr;
}

}  // namespace ui
