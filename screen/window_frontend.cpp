// The window frontend (SDL2): one window for the whole chain, shown by a
// process of its own that the chain's first program forks. The window
// process follows the resident state (it composes the picture from the
// shared block whenever a program presents) and hands the person's input to
// whichever program of the chain polls, through the WindowShare ring. It
// ends with the chain's first program; closing the window ends the chain as
// Ctrl-C does.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "doors/signal_hub.h"
#include "doors/spawn.h"
#include "screen/bios_keys.h"
#include "doors/cp437.h"
#include "screen/dump.h"
#include "screen/frontend.h"
#include "screen/picture.h"
#include "screen/window_share.h"

namespace screen {
namespace {

// A shift or mouse event that no program reads (a printer polls only the
// keyboard and the mouse position) stops holding the later events back
// after this many input reads.
constexpr std::uint64_t kMaxHoldReads = 64;
// How often the window process looks for presents and for its owner, when
// no event wakes it; an idle window costs one look per period.
constexpr int kWindowTickMs = 20;

// SDL2 is loaded only in the window process, when it opens the window:
// linked in, its libraries (and the display libraries they pull in) would
// load at the start of every program, windowed or not.
#define SCREEN_SDL_FUNCTIONS(X)                                                                          \
  X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer) X(DestroyTexture)               \
  X(DestroyWindow) X(GetCurrentVideoDriver) X(GetDisplayUsableBounds) X(GetError) X(GetModState) X(Init) X(PollEvent) X(Quit)   \
  X(RenderClear) X(RenderCopy) X(RenderLogicalToWindow) X(RenderPresent) X(RenderSetIntegerScale)      \
  X(RenderSetLogicalSize) X(SetHint) X(SetRenderDrawColor) X(StartTextInput) X(UpdateTexture)          \
  X(WaitEventTimeout) X(WarpMouseInWindow)

struct SdlApi {
#define SCREEN_SDL_MEMBER(name) decltype(&SDL_##name) name = nullptr;
  SCREEN_SDL_FUNCTIONS(SCREEN_SDL_MEMBER)
#undef SCREEN_SDL_MEMBER

  // False with the reason in `error` when the library or a function of it
  // is missing.
  bool load(std::string& error) {
    void* lib = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      error = std::string("cannot load SDL2 (install the Debian package libsdl2-2.0-0): ") + ::dlerror();
      return false;
    }
#define SCREEN_SDL_LOAD(name)                                                    \
  name = reinterpret_cast<decltype(name)>(::dlsym(lib, "SDL_" #name));         \
  if (!name) {                                                                   \
    error = "cannot load SDL2: it has no SDL_" #name;                            \
    return false;                                                                \
  }
    SCREEN_SDL_FUNCTIONS(SCREEN_SDL_LOAD)
#undef SCREEN_SDL_LOAD
    return true;
  }
};
SdlApi g_sdl;  // the window process's only

std::uint8_t bios_shift(SDL_Keymod m) {
  std::uint8_t s = 0;
  if (m & KMOD_RSHIFT) s |= kRightShift;
  if (m & KMOD_LSHIFT) s |= kLeftShift;
  if (m & KMOD_CTRL) s |= kCtrl;
  if (m & KMOD_ALT) s |= kAlt;
  if (m & KMOD_SCROLL) s |= kScrollLock;
  if (m & KMOD_NUM) s |= kNumLock;
  if (m & KMOD_CAPS) s |= kCapsLock;
  return s;
}

std::optional<PcKey> pc_key(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_F1: return PcKey::f1;
    case SDLK_F2: return PcKey::f2;
    case SDLK_F3: return PcKey::f3;
    case SDLK_F4: return PcKey::f4;
    case SDLK_F5: return PcKey::f5;
    case SDLK_F6: return PcKey::f6;
    case SDLK_F7: return PcKey::f7;
    case SDLK_F8: return PcKey::f8;
    case SDLK_F9: return PcKey::f9;
    case SDLK_F10: return PcKey::f10;
    case SDLK_F11: return PcKey::f11;
    case SDLK_F12: return PcKey::f12;
    case SDLK_UP: case SDLK_KP_8: return PcKey::up;
    case SDLK_DOWN: case SDLK_KP_2: return PcKey::down;
    case SDLK_LEFT: case SDLK_KP_4: return PcKey::left;
    case SDLK_RIGHT: case SDLK_KP_6: return PcKey::right;
    case SDLK_HOME: case SDLK_KP_7: return PcKey::home;
    case SDLK_END: case SDLK_KP_1: return PcKey::end;
    case SDLK_PAGEUP: case SDLK_KP_9: return PcKey::page_up;
    case SDLK_PAGEDOWN: case SDLK_KP_3: return PcKey::page_down;
    case SDLK_INSERT: case SDLK_KP_0: return PcKey::insert;
    case SDLK_DELETE: case SDLK_KP_PERIOD: return PcKey::del;
    case SDLK_RETURN: case SDLK_KP_ENTER: return PcKey::enter;
    case SDLK_ESCAPE: return PcKey::escape;
    case SDLK_TAB: return PcKey::tab;
    case SDLK_BACKSPACE: return PcKey::backspace;
    default: return std::nullopt;
  }
}

// The keypad's digit keys type digits while Num Lock is on.
bool keypad_types(SDL_Keycode sym, SDL_Keymod m) {
  return (m & KMOD_NUM) && ((sym >= SDLK_KP_1 && sym <= SDLK_KP_0) || sym == SDLK_KP_PERIOD);
}

// ---- the window process ----

volatile sig_atomic_t g_stop = 0;

WindowShare* g_window_share = nullptr;  // in the window process: its share

// The X display went away. Xlib's own handler calls exit(), which would run
// the handlers that this process inherited from the program it was forked
// from (the program's end: dumps, printer); this one leaves at once. Set in
// the X library that SDL loads (the same one, by its name).
int on_display_lost(void*) {
  if (g_window_share) g_window_share->state.store(WindowState::gone);
  ::_exit(1);
}

void catch_display_loss() {
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!xlib) return;  // no X: Wayland, where SDL sees the loss as an event
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetIOErrorHandler"))) set(on_display_lost);
}

class WindowProcess {
 public:
  WindowProcess(WindowShare& share, const VirtualScreen& screen, const Font& font)
      : share_(share), screen_(screen), font_(font) {}

  // Opens the window; false with the reason in `error`.
  bool open(const std::string& title, std::string& error) {
    if (!g_sdl.load(error)) return false;
    g_sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    if (g_sdl.Init(SDL_INIT_VIDEO) != 0) {
      error = std::string("cannot open a window: ") + g_sdl.GetError();
      return false;
    }
    // With no display SDL falls back to a driver that shows nothing: a
    // window no one can see or type into, unless that driver was asked for.
    const char* driver = g_sdl.GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !(asked && std::strcmp(asked, driver) == 0)) {
      error = "cannot open a window: no display to show it on (DISPLAY, WAYLAND_DISPLAY)";
      return false;
    }
    height_ = screen_.pixel_height();
    // x by k, y by 2k: the 4:3 look of a 200-line screen; 2 where it fits.
    int k = 2;
    SDL_Rect usable{};
    if (g_sdl.GetDisplayUsableBounds(0, &usable) == 0 && (usable.w < kPixelWidth * 2 || usable.h < height_ * 4)) k = 1;
    window_ = g_sdl.CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kPixelWidth * k,
                               height_ * 2 * k, SDL_WINDOW_RESIZABLE);
    if (window_) renderer_ = g_sdl.CreateRenderer(window_, -1, 0);
    if (renderer_) {
      g_sdl.RenderSetLogicalSize(renderer_, kPixelWidth, height_ * 2);
      g_sdl.RenderSetIntegerScale(renderer_, SDL_TRUE);
      texture_ = g_sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kPixelWidth, height_);
    }
    if (!texture_) {
      error = std::string("cannot open a window: ") + g_sdl.GetError();
      return false;
    }
    g_sdl.StartTextInput();
    rgb_.resize(static_cast<std::size_t>(kPixelWidth) * height_ * 3);
    shift_ = bios_shift(g_sdl.GetModState());
    draw();
    return true;
  }

  ~WindowProcess() {
    if (texture_) g_sdl.DestroyTexture(texture_);
    if (renderer_) g_sdl.DestroyRenderer(renderer_);
    if (window_) g_sdl.DestroyWindow(window_);
    if (g_sdl.Quit) g_sdl.Quit();  // nothing to end when SDL did not load
  }

  void run() {
    const pid_t owner = share_.owner_pid;
    while (!g_stop && ::getppid() == owner) {
      SDL_Event e;
      bool redraw = false;
      if (g_sdl.WaitEventTimeout(&e, kWindowTickMs)) {
        do {
          if (!handle(e, redraw)) {
            share_.state.store(WindowState::closed_by_person);
            return;
          }
        } while (g_sdl.PollEvent(&e));
      }
      const std::uint64_t presents = share_.presents.load(std::memory_order_acquire);
      if (presents != shown_) {
        shown_ = presents;
        compose_rgb();
        redraw = true;
      }
      const std::uint32_t warps = share_.warps.load(std::memory_order_acquire);
      if (warps != warped_) {
        warped_ = warps;
        warp(share_.warp_x.load(), share_.warp_y.load());
      }
      if (redraw) draw();
    }
  }

 private:
  void compose_rgb() {
    const Picture p = compose(screen_, font_);
    for (std::size_t i = 0; i < p.index.size(); ++i) {
      const Rgb& c = kPalette[p.index[i] & 0x0F];
      rgb_[3 * i] = c.r;
      rgb_[3 * i + 1] = c.g;
      rgb_[3 * i + 2] = c.b;
    }
    g_sdl.UpdateTexture(texture_, nullptr, rgb_.data(), kPixelWidth * 3);
  }

  void draw() {
    g_sdl.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    g_sdl.RenderClear(renderer_);
    g_sdl.RenderCopy(renderer_, texture_, nullptr, nullptr);
    g_sdl.RenderPresent(renderer_);
  }

  void warp(int x, int y) {
    int wx = 0, wy = 0;
    g_sdl.RenderLogicalToWindow(renderer_, static_cast<float>(x) + 0.5f, static_cast<float>(2 * y) + 1.0f, &wx, &wy);
    g_sdl.WarpMouseInWindow(window_, wx, wy);
  }

  void push(const WindowEvent& e) {
    const std::uint32_t head = share_.head.load(std::memory_order_relaxed);
    const std::uint32_t tail = share_.tail.load(std::memory_order_acquire);
    if (head - tail >= WindowShare::kSlots) return;  // nobody reads: the oldest wait, the newest are dropped
    share_.events[head % WindowShare::kSlots] = e;
    share_.head.store(head + 1, std::memory_order_release);
  }

  void push_key(KeyCode key) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::key;
    e.key = key;
    push(e);
  }

  void update_shift() {
    const std::uint8_t s = bios_shift(g_sdl.GetModState());
    if (s == shift_) return;
    shift_ = s;
    WindowEvent e;
    e.kind = WindowEvent::Kind::shift;
    e.shift = s;
    push(e);
  }

  void mouse(int lx, int ly, std::uint32_t sdl_buttons) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::mouse;
    e.x = static_cast<std::uint16_t>(std::clamp(lx, 0, kPixelWidth - 1));
    e.y = static_cast<std::uint16_t>(std::clamp(ly / 2, 0, height_ - 1));
    e.buttons = static_cast<std::uint8_t>(((sdl_buttons & SDL_BUTTON_LMASK) ? 1 : 0) |
                                          ((sdl_buttons & SDL_BUTTON_RMASK) ? 2 : 0) |
                                          ((sdl_buttons & SDL_BUTTON_MMASK) ? 4 : 0));
    push(e);
  }

  // False when the person closed the window.
  bool handle(const SDL_Event& e, bool& redraw) {
    switch (e.type) {
      case SDL_QUIT:
        return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) return false;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) update_shift();
        redraw = true;  // exposed, resized, shown: the picture goes up again
        break;
      case SDL_KEYDOWN: {
        update_shift();
        const SDL_Keycode sym = e.key.keysym.sym;
        if (keypad_types(sym, static_cast<SDL_Keymod>(e.key.keysym.mod))) break;  // comes as text
        if (const auto key = pc_key(sym)) {
          if (const auto code = bios_key(*key, shift_)) push_key(*code);
        } else if (sym > 0 && sym < 128 && (shift_ & (kAlt | kCtrl))) {
          if (const auto code = bios_modified_char(static_cast<char>(sym), shift_)) push_key(*code);
        }
        break;
      }
      case SDL_KEYUP:
        update_shift();
        break;
      case SDL_TEXTINPUT: {
        if (shift_ & (kAlt | kCtrl)) break;  // taken from the key press
        std::string_view text = e.text.text;
        for (std::size_t i = 0; i < text.size();) {
          const auto b = static_cast<unsigned char>(text[i]);
          const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
          char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
          for (int k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
          i += static_cast<std::size_t>(n);
          if (c >= 0x20 && c < 0x7F) {
            push_key(static_cast<KeyCode>(scan_code_for(static_cast<unsigned char>(c)) << 8 | c));
            continue;
          }
          for (int byte = 0x80; byte < 0x100; ++byte) {  // a character of code page 437 types its byte
            if (doors::cp437_code_point(static_cast<std::uint8_t>(byte)) == c) {
              push_key(static_cast<KeyCode>(byte));
              break;
            }
          }
        }
        break;
      }
      case SDL_MOUSEMOTION:
        mouse(e.motion.x, e.motion.y, buttons_);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // From the event itself: SDL's own button state is already that of
        // the latest event it took in, and a quick click is both at once.
        const std::uint32_t bit = SDL_BUTTON(e.button.button);
        buttons_ = e.type == SDL_MOUSEBUTTONDOWN ? (buttons_ | bit) : (buttons_ & ~bit);
        mouse(e.button.x, e.button.y, buttons_);
        break;
      }
      default:
        break;
    }
    return true;
  }

  WindowShare& share_;
  const VirtualScreen& screen_;
  const Font& font_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<std::uint8_t> rgb_;
  int height_ = 0;
  std::uint8_t shift_ = 0;
  std::uint32_t buttons_ = 0;  // SDL button mask, as the window's events left it
  std::uint64_t shown_ = 0;
  std::uint32_t warped_ = 0;
};

// The window process: never returns into the program it was forked from.
[[noreturn]] void window_main(WindowShare& share, const VirtualScreen& screen, const Font& font, int report_fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  g_window_share = &share;
  catch_display_loss();
  doors::signals::stop_request_on(doors::signals::set_of({SIGTERM, SIGHUP}), g_stop);
  doors::signals::keep_ignored(SIGINT);  // the chain's programs take Ctrl-C; the window ends with them
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::close(null_fd);
  }
  int status = 0;
  {
    WindowProcess window(share, screen, font);
    std::string error;
    const bool ok = window.open(program_invocation_short_name, error);
    const std::string report = ok ? std::string("ok") : error;
    (void)!::write(report_fd, report.data(), report.size());
    ::close(report_fd);
    if (ok) {
      window.run();
    } else {
      status = 1;
    }
  }
  if (share.state.load() == WindowState::open) share.state.store(WindowState::gone);
  ::_exit(status);
}

// ---- the programs' side ----

WindowShare* g_owned = nullptr;  // the share whose window this process started; see end_window

// At the end of the chain's first program (after its last present): the
// window goes with it, and leaves no process behind.
void end_window() {
  WindowShare* s = g_owned;
  if (!s || s->owner_pid != ::getpid()) return;
  ::kill(s->window_pid, SIGTERM);
  int status = 0;
  while (::waitpid(s->window_pid, &status, 0) < 0 && errno == EINTR) {
  }
}

class WindowFrontend final : public Frontend {
 public:
  // `alive_fd`: the read end of a pipe whose other end only the window
  // process holds; it hangs up when that process is gone, however it ended.
  WindowFrontend(WindowShare& share, int alive_fd) : share_(share), alive_fd_(alive_fd) {}

  void present(const VirtualScreen&) override { share_.presents.fetch_add(1, std::memory_order_release); }

  bool poll(Input& in) override {
    WindowShare& s = share_;
    if (s.state.load(std::memory_order_relaxed) != WindowState::open) {
      // The window is gone: the chain ends as at Ctrl-C, also where SIGINT
      // was ignored (a program started in the background by a shell).
      doors::signals::end_as_if(SIGINT);
    }
    if (in.mouse.x != s.reported_x || in.mouse.y != s.reported_y) {  // the program moved the pointer (7Ah)
      s.reported_x = in.mouse.x;
      s.reported_y = in.mouse.y;
      s.warp_x.store(in.mouse.x);
      s.warp_y.store(in.mouse.y);
      s.warps.fetch_add(1, std::memory_order_release);
    }
    std::uint32_t tail = s.tail.load(std::memory_order_relaxed);
    const std::uint32_t head = s.head.load(std::memory_order_acquire);
    bool moving = false;
    while (tail != head) {
      if (s.waiting) {
        const std::uint64_t reads = s.waiting == 1 ? in.shift_reads : in.mouse_reads;
        if (reads == s.waiting_mark && in.reads - s.waiting_since < kMaxHoldReads) break;
        s.waiting = 0;
      }
      const WindowEvent e = s.events[tail % WindowShare::kSlots];
      if (e.kind == WindowEvent::Kind::key) {
        if (!in.push_key(e.key)) break;  // the keyboard buffer is full: the key waits here
      } else if (e.kind == WindowEvent::Kind::shift) {
        if (e.shift != in.shift) {
          in.shift = e.shift;
          hold(1, in.shift_reads, in.reads);
        }
      } else {
        const bool buttons_changed = e.buttons != in.mouse.buttons;
        in.mouse = {e.x, e.y, e.buttons};
        s.reported_x = e.x;
        s.reported_y = e.y;
        if (buttons_changed) hold(2, in.mouse_reads, in.reads);
      }
      ++tail;
      moving = true;
    }
    s.tail.store(tail, std::memory_order_release);
    return moving;
  }

  // A child that does not read the input (an outside program, with its
  // group) is interrupted when the window goes, as Ctrl-C would; one that
  // reads it ends at its next read.
  void wait_child(Input& in, int interrupted, int child_fd, int timeout_ms) override {
    if (share_.state.load(std::memory_order_relaxed) != WindowState::open && interrupted != 0) {
      ::kill(interrupted, SIGINT);
      if (interrupted < 0) ::kill(interrupted, SIGCONT);  // a group stopped by the terminal takes it too
    }
    Frontend::wait_child(in, interrupted, child_fd, timeout_ms);
  }

  // An idle program waits on the window's pipe: it learns at once when the
  // window has gone (then the next poll ends the chain).
  void wait_idle(int timeout_ms) override {
    pollfd p{alive_fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      WindowState open = WindowState::open;
      share_.state.compare_exchange_strong(open, WindowState::gone);
    }
  }

 private:
  void hold(std::uint8_t what, std::uint64_t mark, std::uint64_t reads) {
    share_.waiting = what;
    share_.waiting_mark = mark;
    share_.waiting_since = reads;
  }

  WindowShare& share_;
  int alive_fd_;
};

WindowShare* map_share(int fd) {
  void* p = ::mmap(nullptr, sizeof(WindowShare), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<WindowShare*>(p);
}

int g_alive_fd = -1;  // of the inherited window (see WindowFrontend)
int g_share_fd = -1;  // the window's shared memory, for the programs this one starts

// The chain's window, when this program inherited one.
WindowShare* join_share() {
  const char* v = std::getenv("VSCREEN_WINDOW");
  int fd = -1, alive = -1;
  if (!v || std::sscanf(v, "%d:%d", &fd, &alive) != 2 || fd < 0 || alive < 0) return nullptr;
  struct stat alive_st {};
  if (::fstat(alive, &alive_st) != 0 || !S_ISFIFO(alive_st.st_mode)) return nullptr;
  g_alive_fd = alive;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != sizeof(WindowShare)) return nullptr;
  WindowShare* s = map_share(fd);
  if (s && s->magic != WindowShare::kMagic) {
    ::munmap(s, sizeof(WindowShare));
    return nullptr;
  }
  if (s) {
    g_share_fd = fd;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(alive, F_SETFD, FD_CLOEXEC);
  }
  return s;
}

WindowShare* inherited_share() {
  static WindowShare* const joined = join_share();
  return joined;
}

}  // namespace

bool chain_has_window() { return inherited_share() != nullptr; }

std::array<int, 2> window_descriptors() {
  if (g_share_fd < 0 || g_alive_fd < 0) return {-1, -1};
  return {g_share_fd, g_alive_fd};
}

std::unique_ptr<Frontend> make_window_frontend(const FrontendSettings& settings, std::string& error) {
  if (WindowShare* s = inherited_share()) {
    if (s->owner_pid == ::getpid()) {  // the owner's successor (overlay start) ends the window too
      g_owned = s;
      std::atexit(end_window);
    }
    return std::make_unique<WindowFrontend>(*s, g_alive_fd);
  }
  if (!settings.screen) {
    error = "no screen to show";
    return nullptr;
  }
  const char* named = std::getenv("VSCREEN_FONT");
  const auto font = read_font(named && *named ? named : kDefaultFontPath, error);
  if (!font) return nullptr;

  const int fd = ::memfd_create("vscreen-window", MFD_CLOEXEC);  // the chain's screen programs inherit it
  if (fd < 0 || ::ftruncate(fd, sizeof(WindowShare)) != 0) {
    error = std::string("cannot make the window's shared memory: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  WindowShare* s = map_share(fd);
  if (!s) {
    error = std::string("cannot map the window's shared memory: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  new (s) WindowShare;
  s->owner_pid = ::getpid();
  s->reported_x = s->reported_y = 0;

  int report[2], alive[2];
  if (::pipe2(alive, O_CLOEXEC) != 0) {
    error = std::string("cannot start the window: ") + std::strerror(errno);
    return nullptr;
  }
  // Only the window process keeps the write end; the chain's screen
  // programs inherit the read end.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot start the window: ") + std::strerror(errno);
    return nullptr;
  }
  const pid_t pid = doors::fork_own_process();
  if (pid < 0) {
    error = std::string("cannot start the window: ") + std::strerror(errno);
    return nullptr;
  }
  if (pid == 0) {
    ::close(report[0]);
    ::close(alive[0]);
    window_main(*s, *settings.screen, *font, report[1]);
  }
  ::close(report[1]);
  ::close(alive[1]);
  s->window_pid = pid;
  std::string answer;
  pollfd p{report[0], POLLIN, 0};
  char buf[512];
  while (::poll(&p, 1, 10000) > 0) {
    const ssize_t n = ::read(report[0], buf, sizeof buf);
    if (n > 0) {
      answer.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::close(report[0]);
  if (answer != "ok") {
    error = answer.empty() ? "the window did not open" : answer;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::munmap(s, sizeof(WindowShare));
    ::close(fd);
    ::close(alive[0]);
    return nullptr;
  }
  ::setenv("VSCREEN_WINDOW", (std::to_string(fd) + ":" + std::to_string(alive[0])).c_str(), 1);
  g_share_fd = fd;
  g_alive_fd = alive[0];
  g_owned = s;
  std::atexit(end_window);
  return std::make_unique<WindowFrontend>(*s, alive[0]);
}

}  // namespace screen
